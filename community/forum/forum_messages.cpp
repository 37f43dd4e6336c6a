/*
 * Turns the collections read from the server's forum files into entry lists and threads, and
 * builds the items for messages the user writes. Index entries pass a name check before they enter
 * a list, and content_fits compares an arrived file with the entry it was requested for.
 * build_threads then works on whatever content has arrived so far, so it can be run again as more
 * files come in. It relies on a list that is already newest first, the order sort_newest_first
 * makes and add_new_message keeps by inserting in front. The functions hold no state between
 * calls; the caller owns the lists.
 */
#include "community/forum/forum_messages.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/text/text_checks.h"
#include "core/text/time_text.h"
#include "core/text/unique_id.h"
#include "documents/library/library.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

namespace vqm::frame::forum_data {

namespace {

void log_skipped(const char* function, const std::string& what) {
    log_line line(product_prefix);
    line << function << ": skipped " << what;
    line.flush_error();
}

// a goes before b: a has a time and b none, or a later one.
bool newer(const hicl::time& a, const hicl::time& b) {
    // Two entries without a time give false both ways and so count as equal. std::stable_sort
    // needs such a consistent order, and it then leaves them in the order they came.
    if (a.is_special())
        return false;
    return b.is_special() || a > b;
}

} // namespace

bool is_user_key(const std::string& key) {
    return is_safe_path_component(key);
}

bool is_item_key(const std::string& key) {
    return doc::library::is_document_id(key);
}

// The result is a reference, so use it only while the item and its value stay in place, and copy
// it to keep it longer.
const std::string& text_of(const hicl::item& item, const std::string& name) {
    const auto it = item.values.find(name);
    return hicl::item::value::text(it != item.values.end() ? &it->second : nullptr);
}

// A value with empty text still counts as present, so an empty "parent" makes a message a reply in
// build_threads.
bool has_value(const hicl::item& item, const std::string& name) {
    return item.values.count(name) > 0;
}

void sort_newest_first(message_list& messages) {
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const message_info& a, const message_info& b) { return newer(a.modified, b.modified); });
}

// The list is taken by value, so the sort reorders this function's own pointers and leaves the
// caller's collection as it was.
std::vector<forum_params::book_ref> books_of_doclist(hicl::collection list) {
    std::stable_sort(
        list.begin(), list.end(), [](const hicl::item_pointer& a, const hicl::item_pointer& b) {
            return newer(parse_time(text_of(*a, "modified")), parse_time(text_of(*b, "modified")));
        });
    std::vector<forum_params::book_ref> books;
    for (const auto& entry : list) {
        if (!has_value(*entry, "key"))
            continue;
        const std::string& docid = text_of(*entry, "key");
        if (!is_item_key(docid)) {
            log_skipped("vqm::frame::forum::on_read_doclist", "document " + docid);
            continue;
        }
        // Only the document id is filled in here; the title and author in book.info keep their
        // defaults.
        forum_params::book_ref book;
        book.docid = docid;
        books.push_back(book);
    }
    return books;
}

message_list entries_of_index(const hicl::collection& index, const std::string& docid,
                              bool newest_only) {
    const char* const here = "vqm::frame::forum::on_read_forum_messages";
    message_list out;
    std::optional<message_info> newest;
    for (const auto& poster : index) {
        const auto files = poster->values.find("files");
        if (!has_value(*poster, "user") || files == poster->values.end())
            continue;
        const std::string& user = text_of(*poster, "user");
        if (!is_user_key(user)) {
            log_skipped(here, "poster " + user);
            continue;
        }
        const auto nested = files->second.nested();
        if (!nested)
            continue;
        for (const auto& file : *nested) {
            if (!has_value(*file, "key") || !has_value(*file, "modified"))
                continue;
            message_info entry;
            entry.key = text_of(*file, "key");
            if (!is_item_key(entry.key)) {
                log_skipped(here, "message " + entry.key);
                continue;
            }
            // The entry's content stays null, which marks its file as not requested yet.
            entry.docid = docid;
            entry.user = user;
            entry.modified = parse_time(text_of(*file, "modified"));
            if (!newest_only)
                out.push_back(entry);
            else if (!newest || newer(entry.modified, newest->modified))
                newest = entry;
        }
    }
    if (newest)
        out.push_back(*newest);
    return out;
}

bool content_fits(const message_info& entry, const hicl::collection& items) {
    // An empty collection holds nothing that could contradict the entry, and build_threads passes
    // over it.
    if (items.empty())
        return true;
    // The message's id goes into the page's links and names its file: it is
    // the file's own name.
    if (items.front()->id != entry.key) {
        log_skipped("vqm::frame::forum::on_read_message_content",
                    "message " + entry.key + " of " + entry.user + " holding " + items.front()->id);
        return false;
    }
    if (text_of(*items.front(), "user") == entry.user)
        return true;
    log_skipped("vqm::frame::forum::on_read_message_content", "message " + entry.key + " of " +
                                                                  entry.user + " posted as " +
                                                                  text_of(*items.front(), "user"));
    return false;
}

hicl::item_pointer message_item(const message_info& entry) {
    if (!entry.content)
        return nullptr;
    for (const auto& item : *entry.content)
        if (item->type == "message")
            return item;
    return nullptr;
}

// The pointer leads into the vector, so an insertion or removal, as in add_new_message or
// remove_entry, makes it invalid.
message_info* find_entry(message_list& messages, const std::string& key) {
    for (auto& entry : messages)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

const message_info* find_entry(const message_list& messages, const std::string& key) {
    // The cast only selects the other overload, whose loop changes nothing; the result goes back
    // out as const.
    return find_entry(const_cast<message_list&>(messages), key);
}

// A reply usually comes before its root, as the list is newest first. With a reply from 10:02 and
// its root from 10:01, the reply opens a thread with a placeholder root, and the root's entry then
// fills that placeholder. The thread keeps the place its newest message gave it.
std::vector<forum_thread> build_threads(const message_list& messages) {
    std::vector<forum_thread> threads;
    // Runs parallel to threads: each push to one needs a push to the other, or the indexes no
    // longer match.
    std::vector<bool> placeholder; // per thread: its root is ours, awaiting its file
    const auto thread_of = [&threads](const std::string& id) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < threads.size(); ++i)
            if (threads[i].root->id == id)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    for (const message_info& entry : messages) {
        if (!entry.content || entry.content->empty())
            continue;
        const hicl::item_pointer m = entry.content->front();
        if (has_value(*m, "parent")) {
            const std::string& parent = text_of(*m, "parent");
            std::ptrdiff_t at = thread_of(parent);
            if (at < 0) {
                // A parent that is listed but not read yet still gets a thread, so its replies
                // show before it arrives.
                if (!find_entry(messages, parent))
                    continue;
                threads.push_back({std::make_shared<hicl::item>("message", parent), {}});
                placeholder.push_back(true);
                at = static_cast<std::ptrdiff_t>(threads.size()) - 1;
            }
            // Taken only after the possible push_back above, which may move the threads and would
            // leave an earlier reference dangling.
            auto& replies = threads[static_cast<std::size_t>(at)].replies;
            // Inserting in front reverses the newest-first input: replies met as 10:05, 10:02 end
            // up as 10:02, 10:05.
            replies.insert(replies.begin(), m);
            continue;
        }
        const std::ptrdiff_t at = thread_of(m->id);
        if (at < 0) {
            threads.push_back({m, {}});
            placeholder.push_back(false);
        } else if (placeholder[static_cast<std::size_t>(at)]) {
            // The placeholder is ours: the message's own item stays as read.
            for (const auto& [name, value] : m->values)
                threads[static_cast<std::size_t>(at)].root->values[name] = value;
            // With the flag cleared, a later entry with the same id changes nothing; the first one
            // met wins.
            placeholder[static_cast<std::size_t>(at)] = false;
        }
    }
    return threads;
}

std::string quoted_passage(const std::string& quote) {
    // Opening and closing marks of the pairs a passage may bring along.
    static const std::pair<const char*, const char*> pairs[] = {
        {"\"", "\""},         {"'", "'"}, {"\u201C", "\u201D"}, // “ ”
        {"\u201E", "\u201C"},                                   // „ “
        {"\u201E", "\u201D"},                                   // „ ”
        {"\u00AB", "\u00BB"},                                   // « »
        {"\u00BB", "\u00AB"},                                   // » «
        {"\u2018", "\u2019"},                                   // ‘ ’
        {"\u201A", "\u2018"},                                   // ‚ ‘
        {"\u300C", "\u300D"},                                   // 「 」
        {"\u300E", "\u300F"},                                   // 『 』
    };
    for (const auto& [open, close] : pairs) {
        const std::string o = open;
        const std::string c = close;
        // Sizes are in bytes. The length test keeps one mark from serving as both ends: a passage
        // of a single " has size 1, less than 2, and is put between quotes like any other text.
        if (quote.size() >= o.size() + c.size() && quote.compare(0, o.size(), o) == 0 &&
            quote.compare(quote.size() - c.size(), c.size(), c) == 0)
            return quote;
    }
    return "\"" + quote + "\"";
}

std::string display_time(const hicl::item& message) {
    const auto comment = message.values.find("comment");
    // The time comes from the comment value itself, not from the item's creation or the index
    // entry; without one the text is empty.
    if (comment == message.values.end() || comment->second.modified.is_special())
        return std::string();
    return format_time(to_local_time(comment->second.modified));
}

hicl::item_pointer new_message(const new_message_facts& facts, const std::string& comment,
                               const hicl::time& now) {
    // Cuts fractions of a second, so 11:00:00.75 becomes 11:00:00. The creation and the comment's
    // change time share this stamp.
    const hicl::time stamp(now.date(),
                           boost::posix_time::seconds(now.time_of_day().total_seconds()));
    auto m = std::make_shared<hicl::item>("message", new_unique_id());
    m->created = stamp;
    hicl::item::value text(comment);
    // Must be set before the next step, which stores a copy of the value in the item.
    text.modified = stamp;
    m->values["comment"] = text;
    m->values["docid"] = hicl::item::value(facts.docid);
    m->values["user"] = hicl::item::value(facts.user);
    if (facts.book) {
        m->values["title"] = hicl::item::value(facts.book->info.title);
        m->values["author"] = hicl::item::value(facts.book->info.author);
    }
    return m;
}

message_info entry_of_new(const hicl::item_pointer& message, const std::string& docid,
                          const std::string& user, const hicl::time& now) {
    message_info entry;
    entry.key = message->id;
    entry.docid = docid;
    entry.user = user;
    // Takes the item's own stamp, so that entry and message agree to the second.
    entry.modified = message->created.is_special() ? now : message->created;
    // The content is there from the start, so the message can be shown without reading its file
    // back. It holds the same item as the caller's pointer, not a copy.
    entry.content = std::make_shared<hicl::collection>(hicl::collection{message});
    return entry;
}

void add_new_message(message_list& messages, std::map<std::string, message_list>& by_doc,
                     const message_info& entry) {
    // A document without a list does not get one here. Both inserted entries share one content
    // pointer, so content filled in through one shows in the other.
    if (const auto list = by_doc.find(entry.docid); list != by_doc.end())
        list->second.insert(list->second.begin(), entry);
    messages.insert(messages.begin(), entry);
}

// The key must not refer to a string inside the document's own list: the first erase would change
// or destroy it before the second search reads it. The result depends on messages alone, even when
// the document's list did lose an entry.
bool remove_entry(message_list& messages, std::map<std::string, message_list>& by_doc,
                  const std::string& docid, const std::string& key) {
    const auto same = [&key](const message_info& e) { return e.key == key; };
    if (const auto list = by_doc.find(docid); list != by_doc.end()) {
        const auto at = std::find_if(list->second.begin(), list->second.end(), same);
        if (at != list->second.end())
            list->second.erase(at);
    }
    const auto at = std::find_if(messages.begin(), messages.end(), same);
    if (at == messages.end())
        return false;
    messages.erase(at);
    return true;
}

std::string file_text(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

} // namespace vqm::frame::forum_data

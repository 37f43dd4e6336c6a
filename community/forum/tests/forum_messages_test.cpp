// The forums' data: the server's lists read into books and entries, the
// threads of a book's page, and the lists kept as the user posts.
#include "community/forum/forum_messages.h"

#include "core/itemtree/item_file.h"
#include "core/text/time_text.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vqm::frame;
namespace fd = vqm::frame::forum_data;

// Document and message keys of the proper form (32 hexadecimal digits).
std::string key(const std::string& name) {
    // The test names are short and use hexadecimal digits, so key("d1") gives "d1" and thirty
    // zeros. A name longer than 32 characters would wrap the unsigned subtraction and the string
    // constructor would throw.
    return name + std::string(32 - name.size(), '0');
}

// Writes into the item it is given and returns that same pointer, so that calls can be nested in
// the initializer lists below. A name already present has its value replaced.
hicl::item_pointer with(hicl::item_pointer item,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, text] : values)
        item->values[name] = hicl::item::value(text);
    return item;
}

// The docid serves both as the item's id and as its "key" value. A caller that needs an entry
// without the "key" value has to build it through with() instead.
hicl::item_pointer doc_entry(const std::string& docid, const char* modified) {
    auto e = std::make_shared<hicl::item>("doc", docid);
    e->values["key"] = hicl::item::value(docid);
    // A null time leaves "modified" out altogether instead of storing an empty text; d2 in the
    // list below relies on this.
    if (modified)
        e->values["modified"] = hicl::item::value(modified);
    return e;
}

// Builds one user's entry of an index. The files are not text but a nested collection, so they go
// into the value's content, and each file carries its own key and time.
hicl::item_pointer poster(const std::string& user,
                          const std::vector<std::pair<std::string, std::string>>& files) {
    auto nested = std::make_shared<hicl::collection>();
    for (const auto& [k, modified] : files)
        nested->push_back(
            with(std::make_shared<hicl::item>("file", k), {{"key", k}, {"modified", modified}}));
    auto e = with(std::make_shared<hicl::item>("poster", user), {{"user", user}});
    hicl::item::value held;
    held.content = nested;
    e->values["files"] = held;
    return e;
}

// Cuts each docid back to the two characters given to key(), so expected lists stay readable.
// Names used with it must therefore be two characters long and distinct.
std::vector<std::string> docids(const std::vector<forum_params::book_ref>& books) {
    std::vector<std::string> out;
    for (const auto& b : books)
        out.push_back(b.docid.substr(0, 2));
    return out;
}

// Joins the short key and the user, as in "a1/ann", so that a file credited to the wrong poster
// fails the comparison too.
std::vector<std::string> keys(const message_list& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.key.substr(0, 2) + "/" + e.user);
    return out;
}

TEST(forum_lists, the_document_list_newest_first_without_a_time_last_bad_keys_left_out) {
    // The four entries to be dropped have no "key" value, a path, too few digits or an upper-case
    // digit. They are dated 3 and 4 May, later than the good ones, so any that slipped through
    // would stand at the front of the result.
    const hicl::collection list = {
        doc_entry(key("d1"), "2026-05-01T10:00:00"),
        doc_entry(key("d2"), nullptr),
        doc_entry(key("d3"), "2026-05-02T09:00:00"),
        with(std::make_shared<hicl::item>("doc", "x"), {{"modified", "2026-05-03T09:00:00"}}),
        doc_entry("../x", "2026-05-04T09:00:00"),
        doc_entry("d4", "2026-05-04T09:00:00"),
        doc_entry(key("D5"), "2026-05-04T09:00:00"),
        doc_entry(key("d6"), "2026-05-01T08:00:00"),
    };
    EXPECT_EQ(docids(fd::books_of_doclist(list)),
              (std::vector<std::string>{"d3", "d1", "d6", "d2"}));
}

TEST(forum_lists, an_index_read_whole_for_a_book_and_newest_only_for_all_forums) {
    const std::string d = key("d1");
    // Again the bad entries carry the latest time, 9 May, and would win the newest-only case if
    // they were let through. A bad file key costs only that file: bob keeps b3 although ".." is
    // listed beside it. A bad user name drops the poster with its files, even where the file key
    // is proper.
    const hicl::collection index = {
        poster("ann", {{key("a1"), "2026-05-01T10:00:00"}, {key("a2"), "2026-05-01T12:00:00"}}),
        poster("bob", {{key("b3"), "2026-05-01T12:00:00"}, {"..", "2026-05-09T12:00:00"}}),
        poster("..", {{key("c4"), "2026-05-09T12:00:00"}}),
        poster("../x", {{key("c5"), "2026-05-09T12:00:00"}}),
        poster("eve", {{"m6", "2026-05-09T12:00:00"}}),
        with(std::make_shared<hicl::item>("poster", "x"), {{"user", "x"}}), // no "files"
    };
    struct row {
        bool newest_only;
        std::vector<std::string> expected;
    };
    // The whole reading keeps the order of the index, with a1 of 10:00 before a2 of 12:00, and
    // does not sort. In the newest-only reading a2 and b3 tie at 12:00, and a2 stays because it is
    // listed first.
    for (const row& r : {row{false, {"a1/ann", "a2/ann", "b3/bob"}}, row{true, {"a2/ann"}}}) {
        const message_list got = fd::entries_of_index(index, d, r.newest_only);
        EXPECT_EQ(keys(got), r.expected) << r.newest_only;
        for (const auto& e : got) {
            EXPECT_EQ(e.docid, d);
            EXPECT_FALSE(e.content);
        }
    }
    // Of two files with the same time the first listed stays.
    EXPECT_EQ(keys(fd::entries_of_index({poster("bob", {{key("b7"), "2026-05-01T12:00:00"}}),
                                         poster("ann", {{key("a8"), "2026-05-01T12:00:00"}})},
                                        d, true)),
              (std::vector<std::string>{"b7/bob"}));
}

TEST(forum_lists, a_message_posted_in_another_users_name_or_under_another_id_is_not_taken) {
    message_info entry;
    entry.key = key("a1");
    entry.user = "bob";
    struct row {
        std::string id;
        const char* user; // null: no "user"
        bool fits;
    };
    // Both the id and the user must match the entry, and a message without a user is refused. The
    // last id holds more than a key and must fail on comparison as a whole.
    for (const row& r :
         {row{key("a1"), "bob", true}, row{key("a1"), "ann", false}, row{key("a1"), nullptr, false},
          row{key("a2"), "bob", false}, row{"x&act_=remove&id_=" + key("a2"), "bob", false}}) {
        auto m = std::make_shared<hicl::item>("message", r.id);
        if (r.user)
            m = with(m, {{"user", r.user}});
        EXPECT_EQ(fd::content_fits(entry, {m}), r.fits) << r.id << " " << (r.user ? r.user : "");
    }
}

// The threads of a list written compactly: each entry "id@minute" with its
// file "root", "reply:P", "none" (not requested) or "empty" (not arrived).
struct written_entry {
    std::string id;
    // Minutes counted from 10:00, not a clock minute, so values above 59 are fine: 65 means 11:05.
    int minute;
    std::string file;
};

message_list list_of(const std::vector<written_entry>& written) {
    message_list out;
    for (const auto& w : written) {
        message_info e;
        e.key = w.id;
        e.user = "ann";
        e.modified = parse_time("2026-05-01T10:00:00") + boost::posix_time::minutes(w.minute);
        // A null content stands for "none" and an empty collection for "empty"; the two must stay
        // distinct states of the entry.
        if (w.file != "none")
            e.content = std::make_shared<hicl::collection>();
        if (w.file == "root" || w.file.rfind("reply:", 0) == 0) {
            auto m = with(std::make_shared<hicl::item>("message", w.id),
                          {{"comment", "text of " + w.id}});
            // The 6 is the length of "reply:", so "reply:a" leaves the parent id "a". A root gets
            // no "parent" value at all.
            if (w.file != "root")
                m->values["parent"] = hicl::item::value(w.file.substr(6));
            e.content->push_back(m);
        }
        out.push_back(e);
    }
    // The rows may list entries in any order; sorting here hands build_threads a list with the
    // newest first.
    fd::sort_newest_first(out);
    return out;
}

// "root(reply,reply) root(...)"; a root without text is marked "?".
std::string shown(const std::vector<forum_thread>& threads) {
    std::string out;
    for (const auto& t : threads) {
        // The parentheses around the conditional are needed, since + binds tighter than ?: and
        // would otherwise join the id to the second branch only.
        out +=
            (out.empty() ? "" : " ") + t.root->id + (fd::has_value(*t.root, "comment") ? "" : "?");
        out += "(";
        for (std::size_t i = 0; i < t.replies.size(); ++i)
            out += (i ? "," : "") + t.replies[i]->id;
        out += ")";
    }
    return out;
}

TEST(forum_threads, threads_as_the_book_page_shows_them) {
    struct row {
        const char* what;
        std::vector<written_entry> list;
        std::string expected;
    };
    // In the first row thread a counts as minute 65, from r2, and so precedes b at 30. In the last
    // one a's own minute 90 beats both its reply at 10 and b at 50. In the reply-to-a-reply row r1
    // appears twice: as a reply under a, and as a root marked "?" although its file with text has
    // arrived. Its thread comes first because r2 is at 20 and the newest in a's thread is at 10.
    const std::vector<row> rows = {
        {"replies oldest first, the thread placed by its newest reply",
         {{"a", 0, "root"}, {"b", 30, "root"}, {"r1", 60, "reply:a"}, {"r2", 65, "reply:a"}},
         "a(r1,r2) b()"},
        {"a reply whose parent has not arrived stands under an empty root",
         {{"a", 0, "empty"}, {"r1", 10, "reply:a"}},
         "a?(r1)"},
        {"once the parent arrived the root shows it",
         {{"a", 0, "root"}, {"r1", 10, "reply:a"}},
         "a(r1)"},
        {"a reply whose parent is not listed is not shown",
         {{"a", 0, "root"}, {"r1", 10, "reply:gone"}},
         "a()"},
        {"a reply to a reply stands in a thread of its own",
         {{"a", 0, "root"}, {"r1", 10, "reply:a"}, {"r2", 20, "reply:r1"}},
         "r1?(r2) a(r1)"},
        {"files not requested or not arrived are left out",
         {{"a", 0, "none"}, {"b", 5, "empty"}, {"c", 1, "root"}},
         "c()"},
        {"a root edited after its replies moves its thread to the top",
         {{"a", 90, "root"}, {"r1", 10, "reply:a"}, {"b", 50, "root"}},
         "a(r1) b()"},
    };
    for (const row& r : rows)
        EXPECT_EQ(shown(fd::build_threads(list_of(r.list))), r.expected) << r.what;
}

TEST(forum_threads, a_placeholder_takes_the_values_of_its_parent_and_leaves_the_file_as_read) {
    const message_list list = list_of({{"a", 0, "root"}, {"r1", 10, "reply:a"}});
    const auto threads = fd::build_threads(list);
    // An assertion that stops the test, because the next line indexes the first thread.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(fd::text_of(*threads[0].root, "comment"), "text of a");
    // The parent's own item is not changed by the page.
    const auto parent = fd::find_entry(list, "a")->content->front();
    // The single value is the "comment" written by list_of; a second one would mean that building
    // the threads had written into the shared item.
    EXPECT_EQ(parent->values.size(), 1u);
}

TEST(forum_posts, a_new_message_goes_in_front_and_a_removal_takes_the_first_of_its_key) {
    // The fraction shows that times come out in whole seconds, cut and not rounded: 10:00:00.75
    // reads as 10:00:00.
    const auto now = parse_time("2026-05-01T10:00:00.750000");
    forum_params::book_ref book;
    book.docid = key("d1");
    book.info.title = "Moby Dick";
    book.info.author = "Melville";
    const auto m = fd::new_message({book.docid, "ann", &book}, "Call me", now);
    EXPECT_EQ(m->type, "message");
    EXPECT_TRUE(fd::is_item_key(m->id));
    EXPECT_EQ(hicl::time_text(m->created), "2026-05-01T10:00:00");
    EXPECT_EQ(hicl::time_text(m->values.at("comment").modified), "2026-05-01T10:00:00");
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"comment", "Call me"},
                                                          {"docid", book.docid},
                                                          {"user", "ann"},
                                                          {"title", "Moby Dick"},
                                                          {"author", "Melville"}})
        EXPECT_EQ(fd::text_of(*m, name), text) << name;
    // With a null book the message has no "title" value, not an empty one.
    EXPECT_FALSE(fd::has_value(*fd::new_message({book.docid, "ann", nullptr}, "x", now), "title"));

    message_list messages = list_of({{"a", 0, "root"}});
    std::map<std::string, message_list> by_doc;
    // Creates the book's list while it is still empty, so the size of 1 checked after the post
    // counts the new entry alone.
    by_doc[book.docid];
    fd::add_new_message(messages, by_doc, fd::entry_of_new(m, book.docid, "ann", now));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.front().key, m->id);
    EXPECT_EQ(by_doc[book.docid].size(), 1u);
    // One call takes the entry out of both lists, and the result tells whether the key was found;
    // the same call repeated at the end returns false.
    EXPECT_TRUE(fd::remove_entry(messages, by_doc, book.docid, m->id));
    EXPECT_EQ(messages.size(), 1u);
    // Indexing the map makes an empty list where there is none, so this holds whether the removal
    // keeps the book's emptied list or erases it.
    EXPECT_TRUE(by_doc[book.docid].empty());
    EXPECT_FALSE(fd::remove_entry(messages, by_doc, book.docid, m->id));
}

// A quoted passage stands between one pair of quotation marks: its own
// when it brings them, else double quotes.
TEST(forum_posts, a_passage_is_quoted_once) {
    // Marks have to match as a pair, not one by one: U+201C opens the English quotation but closes
    // the German one. A single mark cannot serve as both ends, so it gets a pair around it and
    // becomes three marks, while an empty passage becomes just the pair.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"to seethe like a boiling pan.", "\"to seethe like a boiling pan.\""},
        {"\"Call me Ishmael.\"", "\"Call me Ishmael.\""},
        {"'Call me Ishmael.'", "'Call me Ishmael.'"},
        {"\u201CCall me Ishmael.\u201D", "\u201CCall me Ishmael.\u201D"},
        {"\u201ENenn mich Ismael.\u201C", "\u201ENenn mich Ismael.\u201C"},
        {"\u00ABAppelez-moi Isma\u00EBl.\u00BB", "\u00ABAppelez-moi Isma\u00EBl.\u00BB"},
        {"\u2018Ishmael\u2019", "\u2018Ishmael\u2019"},
        {"\u300C\u30A4\u30B7\u30E5\u30E1\u30FC\u30EB\u300D",
         "\u300C\u30A4\u30B7\u30E5\u30E1\u30FC\u30EB\u300D"},
        // Marks at one end only, or a lone mark, are part of the passage.
        {"\"Call me Ishmael.", "\"\"Call me Ishmael.\""},
        {"Ishmael\u201D", "\"Ishmael\u201D\""},
        {"\"", "\"\"\""},
        {"", "\"\""},
    };
    // The name shown here is the expected text of the row and hides the function shown() used for
    // threads.
    for (const auto& [passage, shown] : rows)
        EXPECT_EQ(fd::quoted_passage(passage), shown) << passage;
}

} // namespace

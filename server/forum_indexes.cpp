/*
 * Derives two kinds of list from the forum message files: an index per document, grouped by
 * poster, and one list of all documents that have messages. A change under a forum folder rebuilds
 * that document's index and then the whole document list. Nothing is patched in place: the writers
 * list the store each time, so the change must be stored before the refresh is called.
 */
#include "server/forum_indexes.h"

#include "core/itemtree/item_file.h"
#include "server/path_segments.h"

#include <boost/date_time/posix_time/conversion.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace quarlo_server {

namespace {

const char* const doc_list_path = "/doc/all/doc_list.hcl";

// "doc", D, "public", "forum", K, key: a message file.
bool is_message_file(const std::vector<std::string>& s) {
    // Exactly six segments, so files nested deeper and the index beside the forum folder are not
    // counted as messages.
    return s.size() == 6 && s[0] == "doc" && s[2] == "public" && s[3] == "forum";
}

std::string time_text(std::time_t t) {
    return hicl::time_text(boost::posix_time::from_time_t(t));
}

hicl::item::value text(const std::string& t) {
    return hicl::item::value(t);
}

std::string file_text(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

void write_index(server_store& store, const std::string& docid) {
    const std::string folder = "/doc/" + docid + "/public/forum/";
    std::map<std::string, std::shared_ptr<hicl::collection>> by_poster;
    for (const auto& [path, modified] : store.list(folder)) {
        const auto s = path_segments(path);
        if (!is_message_file(s))
            continue;
        // The reference points into the map, so the collection made for a poster's first message
        // is the one that later messages join.
        auto& files = by_poster[s[4]];
        if (!files)
            files = std::make_shared<hicl::collection>();
        auto file = std::make_shared<hicl::item>("file", s[5]);
        file->values["key"] = text(s[5]);
        file->values["modified"] = text(time_text(modified));
        files->push_back(file);
    }
    hicl::collection index;
    for (const auto& [poster, files] : by_poster) {
        auto entry = std::make_shared<hicl::item>("poster", poster);
        entry->values["user"] = text(poster);
        hicl::item::value held;
        // The files hang as a nested collection under the poster's "files" value.
        held.content = files;
        entry->values["files"] = held;
        index.push_back(entry);
    }
    // Also written when no message is left, so that the removed ones do not linger in the old
    // index.
    store.write("/doc/" + docid + "/public/forum_messages.hcl", file_text(index), std::string());
}

void write_doc_list(server_store& store) {
    std::map<std::string, std::time_t> newest;
    for (const auto& [path, modified] : store.list("/doc/")) {
        const auto s = path_segments(path);
        if (!is_message_file(s))
            continue;
        // Starts at 0 for a new document; messages at 300 and 200 leave 300, whatever their order.
        auto& t = newest[s[1]];
        t = std::max(t, modified);
    }
    hicl::collection list;
    for (const auto& [docid, modified] : newest) {
        auto entry = std::make_shared<hicl::item>("doc", docid);
        entry->values["key"] = text(docid);
        entry->values["modified"] = text(time_text(modified));
        list.push_back(entry);
    }
    store.write(doc_list_path, file_text(list), std::string());
}

} // namespace

void ensure_doc_list(server_store& store) {
    // An existing list is left alone, so a restart does not change its date. A missing one is
    // built from the messages in the store and is empty only without any.
    if (!store.read(doc_list_path))
        write_doc_list(store);
}

void refresh_forum_indexes(server_store& store, const std::string& changed_path) {
    const auto s = path_segments(changed_path);
    // Looser than the message test: five segments are enough to trigger a rebuild, and the writers
    // then skip what is no message.
    if (s.size() < 5 || s[0] != "doc" || s[2] != "public" || s[3] != "forum")
        return;
    write_index(store, s[1]);
    write_doc_list(store);
}

} // namespace quarlo_server

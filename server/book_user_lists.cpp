/*
 * Rebuilds a book's users.hcl from the files its users share. Both entry points filter split paths
 * with the same test and end in one writer, which lists the store anew instead of patching the old
 * list, so a removal needs no special case. One starts from a changed path and touches one book;
 * the other starts from a user and searches every book. The store must already hold the change
 * when either is called.
 */
#include "server/book_user_lists.h"

#include "core/itemtree/item_file.h"
#include "server/path_segments.h"

#include <boost/date_time/posix_time/conversion.hpp>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace quarlo_server {

namespace {

// "doc", D, "public", "users", K, "items.hcl" or "likes.hcl".
bool is_shared_file(const std::vector<std::string>& s) {
    return s.size() == 6 && s[0] == "doc" && s[2] == "public" && s[3] == "users" && !s[4].empty() &&
           (s[5] == "items.hcl" || s[5] == "likes.hcl");
}

// K's information record; empty when K has none or it cannot be read.
std::shared_ptr<hicl::collection> info_of(server_store& store, const std::string& user) {
    auto info = std::make_shared<hicl::collection>();
    if (const auto f = store.read("/user/public/" + user + "/info.hcl")) {
        std::istringstream in(f->bytes);
        // Clearing after a failed read keeps a half-read record out of the list.
        if (!hicl::read(*info, in))
            info->clear();
    }
    return info;
}

void write_user_list(server_store& store, const std::string& docid) {
    std::map<std::string, std::time_t> newest;
    for (const auto& [path, modified] : store.list("/doc/" + docid + "/public/users/")) {
        const auto s = path_segments(path);
        if (!is_shared_file(s))
            continue;
        // A new user's slot starts at 0, so items written at 100 and likes written at 250 leave
        // 250.
        auto& t = newest[s[4]];
        t = std::max(t, modified);
    }
    hicl::collection list;
    for (const auto& [user, modified] : newest) {
        auto entry = std::make_shared<hicl::item>("user_info", user);
        entry->values["key"] = hicl::item::value(user);
        entry->values["modified"] =
            hicl::item::value(hicl::time_text(boost::posix_time::from_time_t(modified)));
        const auto info = info_of(store, user);
        if (!info->empty()) {
            hicl::item::value held;
            held.content = info;
            entry->values["info"] = held;
        }
        list.push_back(entry);
    }
    std::ostringstream out;
    hicl::write(list, out);
    // When the last shared file is gone, this replaces the old list with an empty one.
    store.write("/doc/" + docid + "/public/users.hcl", out.str(), std::string());
}

} // namespace

void refresh_book_user_list(server_store& store, const std::string& changed_path) {
    const auto s = path_segments(changed_path);
    if (!is_shared_file(s))
        return;
    write_user_list(store, s[1]);
}

void refresh_user_lists_of(server_store& store, const std::string& user) {
    // A set, because a user with both items and likes for a book would otherwise have its list
    // written twice.
    std::set<std::string> books;
    for (const auto& [path, modified] : store.list("/doc/")) {
        const auto s = path_segments(path);
        if (is_shared_file(s) && s[4] == user)
            books.insert(s[1]);
    }
    for (const std::string& docid : books)
        write_user_list(store, docid);
}

} // namespace quarlo_server

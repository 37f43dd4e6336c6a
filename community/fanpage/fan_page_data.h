// The data behind a book's fan page, and the rules that order, merge and
// query it.
//
// A fan page shows what the readers of one book shared for it: each reader
// who wrote public items ("items.hcl") or likes ("likes.hcl") in the book's
// public folder of users is listed in the server's "users.hcl". For every
// reader the page keeps the information record, the items (for the current
// user: the private edition's items and the own public items) and the like
// records. Items are covers ("front_cover", "back_cover") with the values
// "owner" (who made it), "access" ("public" or "private"), "using" (the
// book uses it) and "snapshot" (its picture); other values ride along.
//
// These are plain functions over that data; the frame (book_community.h)
// owns it and runs them on its queue.
#pragma once

#include "core/itemtree/item.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vqm::frame::fan_page {

// One reader of the book, as the page knows them.
struct user_data {
    hicl::collection info;  // the user's information record
    hicl::collection items; // the user's items
    hicl::collection likes; // the user's like records
    std::string html;       // the user's header, built once
    bool loaded = false;    // the user's loading has finished
};
using users_map = std::map<std::string, user_data>; // by user key

// An item's time: the later of its created time and its values' times.
hicl::time item_time(const hicl::item& item);

// Merges the entries read from the book's "users.hcl" into `list`: entries
// without "key" are dropped, and so are (with an ERROR line) keys that
// cannot name a folder; an entry whose key is already listed only gives
// that entry its nested "info"; the others are appended.
void merge_user_list(hicl::collection& list, const hicl::collection& read);
// Orders the list by "modified", newest first, entries without one last;
// ties keep the key order, `me` first.
void order_by_modified(hicl::collection& list, const std::string& me);
// The page order: `me` first, then the users by the time of their newest
// item, newest first, then users without items; ties keep their order.
void order_page(hicl::collection& list, const users_map& users, const std::string& me);
// The first entry of the list whose "key" is `key`; null when none.
hicl::item_pointer find_entry(const hicl::collection& list, const std::string& key);

// Appends the items of `key`'s public file: without "using", and with
// "owner" = `key` where they have none.
void add_public_items(hicl::collection& items, const hicl::collection& read,
                      const std::string& key);
// Keeps one item of each id: of two, the earlier one, unless only the later
// one has "using".
void remove_duplicates(hicl::collection& items);
// The covers' snapshots to fetch: per cover with a "snapshot", an item of
// the same type and id holding only that value.
hicl::collection snapshot_list(const hicl::collection& items);
// Copies every value of each resolved item into the item of `items` with
// its id.
void merge_resolved(hicl::collection& items, const hicl::collection& resolved);
// Orders items by their time, newest first; ties keep their order.
void order_newest_first(hicl::collection& items);

// ---- Queries ----

// The first user, in key order, whose items hold the id; null when none.
struct found_item {
    std::string key;
    hicl::item_pointer item;
};
std::optional<found_item> find_owner_of(const users_map& users, const std::string& id);
// The users, in key order, who liked the item (same id, same owner).
std::vector<std::string> likers_of(const users_map& users, const hicl::item& item);
// `me` has a like record for the item's id.
bool liked_by_me(const users_map& users, const std::string& me, const hicl::item& item);
// `me`'s first like record with an "owner" and the "id" `id`; null when none.
hicl::item_pointer my_like_for(const users_map& users, const std::string& me,
                               const std::string& id);
// A new like record of the item `id` of `owner`, made at `now`.
hicl::item_pointer new_like(const std::string& owner, const std::string& id, hicl::time now);

// ---- Transfers ----

// Marks the item `id` of `list` as the one in use; for covers, the other
// covers of its side lose "using".
void set_using(const std::string& id, hicl::collection& list);
// The value a copy of another reader's item keeps its source's id in.
extern const char* const copy_of_value;
// The item of `mine` that is a copy of `source`, another reader's item (the
// same owner, made from its id); null when none.
hicl::item_pointer copy_of(const hicl::collection& mine, const hicl::item& source);
// Gives every path value of the items (not of nested collections) a new
// server path in `folder`: a new unique name with the old extension.
void new_paths_in(hicl::collection& list, const std::string& folder);
// Gives every item, nested ones included, a new unique id.
void new_identity(hicl::collection& list);
// Gives the items nested in the items' values a new unique id; the items
// keep theirs.
void new_nested_identity(hicl::collection& list);
// Gives every item the text value "access" = `access`.
void set_access(hicl::collection& list, const std::string& access);
// The items written to the private edition: private ones, ones without
// "access" and ones in use.
hicl::collection private_list(const hicl::collection& items);
// The items written to the public items file: copies of the public ones,
// without "using".
hicl::collection public_list(const hicl::collection& items);
// Every path value of the items, at every depth, lies below `folder`.
bool paths_within(const hicl::collection& list, const std::string& folder);
// Every path value of the items, at every depth, names a local file.
bool all_fetched(const hicl::collection& list);

} // namespace vqm::frame::fan_page

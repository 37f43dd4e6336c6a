// The data of the book forums: the message record, the server's lists of
// forums and of posters, and how the forum orders and groups them.
//
// Server files (item-tree collections):
//   "/doc/all/doc_list.hcl"               one entry per document with a forum:
//                                         "key" (the document id), "modified"
//   "/doc/D/public/forum_messages.hcl"    one entry per poster K of D: "user" K,
//                                         "files" {"key", "modified"} per message
//   "/doc/D/public/forum/K/<key>"         one message of K, written by K only
// The lists are kept by the server; the program reads them and writes only
// the current user's own message files.
//
// The lists come from the server and name paths of the server and of the
// download cache: a document id, a user key or a message key that could
// leave its folder ("..", "/") is skipped, logged. A message file whose
// "user" is not the poster whose folder holds it is skipped too: anyone can
// write a message naming another poster, and the page would show it (with
// the edit and remove links) as theirs.
//
// Everything runs on the forum frame's queue.
#pragma once

#include "core/itemtree/item.h"
#include "shell/workspace/community_screens.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm::frame {

// One message file of a forum.
struct message_info {
    std::string key;   // the file name, the message's id
    std::string docid; // D
    std::string user;  // K, the poster
    hicl::time modified;
    // Null: not requested yet; empty: requested, not arrived. Shared with the
    // copy bound into the pending request, so that the arrival fills it.
    std::shared_ptr<hicl::collection> content;
};
using message_list = std::vector<message_info>;

// A thread of the book page: its root (a placeholder without values while
// the root's file has not arrived) and its replies, oldest first.
struct forum_thread {
    hicl::item_pointer root;
    std::vector<hicl::item_pointer> replies;
};

namespace forum_data {

// Whether a text may name a user's folder (user keys are user names), and
// a document or message (32 lower-case hexadecimal digits).
bool is_user_key(const std::string& key);
bool is_item_key(const std::string& key);

// The text of the value `name` of `item`; empty without one.
const std::string& text_of(const hicl::item& item, const std::string& name);
bool has_value(const hicl::item& item, const std::string& name);

// Newest first; entries without a time last.
void sort_newest_first(message_list& messages);

// The books of the document list, newest forum first; an entry without
// "key" or whose key is no document id is left out.
std::vector<forum_params::book_ref> books_of_doclist(hicl::collection list);

// The entries of the forum index of `docid`, in file order; with
// `newest_only` (the all-forums page) only the newest entry, the first one
// on equal times.
message_list entries_of_index(const hicl::collection& index, const std::string& docid,
                              bool newest_only);

// Whether `items`, the arrived file of `entry`, may be shown: its first item
// has the entry's key as its id and names the folder's poster as its "user".
bool content_fits(const message_info& entry, const hicl::collection& items);

// The first item of type "message" of the entry's content; null without one.
hicl::item_pointer message_item(const message_info& entry);
// The first entry whose key is `key`; null without one.
message_info* find_entry(message_list& messages, const std::string& key);
const message_info* find_entry(const message_list& messages, const std::string& key);

// The threads of `messages` (newest first): thread order by the newest
// message met, replies oldest first; a reply whose parent is not listed at
// all is left out.
std::vector<forum_thread> build_threads(const message_list& messages);

// A quoted passage as the page shows it: between double quotes, unless it
// already stands between a pair of quotation marks of its own.
std::string quoted_passage(const std::string& quote);

// The time shown for a message: its comment's change time in local time.
std::string display_time(const hicl::item& message);

// What a new message carries besides its comment.
struct new_message_facts {
    std::string docid;
    std::string user;
    const forum_params::book_ref* book = nullptr; // the book of D in the book list; may be null
};
// A new message item of type "message" with a new id, created `now`, with
// "comment" (changed `now`), "docid", "user" and, when the book is known,
// "title" and "author".
hicl::item_pointer new_message(const new_message_facts& facts, const std::string& comment,
                               const hicl::time& now);
// The entry of a message the current user has just written.
message_info entry_of_new(const hicl::item_pointer& message, const std::string& docid,
                          const std::string& user, const hicl::time& now);
// Puts a new entry in front of `messages` and of its document's list (when
// the document has one).
void add_new_message(message_list& messages, std::map<std::string, message_list>& by_doc,
                     const message_info& entry);
// Takes the first entry of `key` out of `messages` and of the document's
// list; false when `messages` had none.
bool remove_entry(message_list& messages, std::map<std::string, message_list>& by_doc,
                  const std::string& docid, const std::string& key);

// A collection as the text of an item-tree file.
std::string file_text(const hicl::collection& items);

} // namespace forum_data
} // namespace vqm::frame

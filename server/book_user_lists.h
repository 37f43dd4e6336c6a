// The server's list of the users of a book's fan page.
//
// A user K shares things for book D in "/doc/D/public/users/K/": the public
// items ("items.hcl") and the likes ("likes.hcl"). The server keeps,
// read-only for every caller:
//   "/doc/D/public/users.hcl"  per user with one of those files: "key" K,
//                              "info" (K's "/user/public/K/info.hcl", nested)
//                              and "modified", the time of K's newest write
// Times are UTC "YYYY-MM-DDTHH:MM:SS". The list is written anew (with a new
// Last-Modified) after every write, copy or removal of such a file, and
// after a change of the information record of one of its users.
#pragma once

#include "server/server_store.h"

#include <string>

namespace quarlo_server {

// After a change of `changed_path`: rebuilds D's user list when the path is
// a user's items or likes file of D; nothing otherwise.
void refresh_book_user_list(server_store& store, const std::string& changed_path);

// After a change of `user`'s information record: rebuilds the user list of
// every book the user shares something for.
void refresh_user_lists_of(server_store& store, const std::string& user);

} // namespace quarlo_server

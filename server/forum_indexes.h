// The server's lists of the book forums, rebuilt from the message files.
//
// A message file is "/doc/D/public/forum/K/<key>", written by its poster K.
// The server keeps, read-only for every caller:
//   "/doc/D/public/forum_messages.hcl"  per poster of D: "user" K and "files",
//                                       one {"key", "modified"} per message
//   "/doc/all/doc_list.hcl"             per document with messages: "key" D and
//                                       "modified", the time of its newest message
// Times are UTC "YYYY-MM-DDTHH:MM:SS". Both are written anew (with a new
// Last-Modified) after every write, copy or removal under a forum folder.
#pragma once

#include "server/server_store.h"

#include <string>

namespace quarlo_server {

// After a change of `changed_path`: rebuilds D's forum index and the
// document list when the path lies in D's forum folder; nothing otherwise.
void refresh_forum_indexes(server_store& store, const std::string& changed_path);

// Writes an empty document list when the store has none, so that a new
// server's list of forums reads as a list with no forum in it rather than as
// a missing file.
void ensure_doc_list(server_store& store);

} // namespace quarlo_server

// The methods quarlo-server answers, over its store: the token methods of
// the REST endpoint, the file API with its rights, and the control routes
// through which tests seed users, tokens and files.
#pragma once

#include "server/server_store.h"
#include "server/stand_in_server.h"

#include <optional>
#include <string>

namespace quarlo_server {

// "quarlo.gettoken", "quarlo.new_token", "quarlo.isvalid_token", "quarlo.deltoken";
// the account methods "quarlo.verify_account", "quarlo.signup",
// "quarlo.get_my_info", "quarlo.update_account_info", "quarlo.change_password";
// and the users' pictures at site root + "avatar/" + user name.
void register_account_methods(stand_in_server& server, server_store& store);

// "quarlo.read_file", "quarlo.write_file", "quarlo.copy_file", "quarlo.remove_file".
void register_file_methods(stand_in_server& server, server_store& store);

// With --control: POST /_control/user (name, password), /_control/token
// (user, minutes; answers the token), /_control/file (path, content and
// optionally modified, in seconds since 1970; answers with its
// Last-Modified) and /_control/stored (path; the bytes and Last-Modified,
// 404 when missing).
void register_store_controls(stand_in_server& server, server_store& store);

// What a caller may do with a server path of the file API. `user` is the
// owner of the call's token; none for a call without one.
enum class access { read, write };
bool may(const std::optional<std::string>& user, const std::string& path, access what);
// Whether a write the caller may make can replace or remove `existing` (a
// feedback note only by its author).
bool may_change(const std::optional<std::string>& user, const std::string& path,
                const std::optional<stored_file>& existing);

} // namespace quarlo_server

/*
 * Builds requests and replies and creates the manager's queue under its parent. Requests move
 * their arguments into place, and the form without a path delegates to the full one with kind
 * `none`.
 */
#include "data/broker/data_manager.h"

#include <utility>

namespace bat {

data_manager::request::request(request_path where, std::string user_id_, std::string tag_,
                               reply_callback callback_)
    : user_id(std::move(user_id_)), tag(std::move(tag_)), path(std::move(where)),
      callback(std::move(callback_)) {}

data_manager::request::request(std::string user_id_, std::string tag_, reply_callback callback_)
    : request(request_path{}, std::move(user_id_), std::move(tag_), std::move(callback_)) {}

void data_manager::request::add_file_param(const std::string& name, const std::string& local_path) {
    params[name] = "file:" + local_path;
    file_params.insert(name);
}

// Both the mark and the prefix must be present: if a marked parameter is later overwritten with
// plain text, its name stays in `file_params` but the answer is false.
bool data_manager::request::is_file_param(const std::string& name) const {
    if (file_params.count(name) == 0)
        return false;
    auto it = params.find(name);
    return it != params.end() && it->second.compare(0, 5, "file:") == 0;
}

data_manager::reply::reply(std::string user_id_, std::int32_t type_, std::int32_t status_)
    : user_id(std::move(user_id_)), type(type_), status(status_) {}

data_manager::data_manager(tb::aqueue& parent) : queue("data_manager", parent) {}

data_manager::~data_manager() = default;

} // namespace bat

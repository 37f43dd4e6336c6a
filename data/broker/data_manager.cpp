#include "data/broker/data_manager.h"

#include <utility>

namespace bat {

data_manager::request::request(request_path where, std::string user_id_, std::string tag_,
                               reply_callback callback_)
    : user_id(std::move(user_id_)), tag(std::move(tag_)), path(std::move(where)),
      callback(std::move(callback_)) {}

data_manager::request::request(std::string user_id_, std::string tag_, reply_callback callback_)
    : request(request_path{}, std::move(user_id_), std::move(tag_), std::move(callback_)) {}

data_manager::reply::reply(std::string user_id_, std::int32_t type_, std::int32_t status_)
    : user_id(std::move(user_id_)), type(type_), status(status_) {}

data_manager::data_manager(tb::aqueue& parent) : queue("data_manager", parent) {}

data_manager::~data_manager() = default;

} // namespace bat

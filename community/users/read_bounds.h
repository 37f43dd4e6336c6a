// The largest files of other readers the community pages take. Forum
// messages, the readers' records, shared items, likes, snapshots and
// pictures are written by other readers, who could make them any size: a
// read asks the data manager for at most these many bytes (the request
// parameter "max_size"), and a larger file is refused and logged there, the
// page showing the rest.
#pragma once

#include "core/tasks/aqueue.h"
#include "data/broker/data_manager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vqm::frame::read_bounds {

inline constexpr std::uint64_t message = 64 * 1024;        // one forum message
inline constexpr std::uint64_t record = 16 * 1024;         // a reader's "info.hcl"
inline constexpr std::uint64_t items = 1024 * 1024;        // a reader's items or likes
inline constexpr std::uint64_t snapshot = 4 * 1024 * 1024; // a cover's snapshot
inline constexpr std::uint64_t picture = 1024 * 1024;      // a reader's picture

// A request `tag` ("read_file", "page") of the server path or address
// `path`, labelled `user_id`, whose reply goes to `handler` on the queue
// `to`; a file larger than `max_bytes` (when not 0) is refused.
inline bat::data_manager::request
read_request(const std::string& path, const std::string& user_id, const std::string& tag,
             std::shared_ptr<tb::aqueue::safe_reference> to,
             std::function<void(const bat::data_manager::reply&)> handler,
             std::uint64_t max_bytes) {
    using where = bat::data_manager::request_path;
    bat::data_manager::request r(
        where{where::server, path}, user_id, tag,
        [to, handler = std::move(handler)](const bat::data_manager::reply& a) {
            to->post([handler, a] { handler(a); });
        });
    if (max_bytes)
        r.params["max_size"] = std::to_string(max_bytes);
    return r;
}

} // namespace vqm::frame::read_bounds

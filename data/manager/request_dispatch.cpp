// The manager's side of the broker: routing requests and forgetting the
// work of closed connections.
//
// Routing by tag (transactions, immediate answers, server calls) is not
// built yet. Until it is, every request is logged and left unanswered, the
// way a request with an unknown tag is, and a closed connection has no work
// to drop.
#include "data/manager/appdata_manager.h"

#include "core/log/log.h"

namespace vqm {

void appdata_manager::send_(connection*, std::int32_t id, const request&) {
    log_line line(product_prefix);
    line << "vqm::appdata_manager::send_"
         << ": TRANID=" << id;
    line.flush_info();
}

void appdata_manager::close_(connection* c) {
    // The connection's transactions and server calls are dropped here
    // before it goes, once the dispatch keeps them.
    delete c;
}

void appdata_manager::drop_requests_() {}

} // namespace vqm

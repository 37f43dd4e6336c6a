// The transactions' common base.
#include "data/manager/tproc.h"

#include "core/log/log.h"

#include <filesystem>
#include <system_error>

namespace vqm {

tproc::tproc(const request_type& r, std::int32_t id_, request_router* m, connection_type* c)
    : router(m), connection(c), id(id_), request(r), queue("tproc", c->queue) {}

tproc::~tproc() = default;

void tproc::start() {
    started = true;
}

bool tproc::too_large(const char* where, const std::string& local) const {
    const auto bound = request.params.find("max_size");
    if (bound == request.params.end())
        return false;
    std::uint64_t most = 0;
    try {
        most = std::stoull(bound->second);
    } catch (const std::exception&) {
        return false;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(local, ec);
    if (ec || size <= most)
        return false;
    log_line line(product_prefix);
    line << where << ": larger than " << most << " bytes, refused: size=" << size
         << ", path=" << request.path.path.substr(0, request.path.path.find('?'));
    line.flush_error();
    return true;
}

void tproc::finish(const reply_type& answer) {
    finished = true;
    connection->on_reply(id, answer);
    // Erased by identity, not by (connection, id): a transaction dropped
    // before the erase comes up is not mistaken for a later one that a new
    // connection at the same address numbered alike.
    std::weak_ptr<tproc> self = weak_from_this();
    request_router* r = router;
    router->queue().post([r, self] {
        if (std::shared_ptr<tproc> t = self.lock())
            r->erase_(t->connection, t->id);
    });
}

} // namespace vqm

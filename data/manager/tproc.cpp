// The transactions' common base.
#include "data/manager/tproc.h"

namespace vqm {

tproc::tproc(const request_type& r, std::int32_t id_, request_router* m, connection_type* c)
    : router(m), connection(c), id(id_), request(r), queue("tproc", c->queue) {}

tproc::~tproc() = default;

void tproc::start() {
    started = true;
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

#include "data/broker/connection.h"

#include <utility>

namespace bat {

namespace {

// Owns a closed connection on its way to the manager's cancel. The cancel
// takes the connection out; when the call is dropped unrun (the manager's
// queue went away first), the connection dies with the call.
struct handed_over {
    explicit handed_over(data_manager::connection* c) : connection(c) {}
    handed_over(const handed_over&) = delete;
    handed_over& operator=(const handed_over&) = delete;
    ~handed_over() { delete connection; }

    data_manager::connection* connection;
};

} // namespace

data_manager::connection::connection(const std::string& client_name, data_manager* owner)
    : manager(owner), manager_reference(owner->queue.get_reference()),
      queue("connection/" + client_name, owner->queue) {}

data_manager::connection::~connection() {
    pending.clear();
}

data_manager::connection* data_manager::connection::create(data_manager* owner,
                                                           const std::string& client_name) {
    return new connection(client_name, owner);
}

void data_manager::connection::send(const request& r) {
    if (closed.load())
        return;
    // The call lives in this connection's queue, so it is dropped unrun when
    // the connection is destroyed.
    queue.post([this, r] { send_(r); });
}

void data_manager::connection::send_(const request& r) {
    if (closed.load())
        return;
    const std::int32_t id = ++counter;
    pending.insert_or_assign(id, r);
    manager->process(this, id, r);
}

void data_manager::connection::on_reply(std::int32_t id, const reply& answer) {
    auto entry = pending.find(id);
    if (entry == pending.end())
        return;
    reply_callback callback = std::move(entry->second.callback);
    pending.erase(entry);
    if (!callback)
        return;
    // A callback queued before a close must not reach a client that has
    // closed, and is usually gone by the time the call comes up.
    queue.post([this, callback = std::move(callback), answer] {
        if (!closed.load())
            callback(answer);
    });
}

void data_manager::connection::close() {
    if (closed.load())
        return;
    pending.clear();
    closed.store(true);
    // The cancel runs only while the manager's queue exists, and so the
    // manager. When the manager is gone already, the post drops the call at
    // once; when it goes before the call comes up, the call dies with its
    // queue. Either way the guard frees the connection, possibly before
    // post() returns: nothing here touches `this` after it.
    std::shared_ptr<tb::aqueue::safe_reference> reference = manager_reference;
    data_manager* owner = manager;
    auto guard = std::make_shared<handed_over>(this);
    reference->post([owner, guard] {
        data_manager::connection* c = std::exchange(guard->connection, nullptr);
        owner->cancel(c);
    });
}

} // namespace bat

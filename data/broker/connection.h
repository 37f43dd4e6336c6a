// A client's connection to a data manager.
//
// Life of a connection: the client creates it once, sends requests on it and
// calls `close` exactly once when it is done (from its destructor, on the
// broker's thread); it never deletes the connection. `close` hands the
// connection to the manager, whose `cancel` forgets its work and destroys
// it. When that hand-over cannot happen because the manager is already gone,
// or is destroyed before it runs the cancel, the connection frees itself.
//
// Requests are numbered per connection from 11 on. Each answered request's
// callback runs as a separate item on the connection's queue, and never once
// the connection is closed, not even when it was queued before the close.
#pragma once

#include "data/broker/data_manager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace bat {

struct data_manager::connection {
    // The queue "connection/" + `client_name`, a child of the manager's queue.
    connection(const std::string& client_name, data_manager* owner);
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    // Drops the pending requests and the queue with whatever waits in it.
    virtual ~connection();

    static connection* create(data_manager* owner, const std::string& client_name);

    // Any thread: queues `r` for numbering on the connection's queue.
    // Nothing happens once the connection is closed.
    void send(const request& r);
    // On the connection's queue: numbers the request, keeps it pending and
    // hands it to the manager.
    void send_(const request& r);
    // On the broker's thread, by the manager: queues the callback of pending
    // request `id` with `answer` and forgets the request. A reply for a
    // request that is not pending is dropped.
    void on_reply(std::int32_t id, const reply& answer);
    // On the broker's thread: drops every pending request and hands the
    // connection to the manager for destruction. The client must not touch
    // the connection afterwards. A second call does nothing.
    void close();

    // Read by `send` on any thread.
    std::atomic<bool> closed{false};
    data_manager* manager;
    // The manager queue's liveness token, kept so that a close after the
    // manager is gone never touches it.
    std::shared_ptr<tb::aqueue::safe_reference> manager_reference;
    // The last request id handed out; the first request gets 11.
    std::int32_t counter = 10;
    // Requests handed to the manager and neither answered nor dropped.
    std::map<std::int32_t, request> pending;
    tb::aqueue queue;
};

} // namespace bat

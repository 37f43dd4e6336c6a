/*
 * Wraps boost::signals2 behind a type-erased interface: slots take a void pointer to the event,
 * and connections are handed out by reference count.
 */
#include "windowing/notus/event_source.h"

#include <boost/signals2/shared_connection_block.hpp>
#include <boost/signals2/signal.hpp>

namespace notus {

struct shared_connection::holder {
    boost::signals2::scoped_connection connection;
};

void shared_connection::disconnect() {
    if (holder_)
        holder_->connection.disconnect();
}

bool shared_connection::connected() const {
    return holder_ && holder_->connection.connected();
}

namespace details {

struct signal_base::impl {
    boost::signals2::signal<void(void*)> signal;
};

signal_base::signal_base() : impl_(std::make_unique<impl>()) {}
// Defined here because unique_ptr can delete impl only where the type is complete.
signal_base::~signal_base() = default;

shared_connection signal_base::connect(std::function<void(void*)> slot) {
    auto h = std::make_shared<shared_connection::holder>();
    // Becomes a scoped connection, so a caller that drops the returned handle unsubscribes at
    // once.
    h->connection = impl_->signal.connect(std::move(slot));
    return shared_connection(std::move(h));
}

void signal_base::emit(void* arg) {
    impl_->signal(arg);
}

std::size_t signal_base::subscribers() const {
    return impl_->signal.num_slots();
}

} // namespace details
} // namespace notus

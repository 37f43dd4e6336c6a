// One-shot relay that carries an answer back to a thread waiting for it in a
// nested servicing loop.
//
// The waiting code creates a shared `loopback` for its wait, hands the relay
// (`loopback_relay`) to whoever will answer, waits with
// `tb::queue_thread::run_nested`, then detaches the loopback. The first call
// of the relay stores the answer and ends that wait, on whatever thread the
// relay runs; later calls, and calls after the detach, do nothing. Several
// loopbacks may share one wait (for instance a path and a status answer): the
// first one that answers ends it.
#pragma once

#include "core/tasks/queue_thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

template <class F> struct loopback;

template <class... A> struct loopback<void(A...)> {
    loopback(tb::queue_thread* waiting, std::uint64_t wait, std::function<void(A...)> store)
        : owner(waiting), callback(std::move(store)), wait_id(wait) {}

    // Stores the answer and ends the wait, once, while the loopback is active.
    void call(A... answer) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!active)
            return;
        active = false;
        if (callback)
            callback(answer...);
        owner->end_nested_loop(wait_id);
    }

    // After this no relay stores anything or ends any wait.
    void detach() {
        std::lock_guard<std::mutex> lock(mutex);
        active = false;
    }

    tb::queue_thread* owner;
    std::function<void(A...)> callback;
    std::uint64_t wait_id;
    bool active = true;
    std::mutex mutex;
};

// The function object handed to the answering side; it keeps the loopback
// alive until it has been destroyed.
template <class... A>
std::function<void(A...)> loopback_relay(const std::shared_ptr<loopback<void(A...)>>& lb) {
    return [lb](A... answer) { lb->call(answer...); };
}

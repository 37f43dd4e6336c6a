// Small helpers for the threaded task tests.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace task_test {

// A one-time signal between threads.
struct gate {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();

    void open() {
        std::call_once(once, [this] { promise.set_value(); });
    }
    void wait() const { future.wait(); }
    // Generous bound: only reached when the code under test is broken.
    bool wait_long() const { return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    bool is_open() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    std::once_flag once;
};

// Thread-safe record of events in order.
struct journal {
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    mutable std::mutex mutex;
    std::vector<std::string> events;
};

// Polls `done` until it holds or a generous bound passes; for events that
// have no signal of their own (an object deleted on another thread).
template <class P> bool eventually(P done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace task_test

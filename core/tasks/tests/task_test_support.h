// Small helpers for the threaded task tests.
#pragma once

#include "core/log/log.h"
#include "core/tasks/aqueue.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace task_test {

// A one-time signal between threads. The opener touches the gate only under
// its mutex, so a waiter may destroy it as soon as it has seen it open.
struct gate {
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return opened; });
    }
    // Generous bound: only reached when the code under test is broken.
    bool wait_long() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return opened; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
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

// The process log, sent to a fresh file for the life of the object.
struct captured_log {
    captured_log() {
        static std::atomic<int> counter{0};
        file =
            std::filesystem::temp_directory_path() / ("quarlo_tasks_" + std::to_string(::getpid()) +
                                                      "_" + std::to_string(++counter) + ".txt");
        std::filesystem::remove(file);
        init_logging(file.string());
    }
    ~captured_log() {
        shutdown_logging();
        std::filesystem::remove(file);
    }
    std::string text() const { return test_fixtures::read_file(file); }
    // A line written at `level` whose message is `prefix` + ":" + `message`.
    bool has(const std::string& level, const std::string& prefix,
             const std::string& message) const {
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + level + " ") != std::string::npos &&
                line.find(" : " + prefix + ":" + message) != std::string::npos)
                return true;
        }
        return false;
    }

    std::filesystem::path file;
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

// Posts `f` to `q` and waits until it has run on q's thread: everything
// queued to q before has been handled by then.
template <class F> void run_on(tb::aqueue& q, F f) {
    auto done = std::make_shared<gate>();
    q.post([f, done]() mutable {
        f();
        done->open();
    });
    ASSERT_TRUE(done->wait_long());
}

} // namespace task_test

// A stand-in for the download cache: records every request and answers only
// when a test tells it to, on the test's own thread (the way the cache calls
// requesters that gave no reply reference).
#pragma once

#include "core/tasks/storage_service.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace task_test {

struct storage_double : bat::storage {
    struct request {
        std::shared_ptr<tb::aqueue::safe_reference> reply_to;
        bat::item_path key;
        callbacks answer;
        tb::owner_token cookie;
        bool use_cached = false;
    };

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool use_cached) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back({reply_to, key, answer, cookie, use_cached});
        }
        changed.notify_all();
    }

    void cancel(tb::owner_token cookie, std::function<void()> done) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancels.push_back(cookie);
        }
        changed.notify_all();
        if (done)
            done();
    }

    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}

    // Waits (generously) until `n` requests have come in and returns the n-th.
    request wait_request(std::size_t n = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return requests.size() >= n; });
        return requests.size() >= n ? requests[n - 1] : request{};
    }

    std::vector<tb::owner_token> cancelled() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancels;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<request> requests;
    std::vector<tb::owner_token> cancels;
};

} // namespace task_test

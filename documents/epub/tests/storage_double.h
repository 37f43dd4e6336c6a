// The download cache of the compiler's tests: the real cache on a temporary
// folder of its own, and a stand-in that never answers.
#pragma once

#include "core/tasks/storage_service.h"
#include "data/cache/download_cache.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quarlo_test {

// A download cache (offline) on a fresh temporary folder, which goes with
// the cache's last holder.
std::shared_ptr<bat::download_cache> make_temp_cache();

// The folders the cache has unpacked whole books into.
std::vector<std::string> unpacked_folders(const bat::download_cache& cache);

// A cache that never answers: the job waiting for it must be stopped.
struct silent_storage : bat::storage {
    void get(const std::shared_ptr<tb::aqueue::safe_reference>&, const bat::item_path&,
             const callbacks&, tb::owner_token, bool) override {
        ++requests;
    }
    void cancel(tb::owner_token, std::function<void()> done) override {
        ++cancels;
        if (done)
            done();
    }
    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}
    std::atomic<int> requests{0};
    std::atomic<int> cancels{0};
};

} // namespace quarlo_test

// A stand-in for the download cache in tests: it unpacks a whole EPUB into a
// temporary folder of its own and answers with that folder, or with a
// failure when the archive cannot be unpacked safely.
#pragma once

#include "core/tasks/storage_service.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace quarlo_test {

struct unpacking_storage : bat::storage {
    unpacking_storage();
    ~unpacking_storage() override;

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool use_cached) override;
    void cancel(tb::owner_token cookie, std::function<void()> done) override;
    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}

    std::filesystem::path root;
    std::atomic<int> requests{0};
    std::mutex mutex;
    std::vector<std::string> folders; // one per answered request
};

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

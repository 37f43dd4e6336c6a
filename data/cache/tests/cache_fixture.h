// Shared pieces of the download cache's tests: a cache on a scratch folder,
// a recorder of answers, calls run on the cache's own thread, ZIP archives
// made on the spot and a clock the tests move.
#pragma once

#include "data/cache/download_cache.h"

#include "tests/fixtures/moved_clock.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace cache_test {

namespace fs = std::filesystem;
using status = bat::storage::status;

// What the requests of one requester were answered, in order.
struct answers {
    struct answer {
        std::string path; // empty for a status
        status s = status::failed;
        bool is_path = false;
    };

    bat::storage::callbacks callbacks(const std::string& label = std::string()) {
        bat::storage::callbacks cbs;
        cbs.on_path = [this, label](const std::string& path) {
            add(label, {path, status::failed, true});
        };
        cbs.on_status = [this, label](status s) { add(label, {std::string(), s, false}); };
        return cbs;
    }

    void add(const std::string& label, answer a) {
        std::lock_guard<std::mutex> lock(mutex);
        all.push_back(a);
        labels.push_back(label);
        // Under the lock: the waiter may destroy this object once it sees the answer.
        changed.notify_all();
    }

    // Waits for `n` answers in all. The bound only ends a hang: a large
    // book takes a minute or more to extract on a busy machine.
    bool wait(std::size_t n = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(180), [&] { return all.size() >= n; });
    }

    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return all.size();
    }

    answer at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return i < all.size() ? all[i] : answer{};
    }

    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex);
        return labels;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<answer> all;
    std::vector<std::string> labels;
};

// Runs `f` on the cache's thread and waits for it.
template <class F> void run_on(bat::download_cache& cache, F f) {
    std::promise<void> done;
    cache.thread->post([&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

// Holds the cache's thread until released, so that several requests are
// queued before any of them runs.
struct hold {
    struct gate {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
    };

    explicit hold(bat::download_cache& cache) {
        std::promise<void> holding;
        // The state outlives this object: the held thread may still be
        // looking at it after the release.
        cache.thread->post([g = state, &holding] {
            holding.set_value();
            std::unique_lock<std::mutex> lock(g->mutex);
            g->released.wait(lock, [&] { return g->open; });
        });
        holding.get_future().wait();
    }
    ~hold() { release(); }
    void release() {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->open = true;
        }
        state->released.notify_all();
    }
    std::shared_ptr<gate> state = std::make_shared<gate>();
};

// The open entry of `key` as the cache's thread sees it; use_count -1 when
// the item is not open.
inline int use_count(bat::download_cache& cache, const bat::item_path& key) {
    int n = -1;
    run_on(cache, [&] {
        if (auto* r = cache.index.find_open(key))
            n = r->use_count;
    });
    return n;
}

inline bool known(bat::download_cache& cache, const bat::item_path& key) {
    bool found = false;
    run_on(cache, [&] {
        bat::cache_index::record r(key);
        found = cache.index.db && cache.index.load_item(r);
    });
    return found;
}

// Fatal errors reported by the cache's thread, recorded instead of shown.
struct fatal_errors {
    fatal_errors() {
        bat::download_cache::set_fatal_error_reporter(
            [this](const std::string& caption, const std::string& text) {
                std::lock_guard<std::mutex> lock(mutex);
                reports.push_back(caption + ": " + text);
            });
    }
    ~fatal_errors() { bat::download_cache::set_fatal_error_reporter({}); }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<std::string> reports;
};

// A cache on a fresh scratch folder "<work>/cache".
struct cache_on_folder : ::testing::Test {
    void SetUp() override {
        work = test_fixtures::fresh_test_folder("quarlo_cache_");
        folder = work / "cache";
        fs::create_directories(folder);
    }
    void TearDown() override {
        cache.reset();
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }

    void start(std::shared_ptr<tb::ft::engine> engine = nullptr) {
        bat::download_cache::owner_callbacks owner;
        owner.on_failure = [this] { ++failures; };
        owner.on_not_authorized = [this] { ++refusals; };
        cache = bat::download_cache::create(owner, folder.string(), std::move(engine));
    }

    // Asks for `key` with a fresh cookie and waits for the answer.
    answers::answer get(const bat::item_path& key, bool use_cached = false) {
        answers a;
        cache->get(nullptr, key, a.callbacks(), tb::owner_token::next(), use_cached);
        EXPECT_TRUE(a.wait());
        return a.at(0);
    }

    // Names in the cache folder that are temporary files or folders.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("cache_", 0) == 0)
                out.push_back(e.path().filename().string());
        return out;
    }

    fs::path work;
    fs::path folder;
    std::shared_ptr<bat::download_cache> cache;
    std::atomic<int> failures{0};
    std::atomic<int> refusals{0};
    fatal_errors fatal;
};

// A ZIP archive entry to write.
struct entry {
    std::string name;
    std::string data;
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// Writes a ZIP archive holding `entries` (names stored exactly as given).
inline void make_zip(const fs::path& target, const std::vector<entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index =
            e.name.back() == '/' ? zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8)
                                 : zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (e.name.back() == '/')
            zip_source_free(source);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        if (e.name.back() != '/') {
            ASSERT_EQ(
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.method, 0),
                0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Bytes that do not compress, so that an entry takes many slices.
inline std::string noise(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// Sets a file's modification time `seconds` from now.
inline void touch_file(const fs::path& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

using test_fixtures::moved_clock;

} // namespace cache_test

// Waiting for the download cache's answers in the benchmarks.
#pragma once

#include "data/cache/download_cache.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace bench {

// One answer of the cache, awaited by one thread; reusable.
struct answer_latch {
    void open(const std::string& answered_path, bool with_path,
              bat::storage::status why = bat::storage::status::failed) {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ok = with_path;
        path = answered_path;
        failure = why;
        // Under the lock: the waiter may let the latch go once it sees it open.
        changed.notify_all();
    }
    // True and the path, or false when the cache could not provide the item.
    bool wait(std::string* out = nullptr) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return done; });
        done = false;
        if (out)
            *out = path;
        return ok;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ok = false;
    std::string path;
    bat::storage::status failure = bat::storage::status::failed; // when not ok
};

// Asks the cache for `key` (revalidating, not from the index alone); the
// answer opens the latch.
inline void ask(bat::download_cache& cache, const bat::item_path& key, answer_latch& l) {
    bat::storage::callbacks cbs;
    cbs.on_path = [&l](const std::string& path) { l.open(path, true); };
    cbs.on_status = [&l](bat::storage::status s) { l.open(std::string(), false, s); };
    cache.get(nullptr, key, cbs, tb::owner_token::next(), false);
}

// Unpacks the whole `book` through a download cache made on `cache_folder`
// and returns the folder of its entries; throws std::runtime_error naming
// the cache's reason when it refuses the book, which `failure` also gets.
inline std::string unpack_with_cache(const std::string& book,
                                     const std::filesystem::path& cache_folder,
                                     bat::storage::status* failure = nullptr) {
    auto cache = bat::download_cache::create({}, cache_folder.string(), nullptr);
    answer_latch l;
    ask(*cache, bat::item_path("", std::filesystem::absolute(book).string(), 0, 1), l);
    std::string folder;
    if (!l.wait(&folder)) {
        if (failure)
            *failure = l.failure;
        switch (l.failure) {
        case bat::storage::status::too_many_items:
            throw std::runtime_error("the cache refused the book: more entries than a book may "
                                     "hold (" +
                                     std::to_string(cache->limits.max_entries) + ")");
        case bat::storage::status::too_large:
            throw std::runtime_error("the cache refused the book: too large once unpacked");
        default:
            throw std::runtime_error("the cache could not unpack the book");
        }
    }
    return folder;
}

} // namespace bench

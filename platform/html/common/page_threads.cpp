/*
 * Keeps one count for the process under a lock, decided at the first question unless it was set
 * before.
 */
#include "platform/html/common/page_threads.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform::html {

namespace {

std::mutex lock_;
int threads_ = -1; // not decided yet

// Call with lock_ held.
int decided_locked_() {
    if (threads_ < 0) {
        const char* given = std::getenv("QUARLO_PAGE_THREADS");
        if (given && *given) {
            // atoi gives 0 for text that is no number.
            threads_ = std::max(0, std::atoi(given));
        } else {
            const int cores = static_cast<int>(std::thread::hardware_concurrency());
            // 4 cores give 3 and 8 give 5; an unknown count, reported as 0, gives -1 and is raised
            // to 0.
            threads_ = std::clamp(cores - 1, 0, 5);
        }
    }
    return threads_;
}

} // namespace

int page_threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return decided_locked_();
}

void set_page_threads(int threads) {
    std::lock_guard<std::mutex> hold(lock_);
    threads_ = std::max(0, threads);
}

} // namespace platform::html

#include "platform/html/common/work_times.h"

#include <array>
#include <atomic>
#include <chrono>

namespace platform::html {

namespace {

constexpr int kinds = static_cast<int>(work_kind::count_);
std::array<std::atomic<std::int64_t>, kinds> totals{};

// The timer running on this thread (-1: none) and since when it counts.
thread_local int running = -1;
thread_local std::int64_t since = 0;
thread_local bool ahead_thread = false;

std::int64_t now_ns_() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Books the time since `since` to the running timer and restarts the count.
void book_(std::int64_t now) {
    const int kind = ahead_thread ? static_cast<int>(work_kind::ahead) : running;
    if (running >= 0)
        totals[static_cast<std::size_t>(kind)].fetch_add(now - since, std::memory_order_relaxed);
    since = now;
}

} // namespace

work_timer::work_timer(work_kind kind) : outer_(running) {
    book_(now_ns_());
    running = static_cast<int>(kind);
}

work_timer::~work_timer() {
    book_(now_ns_());
    running = outer_;
}

void book_as_ahead() {
    ahead_thread = true;
}

std::int64_t work_time_ns(work_kind kind) {
    return totals[static_cast<std::size_t>(kind)].load(std::memory_order_relaxed);
}

void reset_work_times() {
    for (auto& t : totals)
        t.store(0, std::memory_order_relaxed);
}

} // namespace platform::html

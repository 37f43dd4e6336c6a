// The UI call queue: calls that other threads hand to the UI thread, and
// the record a caller waits on until its call has run there.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

// Calls waiting for the UI thread, oldest first. At most `capacity` wait;
// further calls are dropped.
struct tool_info {
    std::deque<std::function<void()>> calls;
    unsigned capacity = 1024;
    std::condition_variable not_empty;
    std::mutex lock;

    // Appends the call and wakes one waiter of not_empty; false (the call
    // dropped) when `capacity` calls wait already.
    [[nodiscard]] bool push(std::function<void()> call);
    // Waits until a call waits, then moves the oldest out.
    void pop(std::function<void()>& call);
    bool empty();
};

// How a UI call that failed is logged, whichever way it ran (queued, waited
// for, or in place): at ERROR under "pui". Null for an exception that is not
// a standard one.
void log_ui_call_failure(const std::exception* failure);

// One call whose caller waits for it; lives on the caller's stack.
struct block_action {
    explicit block_action(std::function<void()> call) : call(std::move(call)) {}

    std::function<void()> call;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;

    // Runs the call under the lock; whatever happens, sets done and wakes
    // the waiter. A standard exception from the call is logged and goes no
    // further; any other continues upward after done has been set.
    static void run(block_action& action);
    // Waits until done is set.
    static void wait(block_action& action);
    // The call will never run: lets the waiter go as if it had ended.
    static void release(block_action& action);
};

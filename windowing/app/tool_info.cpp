/*
 * Keeps calls in a bounded first-in, first-out queue and lets a caller wait until its call is
 * over. The queue has one lock and condition; a block_action has its own, with a done flag that
 * run and release set and wait watches.
 */
#include "windowing/app/tool_info.h"

#include "core/log/log.h"

bool tool_info::push(std::function<void()> call) {
    std::lock_guard<std::mutex> hold(lock);
    // A full queue refuses the call at once instead of blocking the poster.
    if (calls.size() >= capacity)
        return false;
    calls.push_back(std::move(call));
    not_empty.notify_one();
    return true;
}

void tool_info::pop(std::function<void()>& call) {
    std::unique_lock<std::mutex> hold(lock);
    // Blocks while the queue is empty.
    not_empty.wait(hold, [this] { return !calls.empty(); });
    call = std::move(calls.front());
    calls.pop_front();
}

bool tool_info::empty() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.empty();
}

void log_ui_call_failure(const std::exception* failure) {
    log_line line("pui");
    line << "tool_action::run_one"
         << ": " << (failure ? failure->what() : "unknown exception");
    line.flush_error();
}

namespace {

// Sets done and wakes the waiter when the lock holder leaves, also when
// the call throws.
struct finish_guard {
    block_action& action;
    ~finish_guard() {
        action.done = true;
        action.finished.notify_all();
    }
};

} // namespace

void block_action::run(block_action& action) {
    std::lock_guard<std::mutex> hold(action.lock);
    // Destroyed before hold, so done is set with the lock still held.
    finish_guard finish{action};
    try {
        if (!action.call)
            throw std::bad_function_call();
        action.call();
    } catch (const std::exception& failure) {
        // The caller only waits for the call to be over.
        log_ui_call_failure(&failure);
    }
}

void block_action::wait(block_action& action) {
    std::unique_lock<std::mutex> hold(action.lock);
    // The flag lets a wait that starts after run return at once.
    action.finished.wait(hold, [&action] { return action.done; });
}

// Frees the waiter without running the call.
void block_action::release(block_action& action) {
    std::lock_guard<std::mutex> hold(action.lock);
    action.done = true;
    action.finished.notify_all();
}

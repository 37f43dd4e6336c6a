#include "windowing/app/ui_call_queue.h"

#include "windowing/app/tool_info.h"

#include <exception>
#include <memory>
#include <mutex>

bool fatal_message_shown = false;

namespace {

// The tool window as post_ui_call sees it. Other threads read it while the
// UI thread may be tearing the window down, so it is only read and changed
// under this lock, and the lock is held for the whole hand-over (push and
// post) but never while a caller waits.
std::mutex target_lock;
ui_call_target current_target;
bool target_set = false;

// Queued in place of a waited call: runs it through its block action, and
// when it is destroyed without having run (dropped, or removed unrun) lets
// the waiter go. Copies of the queued function share one of these.
struct waited_call {
    explicit waited_call(block_action& action) : action(&action) {}
    ~waited_call() {
        if (!ran)
            block_action::release(*action);
    }
    void run() {
        ran = true;
        block_action::run(*action);
    }
    block_action* action;
    bool ran = false;
};

// A standard exception is logged as a queued call's is and goes no
// further; any other reaches the caller.
void run_in_place_(std::function<void()>& call) {
    try {
        if (!call)
            throw std::bad_function_call();
        call();
    } catch (const std::exception& failure) {
        log_ui_call_failure(&failure);
    }
}

} // namespace

void set_ui_call_target(const ui_call_target* target) {
    std::lock_guard<std::mutex> hold(target_lock);
    if (target) {
        current_target = *target;
        target_set = true;
    } else {
        current_target = ui_call_target{};
        target_set = false;
    }
}

void post_ui_call(bool wait, std::function<void()> call) {
    std::unique_lock<std::mutex> hold(target_lock);
    if (!target_set || !current_target.queue)
        return;
    if (!wait) {
        // Nobody waits for the call: a full queue drops it, as promised.
        static_cast<void>(current_target.queue->push(std::move(call)));
        current_target.post(ui_call_no_wait);
        return;
    }
    if (std::this_thread::get_id() == current_target.ui_thread) {
        hold.unlock();
        run_in_place_(call);
        return;
    }
    block_action action(std::move(call));
    {
        auto queued = std::make_shared<waited_call>(action);
        // When the queue is full the function (and with it the last
        // reference) dies here and releases the action at once, so the
        // outcome needs no reading.
        static_cast<void>(current_target.queue->push([queued] { queued->run(); }));
    }
    current_target.post(ui_call_waiting);
    hold.unlock();
    block_action::wait(action);
}

void run_one_ui_call(tool_info& queue) {
    if (queue.empty())
        return;
    std::function<void()> call;
    queue.pop(call);
    if (fatal_message_shown || !call)
        return;
    try {
        call();
    } catch (const std::exception& failure) {
        log_ui_call_failure(&failure);
    } catch (...) {
        log_ui_call_failure(nullptr);
    }
}

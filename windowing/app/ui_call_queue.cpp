#include "windowing/app/ui_call_queue.h"

#include "core/log/log.h"
#include "core/tasks/guarded.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

bool fatal_message_shown = false;

namespace {

// The tool window as post_ui_call sees it (none without a queue). Other
// threads read it while the UI thread may be tearing the window down, so
// its lock is held for the whole hand-over (push and post) but never while
// a caller waits.
tb::guarded<ui_call_target> current_target;

// The target's UI thread, apart from the target so that checking the thread
// never waits for a hand-over (or takes a lock its caller may hold).
std::atomic<std::thread::id> ui_thread_id{std::thread::id()};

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
    *current_target.lock() = target ? *target : ui_call_target{};
    ui_thread_id.store(target ? target->ui_thread : std::thread::id());
}

bool ui_calls_reachable() {
    return current_target.lock()->queue != nullptr;
}

void post_ui_call(bool wait, std::function<void()> call) {
    // Declared first: the caller waits for it after the hand-over's lock is
    // gone.
    std::optional<block_action> action;
    {
        const auto target = current_target.lock();
        if (!target->queue)
            return;
        if (!wait) {
            // Nobody waits for the call: a full queue drops it, as promised.
            static_cast<void>(target->queue->push(std::move(call)));
            target->post(ui_call_no_wait);
            return;
        }
        if (std::this_thread::get_id() != target->ui_thread) {
            action.emplace(std::move(call));
            {
                auto queued = std::make_shared<waited_call>(*action);
                // When the queue is full the function (and with it the last
                // reference) dies here and releases the action at once, so
                // the outcome needs no reading.
                static_cast<void>(target->queue->push([queued] { queued->run(); }));
            }
            target->post(ui_call_waiting);
        }
    }
    if (action)
        block_action::wait(*action);
    else
        run_in_place_(call); // waited for on the UI thread itself
}

bool on_ui_thread() {
    const std::thread::id ui = ui_thread_id.load();
    return ui == std::thread::id() || ui == std::this_thread::get_id();
}

#ifndef NDEBUG
void assert_ui_thread(const char* operation) {
    if (on_ui_thread())
        return;
    std::fprintf(stderr, "%s: not on the UI thread\n", operation);
    log_error_line(std::string(operation) + ": not on the UI thread", "pui");
    std::abort();
}
#endif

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

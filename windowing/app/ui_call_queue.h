// The one way for any thread to have work done on the UI thread: the call
// goes into the tool window's queue and a private message to the tool
// window makes the UI thread run it.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

struct tool_info;

// The private message that runs one queued call (WM_USER + 142); its first
// parameter says whether somebody waits for the call.
constexpr unsigned ui_call_message = 0x48E;
constexpr std::intptr_t ui_call_no_wait = -1;
constexpr std::intptr_t ui_call_waiting = -2;

// Hands `call` to the UI thread. Without a tool window (before it exists or
// once its tear-down has begun) the call is dropped and nothing waits.
// Not waiting: queues it and returns at once. Waiting, on the UI thread:
// runs it in place. Waiting, on another thread: returns once the call has
// run, or at once when it is known it never will (queue full, queue
// removed without running it). A standard exception from a waited call is
// logged as a queued call's is and goes no further.
void post_ui_call(bool wait, std::function<void()> call);

// True while a call handed to post_ui_call without waiting will be queued
// (the tool window exists and takes calls).
bool ui_calls_reachable();

// What post_ui_call needs of the tool window while it exists.
struct ui_call_target {
    tool_info* queue = nullptr;
    // Posts the private message with this first parameter to the tool
    // window; false when it could not be posted.
    std::function<bool(std::intptr_t first)> post;
    // The thread that made the tool window.
    std::thread::id ui_thread;
};

// Makes the tool window reachable (the target is copied), or unreachable
// with null. Clearing waits until no other thread is inside post_ui_call's
// hand-over, so the queue can be destroyed right after.
void set_ui_call_target(const ui_call_target* target);

// The tool window's part: runs the oldest queued call, if any, unless a
// fatal message has been shown; the call is destroyed afterwards in any
// case. An exception from the call is logged at ERROR and goes no further.
void run_one_ui_call(tool_info& queue);

// Set once the fatal message box has been shown; from then on queued calls
// are removed without being run. UI thread only.
extern bool fatal_message_shown;

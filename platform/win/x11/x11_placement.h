// Tells the window system's reports of where a window is apart: answers to
// our own move and size requests, which the desktop already knows, from moves
// and sizes that the window manager (or another client) made, which the
// desktop must learn. Answers can come late: while we drag a window, the
// report of one step arrives after the next step was asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "platform/win/win_types.h"

namespace platform::win::x11 {

class placement_tracker {
public:
    // We asked for the client area of window `w` to be at `r`.
    void requested(std::uintptr_t w, rect r);
    // The window system reports the client area at `actual`; the desktop has
    // it at `believed`. True when `actual` is news the desktop must learn:
    // not where the desktop has it, and not the late answer to one of our
    // own requests that a later request of ours already replaced.
    bool outside_change(std::uintptr_t w, rect actual, rect believed);
    void forget(std::uintptr_t w);

private:
    std::map<std::uintptr_t, std::deque<rect>> pending_;
    // Requests already answered: a report of the window's place read when a
    // late report came (a real event in the manager's frame says where the
    // window is by then) can answer a later request before the manager's own
    // answers to the earlier ones arrive.
    std::map<std::uintptr_t, std::deque<rect>> answered_;
};

} // namespace platform::win::x11

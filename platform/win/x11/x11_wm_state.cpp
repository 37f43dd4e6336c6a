#include "platform/win/x11/x11_wm_state.h"

namespace platform::win::x11 {

void wm_state_tracker::asked(std::uintptr_t w, wm_state state) {
    auto& e = windows_[w];
    if (e.seen == state)
        return; // already there: no change will be reported
    e.waiting = true;
    e.wanted = state;
}

wparam_t wm_state_tracker::changed(std::uintptr_t w, wm_state now, bool minimised) {
    auto& e = windows_[w];
    e.seen = now;
    if (e.waiting) {
        // Our own request answered, or a step on the way to it (minimised and
        // restored again before the manager caught up): nothing to tell.
        e.waiting = false;
        return 0;
    }
    if (now == wm_state::iconic && !minimised)
        return sc_minimize;
    if (now == wm_state::normal && minimised)
        return sc_restore;
    return 0;
}

void wm_state_tracker::forget(std::uintptr_t w) {
    windows_.erase(w);
}

} // namespace platform::win::x11

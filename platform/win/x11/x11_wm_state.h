// Minimise and restore under a window manager. The manager records a managed
// window's state in WM_STATE; a change we did not ask for (the title bar's
// minimise button, the taskbar's way back) reaches the window as the system
// command the desktop would send for it.
#pragma once

#include <cstdint>
#include <map>

#include "platform/win/win_types.h"

namespace platform::win::x11 {

// The states of WM_STATE.
enum class wm_state { withdrawn = 0, normal = 1, iconic = 3 };

class wm_state_tracker {
public:
    // We asked the manager to bring window `w` into `state`.
    void asked(std::uintptr_t w, wm_state state);
    // The manager set WM_STATE to `now`; `minimised` is what the desktop's
    // record says. Returns the system command to post (sc_minimize,
    // sc_restore), or 0.
    wparam_t changed(std::uintptr_t w, wm_state now, bool minimised);
    void forget(std::uintptr_t w);

private:
    struct entry {
        wm_state seen = wm_state::withdrawn;
        bool waiting = false; // for the state we asked for
        wm_state wanted = wm_state::withdrawn;
    };
    std::map<std::uintptr_t, entry> windows_;
};

} // namespace platform::win::x11

// What every part of the X11 back end shares: the connection, the screen and
// the atoms it speaks with the window manager and other clients. Included
// only by the back end's own sources.
#pragma once

#include <X11/Xlib.h>

namespace platform::win::x11 {

struct atoms {
    Atom wm_protocols, wm_delete_window, wm_take_focus, wm_state, wm_change_state;
    Atom net_wm_name, net_wm_pid, net_wm_window_type, net_active_window, net_wm_icon;
    Atom net_wm_state, state_skip_taskbar, state_skip_pager, net_workarea;
    Atom type_normal, type_dialog, type_dropdown_menu, type_tooltip;
    Atom utf8_string, motif_wm_hints;
    Atom clipboard, targets, clipboard_property, incr;
};

struct display {
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    atoms atom{};
};

// Interns every atom of `atoms` in one round trip.
atoms intern_atoms(Display* dpy);
// Whether a window manager runs on the screen (it owns WM_S<screen>).
bool window_manager_running(const display& d);
// Counts X errors instead of ending the process: windows of other clients
// (a frame, a focus window to give back) may go away at any time.
void install_error_counter();
int x_error_count();

} // namespace platform::win::x11

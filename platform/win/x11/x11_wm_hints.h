// What a top-level window tells the window manager about itself: who it
// belongs to (WM_CLASS, _NET_WM_PID, WM_CLIENT_MACHINE), how it takes the
// keyboard (WM_HINTS, WM_PROTOCOLS), what it is (_NET_WM_WINDOW_TYPE,
// WM_TRANSIENT_FOR), and where and how large it wants to be (WM_NORMAL_HINTS).
#pragma once

#include <cstdint>

#include "platform/win/desktop.h"
#include "platform/win/x11/x11_display.h"

namespace platform::win::x11 {

// Top-level windows are the window manager's: application windows, and the
// dialogs they own. Only the popups another window owns (menus, tooltips:
// short-lived, placed and stacked by us) are override-redirect.
inline bool managed(const window_record& r) {
    return !r.is_child() && !(r.owner && (r.style & ws_popup));
}

enum class window_role { normal, dialog, dropdown_menu, tooltip };
// Managed windows are normal, or dialogs when owned. Popups the mouse passes
// through are tooltips; other owned popups drop down from their owner.
window_role role_of(const window_record& r);

// Sets everything but the size hints; `owner` is the owner's X window or 0.
void describe_top_level(const display& d, Window w, const window_record& r, Window owner);

// WM_NORMAL_HINTS for a managed window whose client area is `client` (screen
// coordinates): the program's own position and size (USPosition, USSize),
// static gravity so that the window manager puts the client area itself at
// that position whatever frame it adds, and a fixed size unless the style
// has a sizing border.
struct size_hints {
    rect client;
    bool fixed = true;
    bool operator==(const size_hints& o) const { return client == o.client && fixed == o.fixed; }
};
size_hints size_hints_of(const window_record& r, rect client);
void set_size_hints(const display& d, Window w, const size_hints& h);

// WM_HINTS: takes input, and starts normal or iconic when next mapped.
void set_wm_hints(const display& d, Window w, bool iconic);

// _NET_WM_ICON from premultiplied BGRA pixels (rows top-down, no padding).
void set_icon(const display& d, Window w, int width, int height, const std::uint8_t* bgra);

} // namespace platform::win::x11

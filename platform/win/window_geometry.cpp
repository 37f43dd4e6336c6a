// Where windows are: position, size and z-order, window and client
// rectangles, conversion between client and screen coordinates, and the
// window under a point.
#include "platform/win/window_api.h"

#include <algorithm>

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

namespace {

// The window whose rectangle a call writes to `out`: without `out` the call
// fails as for a missing window.
window_record* find_for_rect_(hwnd window, const rect* out) {
    return find_or_fail_(out ? window : nullptr);
}

// Moves a point by the window's client origin on the screen: sign +1 turns
// client coordinates into screen ones, -1 screen ones into client ones.
bool shift_by_client_origin_(hwnd window, point* p, int sign) {
    auto* r = desktop::find(window);
    if (!r || !p)
        return false;
    rect c = desktop::screen_client_rect(*r);
    p->x += sign * c.left;
    p->y += sign * c.top;
    return true;
}

} // namespace

bool set_window_pos(hwnd window, hwnd insert_after, int x, int y, int width, int height,
                    unsigned flags) {
    auto* r = find_or_fail_(window);
    if (!r)
        return false;
    if (!(flags & swp_nozorder)) {
        if (insert_after == hwnd_topmost) {
            r->ex_style |= ws_ex_topmost;
            raise_(r);
        } else if (insert_after == hwnd_notopmost) {
            r->ex_style &= ~ws_ex_topmost;
            raise_(r);
        } else if (insert_after == hwnd_top) {
            raise_(r);
        } else if (insert_after == hwnd_bottom) {
            lower_(r);
        } else {
            place_below_(r, insert_after);
        }
    }
    rect rc = r->rc;
    if (!(flags & swp_nomove)) {
        rc.right = x + rc.width();
        rc.bottom = y + rc.height();
        rc.left = x;
        rc.top = y;
    }
    if (!(flags & swp_nosize)) {
        rc.right = rc.left + std::max(width, 0);
        rc.bottom = rc.top + std::max(height, 0);
    }
    if (flags & swp_framechanged) {
        current_backend().on_geometry(*r);
        invalidate_(r, true);
    }
    set_rect_(r, rc);
    if (!desktop::find(window))
        return true;
    if (flags & swp_showwindow)
        show_window(window, sw_showna);
    if (flags & swp_hidewindow)
        show_window(window, sw_hide);
    return true;
}

bool move_window(hwnd window, int x, int y, int width, int height, bool) {
    return set_window_pos(window, nullptr, x, y, width, height, swp_nozorder | swp_noactivate);
}

bool bring_window_to_top(hwnd window) {
    auto* r = find_or_fail_(window);
    if (!r)
        return false;
    raise_(r);
    return true;
}

bool get_window_rect(hwnd window, rect* out) {
    auto* r = find_for_rect_(window, out);
    if (!r)
        return false;
    *out = desktop::screen_window_rect(*r);
    return true;
}

bool get_client_rect(hwnd window, rect* out) {
    auto* r = find_for_rect_(window, out);
    if (!r)
        return false;
    rect c = desktop::screen_client_rect(*r);
    *out = rect{0, 0, c.width(), c.height()};
    return true;
}

bool client_to_screen(hwnd window, point* p) {
    return shift_by_client_origin_(window, p, 1);
}

bool screen_to_client(hwnd window, point* p) {
    return shift_by_client_origin_(window, p, -1);
}

hwnd window_from_point(point screen) {
    hwnd saved = st().capture;
    st().capture = nullptr;
    hwnd h = desktop::route_point(screen);
    st().capture = saved;
    return h;
}

std::vector<hwnd> top_level_windows() {
    return st().z;
}

} // namespace platform::win

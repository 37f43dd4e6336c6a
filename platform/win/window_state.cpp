// Relations between windows and their shown state: parent and owner,
// showing, hiding, minimising, maximising and restoring, enabling.
#include "platform/win/window_api.h"

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

hwnd get_parent(hwnd window) {
    auto* r = desktop::find(window);
    if (!r)
        return nullptr;
    return r->is_child() ? r->parent : r->owner;
}

hwnd get_window(hwnd window, unsigned relation) {
    auto* r = desktop::find(window);
    if (!r)
        return nullptr;
    if (relation == gw_owner)
        return r->is_child() ? nullptr : r->owner;
    if (relation == gw_child)
        return r->children.empty() ? nullptr : r->children.front();
    return nullptr;
}

hwnd get_desktop_window() {
    return nullptr;
}

bool show_window(hwnd window, int command) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    bool was = r->visible;
    auto make_visible = [&] {
        if (!r->visible) {
            call_proc(r, wm_showwindow, 1, 0);
            r = desktop::find(window);
            if (!r)
                return;
            r->visible = true;
            invalidate_(r, true);
        }
    };
    // Leaves the minimised state for maximised or normal, at rectangle rc.
    auto place = [&](bool maximised, rect rc, wparam_t size_kind) {
        r->minimised = false;
        r->maximised = maximised;
        r->rc = rc;
        current_backend().on_visibility(*r);
        current_backend().on_geometry(*r);
        invalidate_(r, true);
        send_size_move_(r, size_kind);
    };
    switch (command) {
    case sw_hide:
        if (r->visible) {
            call_proc(r, wm_showwindow, 0, 0);
            r = desktop::find(window);
            if (!r)
                return was;
            r->visible = false;
        }
        break;
    case sw_showminimized:
    case sw_minimize:
    case sw_showminnoactive:
        make_visible();
        if (!r)
            return was;
        if (!r->minimised) {
            r->minimised = true;
            current_backend().on_visibility(*r);
            call_proc(r, wm_size, size_minimized, 0);
            return was;
        }
        break;
    case sw_maximize:
        make_visible();
        if (!r)
            return was;
        if (!r->maximised || r->minimised) {
            size scr = current_backend().screen_size();
            place(true, rect{0, 0, scr.cx, scr.cy}, size_maximized);
            return was;
        }
        break;
    case sw_restore:
    case sw_shownormal:
        make_visible();
        if (!r)
            return was;
        if (r->minimised || r->maximised) {
            place(false, r->normal_rc, size_restored);
            return was;
        }
        break;
    default: // sw_show, sw_showna, sw_shownoactivate
        make_visible();
        break;
    }
    if (r)
        current_backend().on_visibility(*r);
    return was;
}

bool is_window_visible(hwnd window) {
    auto* r = desktop::find(window);
    while (r) {
        if (!r->visible)
            return false;
        r = r->is_child() ? desktop::find(r->parent) : nullptr;
    }
    return window && desktop::find(window);
}

bool is_iconic(hwnd window) {
    auto* r = desktop::find(window);
    return r && r->minimised;
}

bool is_zoomed(hwnd window) {
    auto* r = desktop::find(window);
    return r && r->maximised;
}

bool enable_window(hwnd window, bool enable) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    bool was_disabled = !r->enabled;
    if (r->enabled != enable) {
        r->enabled = enable;
        call_proc(r, wm_enable, enable ? 1 : 0, 0);
    }
    return was_disabled;
}

bool is_window_enabled(hwnd window) {
    auto* r = desktop::find(window);
    return r && r->enabled;
}

} // namespace platform::win

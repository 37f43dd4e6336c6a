// Relations between windows and their shown state: parent and owner,
// showing, hiding, minimising, maximising and restoring, enabling.
#include "platform/win/window_api.h"

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

// One call answers for both relations: a child gives its parent, any other window its owner, which
// may be null.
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

namespace {

// A minimised window takes the windows it owns off the screen with it.
void hide_owned_(hwnd owner) {
    for (hwnd o : owned_by(owner)) {
        auto* r = desktop::find(o);
        // A window that is hidden already gets no mark here, so show_owned_ does not bring up one
        // the program hid itself.
        if (!r || !r->visible)
            continue;
        call_proc(r, wm_showwindow, 0, sw_parentclosing);
        // The handler may have destroyed the window, so it is looked up again before it is written
        // to.
        r = desktop::find(o);
        if (!r)
            continue;
        r->visible = false;
        r->hidden_with_owner = true;
        current_backend().on_visibility(*r);
    }
}

// Restored, it brings them back, from the bottom up.
void show_owned_(hwnd owner) {
    std::vector<hwnd> owned = owned_by(owner);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        auto* r = desktop::find(*it);
        if (!r || !r->hidden_with_owner)
            continue;
        // Cleared before the message, so that a nested restore of the owner does not show this
        // window twice.
        r->hidden_with_owner = false;
        call_proc(r, wm_showwindow, 1, sw_parentopening);
        r = desktop::find(*it);
        if (!r)
            continue;
        r->visible = true;
        current_backend().on_visibility(*r);
    }
}

} // namespace

// Returns whether the window was visible before, not whether the call worked. Both lambdas share r
// and look it up again after sending messages; it is null once a handler has destroyed the window,
// hence the tests after them.
bool show_window(hwnd window, int command) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    bool was = r->visible;
    // Shown or hidden by the program itself: the owner's restore leaves it so.
    r->hidden_with_owner = false;
    auto make_visible = [&] {
        // The handler of wm_showwindow still finds the window hidden, since the field changes
        // after it. The backend is not told here but by each command, once the final state is set.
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
        // Read before the flag is cleared: the owned windows were hidden only if this one was
        // minimised.
        const bool was_minimised = r->minimised;
        r->minimised = false;
        r->maximised = maximised;
        // normal_rc is left alone, which is what makes a way back: a window at (100, 100, 500,
        // 400) maximised on a 1920 by 1080 screen gets (0, 0, 1920, 1080), and sw_restore takes
        // the first rectangle from normal_rc again.
        r->rc = rc;
        current_backend().on_visibility(*r);
        current_backend().on_geometry(*r);
        invalidate_(r, true);
        send_size_move_(r, size_kind);
        if (was_minimised)
            show_owned_(window);
        r = desktop::find(window);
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
            hide_owned_(window);
            // Handlers of the owned windows may have destroyed this one, so r is not used after
            // hide_owned_.
            if (auto* now = desktop::find(window))
                call_proc(now, wm_size, size_minimized, 0);
            return was;
        }
        break;
    case sw_maximize:
        make_visible();
        if (!r)
            return was;
        // Minimising leaves the maximised flag set, so a window with both flags still has to be
        // placed again.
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
    // Reached when no size state changed; r is null if a handler destroyed the window on the way.
    if (r)
        current_backend().on_visibility(*r);
    return was;
}

// Each window up the chain of parents must be visible too. Owners do not count, and a minimised
// window is still visible in this sense.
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

// Returns whether the window was disabled before, so enabling a disabled one gives true. wm_enable
// goes out only on a change, after the field is set, so its handler sees the new state.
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

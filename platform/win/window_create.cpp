// Creating and destroying windows: the creation messages in their order,
// default positions and sizes, and owned windows going with their owner.
#include "platform/win/window_api.h"

#include <algorithm>

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

// Builds the record, enters it in the window table and the stacking order, tells the back end, and
// only then runs the window procedure through the creation messages. The procedure can therefore
// already use the handle, and can also refuse the window or destroy it, in which case the result
// is null.
hwnd create_window_ex(std::uint32_t ex_style, const char* class_name, const char* title,
                      std::uint32_t style, int x, int y, int width, int height, hwnd parent,
                      hmenu menu, hinstance instance, void* param) {
    auto& s = st();
    auto cit = class_name ? s.classes.find(class_name) : s.classes.end();
    if (cit == s.classes.end()) {
        set_last_error(error_cannot_find_wnd_class);
        return nullptr;
    }
    window_record* parent_rec = parent ? find_or_fail_(parent) : nullptr;
    if (parent && !parent_rec)
        return nullptr;
    // A child needs a parent to sit in; for other windows the parent argument is optional and
    // names the owner.
    if ((style & ws_child) && !parent_rec) {
        set_last_error(error_invalid_parameter);
        return nullptr;
    }
    current_backend(); // the back end exists before the first window

    auto rec = std::make_unique<window_record>();
    rec->handle = reinterpret_cast<hwnd>(new_handle_value());
    rec->cls = cit->second;
    rec->ex_style = ex_style;
    rec->proc = cit->second->wc.proc;
    rec->title = title ? title : "";
    rec->thread = std::this_thread::get_id();
    if (style & ws_child) {
        rec->parent = parent;
        if (menu) {
            rec->menu = nullptr; // a child's "menu" is its control id; unused here
        }
    } else {
        rec->menu = menu;
        if (parent_rec)
            rec->owner = top_level_of(parent_rec)->handle;
        // Overlapped top-level windows always get a caption.
        if (!(style & ws_popup))
            style |= ws_caption | ws_clipsiblings;
    }
    // The show, minimize and maximize bits are kept out of the record because the window starts
    // hidden and in its normal state. The local `style` still has them for the create_struct and
    // for the show step at the end.
    rec->style = style & ~ws_visible & ~ws_minimize & ~ws_maximize;
    rec->enabled = !(style & ws_disabled);

    size scr = current_backend().screen_size();
    bool overlapped = !(style & (ws_popup | ws_child));
    if (x == cw_usedefault) {
        if (overlapped) {
            // Successive default positions run 0, 26, 52 up to 182 on both axes, then start again
            // at 0. A default x also replaces whatever y was passed.
            int step = 26 * (s.default_cascade++ % 8);
            x = step;
            y = step;
        } else {
            x = 0;
            y = 0;
        }
    }
    // A default width replaces the height as well: on a 1920 by 1080 screen an overlapped window
    // becomes 1440 by 810.
    if (width == cw_usedefault) {
        if (overlapped) {
            width = scr.cx * 3 / 4;
            height = scr.cy * 3 / 4;
        } else {
            width = 0;
            height = 0;
        }
    }
    rec->rc = rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    rec->normal_rc = rec->rc;
    hwnd h = rec->handle;
    window_record* r = rec.get();
    {
        // The lock covers only the insertion and is released before any window procedure or
        // back-end call runs.
        std::lock_guard<std::mutex> lock(s.m);
        s.windows[h] = std::move(rec);
    }
    if (r->is_child())
        parent_rec->children.insert(parent_rec->children.begin(), h);
    else
        s.z.insert(s.z.begin(), h);
    if (!r->is_child()) {
        // Keep it in its band: below topmost windows unless topmost itself.
        raise_(r);
    }
    current_backend().on_create(*r);

    // This lives on the stack, so the pointer passed in lparam is good only while the creation
    // messages are being handled.
    create_struct cs;
    cs.create_params = param;
    cs.instance = instance;
    cs.menu = menu;
    cs.parent = parent;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.style = style;
    cs.name = title;
    cs.class_name = class_name;
    cs.ex_style = ex_style;
    auto lp = reinterpret_cast<lparam_t>(&cs);
    // Sent ahead of wm_nccreate and with a zero lparam, so a procedure must cope with there being
    // no structure behind it and with not having seen its create parameters yet.
    if (!r->is_child())
        call_proc(r, wm_getminmaxinfo, 0, 0);
    // The procedure may have destroyed the window, leaving `r` dangling. The check goes by handle
    // and is repeated after each step that runs window code, before `r` is used again.
    if (!desktop::find(h))
        return nullptr;
    if (call_proc(r, wm_nccreate, 0, lp) == 0) {
        // A window refused at this stage never got wm_create, so only the final teardown step
        // runs, not the whole of destroy_window. The error is set last so that handlers run by the
        // teardown cannot replace it.
        send_ncdestroy_(h);
        set_last_error(error_invalid_parameter);
        return nullptr;
    }
    if (!desktop::find(h))
        return nullptr;
    if (call_proc(r, wm_create, 0, lp) == -1) {
        destroy_window(h);
        set_last_error(error_invalid_parameter);
        return nullptr;
    }
    if (!desktop::find(h))
        return nullptr;
    send_size_move_(r, size_restored);
    if (!desktop::find(h))
        return nullptr;
    if (style & ws_visible)
        show_window(h, (style & ws_minimize) ? sw_showminimized : sw_show);
    return h;
}

// Takes down owned windows first, then hides this one, gives up its capture and sends the
// destruction messages.
bool destroy_window(hwnd window) {
    auto* r = find_or_fail_(window);
    if (!r)
        return false;
    // A handler that destroys the window again while it is going down gets success and starts no
    // second teardown.
    if (r->destroying)
        return true;
    r->destroying = true;
    // Owned windows go first.
    for (hwnd o : owned_by(window))
        if (auto* orec = desktop::find(o); orec && orec->owner == window)
            destroy_window(o);
    // Destroying the owned windows ran their procedures, which may have removed this window too,
    // so the record is looked up afresh.
    r = desktop::find(window);
    if (!r)
        return true;
    if (r->visible) {
        r->visible = false;
        current_backend().on_visibility(*r);
    }
    if (st().capture == window)
        release_capture_of_(window);
    send_destroy_(window);
    send_ncdestroy_(window);
    return true;
}

bool is_window(hwnd window) {
    return window && desktop::find(window) != nullptr;
}

} // namespace platform::win

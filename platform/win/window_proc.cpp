// The default window procedure and what it answers for (title, icons,
// background, system commands, the cursor), window longs and properties.
#include "platform/win/window_api.h"

#include <algorithm>
#include <cstring>

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

// Answers the messages a window's own procedure leaves alone; an unknown one gets 0. Cases that
// close, show or send to a window return at once, because handlers run there may destroy it and
// leave r pointing at nothing.
lresult_t def_window_proc(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) {
    auto* r = desktop::find(window);
    if (!r)
        return 0;
    switch (message) {
    case wm_nccreate:
        return 1;
    case wm_nchittest: {
        point p{get_x_lparam(lparam), get_y_lparam(lparam)};
        rect w = desktop::screen_window_rect(*r);
        if (!w.contains(p))
            return ht_nowhere;
        if (desktop::screen_client_rect(*r).contains(p))
            return ht_client;
        rect in = frame_insets(r->style, r->ex_style);
        // The strip above in.left is border, the rest of the top inset is caption. With the
        // window's top at 100 and insets of left 4 and top 27, y from 104 to 126 is caption and
        // 100 to 103 is border. Each bit of ws_caption must be set.
        if ((r->style & ws_caption) == ws_caption && p.y < w.top + in.top && p.y >= w.top + in.left)
            return ht_caption;
        return ht_border;
    }
    case wm_settext:
        r->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
        current_backend().on_title(*r);
        return 1;
    case wm_gettextlength:
        return static_cast<lresult_t>(r->title.size());
    case wm_gettext: {
        // The size counts the terminating zero, so 0 leaves no room even for that, and wparam - 1
        // below would wrap round. A size of 5 with the title "Window" copies 4 bytes, puts the
        // zero at index 4 and returns 4.
        if (wparam == 0 || !lparam)
            return 0;
        auto n = std::min<std::size_t>(wparam - 1, r->title.size());
        std::memcpy(reinterpret_cast<char*>(lparam), r->title.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
        return static_cast<lresult_t>(n);
    }
    case wm_seticon: {
        // Any kind other than icon_big means the small icon. The one replaced goes back to the
        // sender; nothing is freed here.
        hicon& slot = wparam == icon_big ? r->icon_big : r->icon_small;
        hicon old = slot;
        slot = reinterpret_cast<hicon>(lparam);
        current_backend().on_icon(*r);
        return reinterpret_cast<lresult_t>(old);
    }
    case wm_geticon:
        return reinterpret_cast<lresult_t>(wparam == icon_big ? r->icon_big : r->icon_small);
    case wm_erasebkgnd:
        // Nothing is drawn here. The 1 tells begin_paint that the background is dealt with, so
        // ps.erase becomes false; without a class background the 0 makes it true.
        if (r->cls && r->cls->wc.background) {
            ++r->erase_count;
            return 1;
        }
        return 0;
    // An empty paint cycle: it clears the invalid mark, without which update_window would send
    // wm_paint again at each call.
    case wm_paint: {
        paint_struct ps;
        begin_paint(window, &ps);
        end_paint(window, &ps);
        return 0;
    }
    case wm_close:
        destroy_window(window);
        return 0;
    case wm_syscommand:
        // The low four bits are not part of the command: 0x1234 is compared as 0x1230.
        switch (wparam & 0xFFF0) {
        case sc_close:
            // Sent as a message and not destroyed directly, so that the window's own procedure can
            // handle wm_close first.
            return send_message(window, wm_close, 0, 0);
        case sc_minimize:
            show_window(window, sw_minimize);
            return 0;
        case sc_maximize:
            show_window(window, sw_maximize);
            return 0;
        case sc_restore:
            show_window(window, sw_restore);
            return 0;
        default:
            return 0;
        }
    case wm_setcursor:
        // The low word of lparam is the hit-test result: the class cursor applies to the client
        // area alone.
        if (loword(static_cast<std::uintptr_t>(lparam)) == ht_client && r->cls &&
            r->cls->wc.cursor) {
            set_cursor(r->cls->wc.cursor);
            return 1;
        }
        return 0;
    case wm_mousewheel:
        // Climbs one parent at a time until a procedure handles the wheel; a window that is not a
        // child ends it with 0.
        if (r->is_child())
            return send_message(r->parent, message, wparam, lparam);
        return 0;
    default:
        return 0;
    }
}

lresult_t call_window_proc(wndproc proc, hwnd window, unsigned message, wparam_t wparam,
                           lparam_t lparam) {
    if (!proc)
        return def_window_proc(window, message, wparam, lparam);
    return proc(window, message, wparam, lparam);
}

std::intptr_t get_window_long(hwnd window, int index) {
    auto* r = find_or_fail_(window);
    if (!r)
        return 0;
    switch (index) {
    case gwl_style:
        // Visible, minimised, maximised and disabled are kept as fields of the record, so the
        // style is put together from them at each read.
        return static_cast<std::intptr_t>(
            r->style | (r->visible ? ws_visible : 0) | (r->minimised ? ws_minimize : 0) |
            (r->maximised ? ws_maximize : 0) | (r->enabled ? 0 : ws_disabled));
    case gwl_exstyle:
        return static_cast<std::intptr_t>(r->ex_style);
    case gwlp_wndproc:
        return reinterpret_cast<std::intptr_t>(r->proc);
    case gwlp_userdata:
        return r->user_data;
    default:
        set_last_error(error_invalid_parameter);
        return 0;
    }
}

std::intptr_t set_window_long(hwnd window, int index, std::intptr_t value) {
    auto* r = find_or_fail_(window);
    if (!r)
        return 0;
    // Read through get_window_long, so that an old style comes with its state bits, and an unknown
    // index sets the last error there and gives 0.
    std::intptr_t old = get_window_long(window, index);
    switch (index) {
    case gwl_style:
        // Visibility and state bits are kept by their own calls.
        r->style = static_cast<std::uint32_t>(value) & ~ws_visible & ~ws_minimize & ~ws_maximize;
        current_backend().on_geometry(*r);
        break;
    case gwl_exstyle:
        r->ex_style = static_cast<std::uint32_t>(value);
        current_backend().on_geometry(*r);
        break;
    case gwlp_wndproc:
        r->proc = reinterpret_cast<wndproc>(value);
        break;
    case gwlp_userdata:
        r->user_data = value;
        break;
    default:
        break;
    }
    return old;
}

// Keeps the bare pointer, replacing an earlier one of that name without freeing it. A stored null
// looks to get_prop like a missing name.
bool set_prop(hwnd window, const char* name, void* value) {
    auto* r = desktop::find(window);
    if (!r || !name)
        return false;
    r->props[name] = value;
    return true;
}

void* get_prop(hwnd window, const char* name) {
    auto* r = desktop::find(window);
    if (!r || !name)
        return nullptr;
    auto it = r->props.find(name);
    return it == r->props.end() ? nullptr : it->second;
}

void* remove_prop(hwnd window, const char* name) {
    auto* r = desktop::find(window);
    if (!r || !name)
        return nullptr;
    auto it = r->props.find(name);
    if (it == r->props.end())
        return nullptr;
    void* v = it->second;
    r->props.erase(it);
    return v;
}

// Goes through wm_settext so that the window's procedure sees the change; the title itself is
// written by def_window_proc. Passed as a C string, the text ends at its first zero byte.
bool set_window_text(hwnd window, const std::string& text) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    return send_message(window, wm_settext, 0, reinterpret_cast<lparam_t>(text.c_str())) != 0;
}

// Reads the record directly: a procedure that answers wm_gettext itself is not asked.
std::string get_window_text(hwnd window) {
    auto* r = desktop::find(window);
    return r ? r->title : std::string();
}

} // namespace platform::win

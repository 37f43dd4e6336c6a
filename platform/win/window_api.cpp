// The window functions of the stand-in: classes, creation and destruction,
// the default procedure, styles, properties, visibility, geometry, z-order,
// layered content, painting, capture, menus, message boxes and metrics.
#include "platform/win/window_api.h"

#include <algorithm>
#include <cstring>

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

namespace {
thread_local unsigned last_error = 0;
} // namespace

// ====================================================================== errors
unsigned get_last_error() {
    return last_error;
}
void set_last_error(unsigned code) {
    last_error = code;
}

// ====================================================================== classes
hinstance get_module_handle() {
    return reinterpret_cast<hinstance>(0x400000);
}

atom_t register_class(const window_class& wc) {
    if (!wc.class_name || !*wc.class_name) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    auto& c = st().classes;
    if (c.count(wc.class_name)) {
        set_last_error(error_class_already_exists);
        return 0;
    }
    auto rec = std::make_shared<class_record>();
    rec->wc = wc;
    rec->name = wc.class_name;
    rec->wc.class_name = nullptr;
    rec->wc.menu_name = nullptr;
    c[rec->name] = rec;
    return static_cast<atom_t>(0xC000 + c.size());
}

bool unregister_class(const char* name) {
    return st().classes.erase(name) > 0;
}

hcursor load_cursor(std::uintptr_t id) {
    auto& c = st().cursors;
    for (auto& [h, v] : c)
        if (v == id)
            return h;
    auto h = reinterpret_cast<hcursor>(new_handle_value());
    c[h] = id;
    return h;
}

std::uintptr_t cursor_id(hcursor cursor) {
    auto it = st().cursors.find(cursor);
    return it == st().cursors.end() ? 0 : it->second;
}

hcursor set_cursor(hcursor cursor) {
    hcursor old = st().cursor;
    if (old != cursor) {
        st().cursor = cursor;
        current_backend().on_cursor(cursor);
    }
    return old;
}

hcursor get_cursor() {
    return st().cursor;
}

hicon load_icon(std::uintptr_t resource_id) {
    auto h = reinterpret_cast<hicon>(new_handle_value());
    st().icons[h] = resource_id;
    return h;
}

bool destroy_icon(hicon icon) {
    return st().icons.erase(icon) > 0;
}

std::uintptr_t icon_resource_id(hicon icon) {
    auto it = st().icons.find(icon);
    return it == st().icons.end() ? 0 : it->second;
}

// ====================================================================== windows
hwnd create_window_ex(std::uint32_t ex_style, const char* class_name, const char* title,
                      std::uint32_t style, int x, int y, int width, int height, hwnd parent,
                      hmenu menu, hinstance instance, void* param) {
    auto& s = st();
    auto cit = class_name ? s.classes.find(class_name) : s.classes.end();
    if (cit == s.classes.end()) {
        set_last_error(error_cannot_find_wnd_class);
        return nullptr;
    }
    window_record* parent_rec = parent ? desktop::find(parent) : nullptr;
    if (parent && !parent_rec) {
        set_last_error(error_invalid_window_handle);
        return nullptr;
    }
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
    rec->style = style & ~ws_visible & ~ws_minimize & ~ws_maximize;
    rec->enabled = !(style & ws_disabled);

    size scr = current_backend().screen_size();
    bool overlapped = !(style & (ws_popup | ws_child));
    if (x == cw_usedefault) {
        if (overlapped) {
            int step = 26 * (s.default_cascade++ % 8);
            x = step;
            y = step;
        } else {
            x = 0;
            y = 0;
        }
    }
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
    if (!r->is_child())
        call_proc(r, wm_getminmaxinfo, 0, 0);
    if (!desktop::find(h))
        return nullptr;
    if (call_proc(r, wm_nccreate, 0, lp) == 0) {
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

bool destroy_window(hwnd window) {
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
    if (r->destroying)
        return true;
    r->destroying = true;
    // Owned windows go first.
    for (hwnd o : owned_by(window))
        if (auto* orec = desktop::find(o); orec && orec->owner == window)
            destroy_window(o);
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
        if (wparam == 0 || !lparam)
            return 0;
        auto n = std::min<std::size_t>(wparam - 1, r->title.size());
        std::memcpy(reinterpret_cast<char*>(lparam), r->title.data(), n);
        reinterpret_cast<char*>(lparam)[n] = 0;
        return static_cast<lresult_t>(n);
    }
    case wm_seticon: {
        hicon& slot = wparam == icon_big ? r->icon_big : r->icon_small;
        hicon old = slot;
        slot = reinterpret_cast<hicon>(lparam);
        return reinterpret_cast<lresult_t>(old);
    }
    case wm_geticon:
        return reinterpret_cast<lresult_t>(wparam == icon_big ? r->icon_big : r->icon_small);
    case wm_erasebkgnd:
        if (r->cls && r->cls->wc.background) {
            ++r->erase_count;
            return 1;
        }
        return 0;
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
        switch (wparam & 0xFFF0) {
        case sc_close:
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
        if (loword(static_cast<std::uintptr_t>(lparam)) == ht_client && r->cls &&
            r->cls->wc.cursor) {
            set_cursor(r->cls->wc.cursor);
            return 1;
        }
        return 0;
    case wm_mousewheel:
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
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
    switch (index) {
    case gwl_style:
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
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return 0;
    }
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
            r->minimised = false;
            r->maximised = true;
            size scr = current_backend().screen_size();
            r->rc = rect{0, 0, scr.cx, scr.cy};
            current_backend().on_visibility(*r);
            current_backend().on_geometry(*r);
            invalidate_(r, true);
            send_size_move_(r, size_maximized);
            return was;
        }
        break;
    case sw_restore:
    case sw_shownormal:
        make_visible();
        if (!r)
            return was;
        if (r->minimised || r->maximised) {
            r->minimised = false;
            r->maximised = false;
            r->rc = r->normal_rc;
            current_backend().on_visibility(*r);
            current_backend().on_geometry(*r);
            invalidate_(r, true);
            send_size_move_(r, size_restored);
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

bool set_window_pos(hwnd window, hwnd insert_after, int x, int y, int width, int height,
                    unsigned flags) {
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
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
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
    raise_(r);
    return true;
}

bool get_window_rect(hwnd window, rect* out) {
    auto* r = desktop::find(window);
    if (!r || !out) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
    *out = desktop::screen_window_rect(*r);
    return true;
}

bool get_client_rect(hwnd window, rect* out) {
    auto* r = desktop::find(window);
    if (!r || !out) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
    rect c = desktop::screen_client_rect(*r);
    *out = rect{0, 0, c.width(), c.height()};
    return true;
}

bool client_to_screen(hwnd window, point* p) {
    auto* r = desktop::find(window);
    if (!r || !p)
        return false;
    rect c = desktop::screen_client_rect(*r);
    p->x += c.left;
    p->y += c.top;
    return true;
}

bool screen_to_client(hwnd window, point* p) {
    auto* r = desktop::find(window);
    if (!r || !p)
        return false;
    rect c = desktop::screen_client_rect(*r);
    p->x -= c.left;
    p->y -= c.top;
    return true;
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

bool set_window_text(hwnd window, const std::string& text) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    return send_message(window, wm_settext, 0, reinterpret_cast<lparam_t>(text.c_str())) != 0;
}

std::string get_window_text(hwnd window) {
    auto* r = desktop::find(window);
    return r ? r->title : std::string();
}

hwnd set_focus(hwnd window) {
    hwnd old = st().focus;
    if (window && !desktop::find(window))
        return nullptr;
    if (old == window)
        return old;
    st().focus = window;
    current_backend().on_focus(desktop::find(window));
    if (auto* o = desktop::find(old))
        call_proc(o, wm_killfocus, reinterpret_cast<wparam_t>(window), 0);
    if (auto* n = desktop::find(window))
        call_proc(n, wm_setfocus, reinterpret_cast<wparam_t>(old), 0);
    return old;
}

hwnd get_focus() {
    return st().focus;
}

bool update_layered_window(hwnd window, hdc, const point* dest, const size* sz,
                           const pixel_view* source, const point* source_point, std::uint32_t,
                           const blend_function* blend, unsigned flags) {
    auto* r = desktop::find(window);
    if (!r) {
        set_last_error(error_invalid_window_handle);
        return false;
    }
    if (!r->is_layered()) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    size new_size{r->rc.width(), r->rc.height()};
    if (sz)
        new_size = *sz;
    if (new_size.cx <= 0 || new_size.cy <= 0) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    if (source) {
        point sp = source_point ? *source_point : point{};
        if (!source->pixels || sp.x < 0 || sp.y < 0 || sp.x + new_size.cx > source->width ||
            sp.y + new_size.cy > source->height || source->stride < source->width * 4) {
            set_last_error(error_invalid_parameter);
            return false;
        }
        r->content_w = new_size.cx;
        r->content_h = new_size.cy;
        r->pixels.assign(static_cast<std::size_t>(new_size.cx) * new_size.cy * 4, 0);
        for (int yy = 0; yy < new_size.cy; ++yy) {
            const std::uint8_t* src =
                source->pixels + static_cast<std::size_t>(sp.y + yy) * source->stride + sp.x * 4;
            std::memcpy(&r->pixels[static_cast<std::size_t>(yy) * new_size.cx * 4], src,
                        static_cast<std::size_t>(new_size.cx) * 4);
        }
        if (flags & ulw_opaque)
            for (std::size_t i = 3; i < r->pixels.size(); i += 4)
                r->pixels[i] = 255;
        r->has_content = true;
    } else if (!r->has_content) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    r->constant_alpha = (blend && (flags & ulw_alpha)) ? blend->source_constant_alpha : 255;
    rect rc = r->rc;
    if (dest)
        rc = rect{dest->x, dest->y, dest->x + new_size.cx, dest->y + new_size.cy};
    else
        rc = rect{rc.left, rc.top, rc.left + new_size.cx, rc.top + new_size.cy};
    if (!(rc == r->rc)) {
        r->rc = rc;
        r->normal_rc = rc;
        current_backend().on_geometry(*r);
    }
    current_backend().on_content(*r);
    return true;
}

// ====================================================================== painting
bool invalidate_rect(hwnd window, const rect*, bool erase) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    invalidate_(r, erase);
    return true;
}

bool validate_rect(hwnd window, const rect*) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    r->invalid = false;
    r->erase_pending = false;
    return true;
}

bool get_update_rect(hwnd window, rect* out, bool erase) {
    auto* r = desktop::find(window);
    if (!r || !r->invalid) {
        if (out)
            *out = rect{};
        return false;
    }
    if (out)
        *out = r->invalid_rc;
    if (erase && r->erase_pending) {
        r->erase_pending = false;
        call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(window), 0);
    }
    return true;
}

hdc begin_paint(hwnd window, paint_struct* ps) {
    auto* r = desktop::find(window);
    if (!r || !ps)
        return nullptr;
    ps->dc = reinterpret_cast<hdc>(window);
    ps->paint = r->invalid ? r->invalid_rc : rect{};
    ps->erase = false;
    if (r->erase_pending) {
        r->erase_pending = false;
        ps->erase = call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(ps->dc), 0) == 0;
        r = desktop::find(window);
        if (!r)
            return nullptr;
    }
    r->invalid = false;
    return ps->dc;
}

bool end_paint(hwnd window, const paint_struct*) {
    return desktop::find(window) != nullptr;
}

bool update_window(hwnd window) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    if (r->invalid && desktop::shown_on_screen(*r))
        call_proc(r, wm_paint, 0, 0);
    return true;
}

// ====================================================================== capture
hwnd set_capture(hwnd window) {
    hwnd old = st().capture;
    if (!desktop::find(window))
        return old;
    if (old == window)
        return old;
    st().capture = window;
    current_backend().on_capture(desktop::find(window));
    if (auto* o = desktop::find(old))
        call_proc(o, wm_capturechanged, 0, reinterpret_cast<lparam_t>(window));
    return old;
}

bool release_capture() {
    if (st().capture)
        release_capture_of_(st().capture);
    return true;
}

hwnd get_capture() {
    return desktop::find(st().capture) ? st().capture : nullptr;
}

bool get_cursor_pos(point* out) {
    if (!out)
        return false;
    return current_backend().cursor_pos(out);
}

// ====================================================================== desktop
int message_box(hwnd owner, const std::string& text, const std::string& caption, unsigned flags) {
    return current_backend().message_box(owner, text, caption, flags);
}

int get_system_metrics(int index) {
    size s = current_backend().screen_size();
    switch (index) {
    case sm_cxscreen:
    case sm_cxfullscreen:
        return s.cx;
    case sm_cyscreen:
        return s.cy;
    case sm_cyfullscreen:
        return s.cy - caption_height;
    case sm_cycaption:
        return caption_height;
    case sm_cxborder:
    case sm_cyborder:
        return 1;
    case sm_cxdoubleclk:
    case sm_cydoubleclk:
        return 4;
    default:
        return 0;
    }
}

bool set_clipboard_text(const std::string& text) {
    return current_backend().set_clipboard_text(text);
}

bool get_clipboard_text(std::string* out) {
    if (!out)
        return false;
    return current_backend().get_clipboard_text(out);
}

} // namespace platform::win

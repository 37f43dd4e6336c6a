// The desktop: routing of input to windows, back-end choice and reset.
#include "platform/win/desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <glib.h>

#include "platform/win/desktop_state.h"
#include "platform/win/window_api.h"

namespace platform::win {
using namespace internal;

// ====================================================================== desktop
rect frame_insets(std::uint32_t style, std::uint32_t ex_style) {
    rect in;
    // A layered window gets no frame, whatever its other style bits say.
    if (ex_style & ws_ex_layered)
        return in;
    int b = 0;
    // The widest frame wins and they do not add up: thick frame plus border gives 4, not 5. Only
    // the client edge below is added on top, making 6.
    if (style & ws_thickframe)
        b = 4;
    else if (style & ws_dlgframe)
        b = 3;
    else if (style & ws_border)
        b = 1;
    if (ex_style & ws_ex_clientedge)
        b += 2;
    in.left = in.right = in.bottom = b;
    // ws_caption is more than one bit, so the whole mask is compared; a window with just its
    // border bit has no title bar.
    in.top = b + ((style & ws_caption) == ws_caption ? caption_height : 0);
    return in;
}

namespace desktop {

// Null for a handle that is not in the map. The record goes away with its window, so callers look
// it up again after running a window procedure.
window_record* find(hwnd window) {
    auto& w = st().windows;
    auto it = w.find(window);
    return it == w.end() ? nullptr : it->second.get();
}

const std::vector<hwnd>& z_order() {
    return st().z;
}

rect screen_window_rect(const window_record& r) {
    rect out = r.rc;
    // A child's rc is relative to its parent's client area, so this and screen_client_rect call
    // each other up the chain of parents. With the parent's client area at x = 100, a child at 10
    // lands at 110.
    if (r.is_child()) {
        if (auto* p = find(r.parent)) {
            rect pc = screen_client_rect(*p);
            out.left += pc.left;
            out.right += pc.left;
            out.top += pc.top;
            out.bottom += pc.top;
        }
    }
    return out;
}

rect screen_client_rect(const window_record& r) {
    rect w = screen_window_rect(r);
    rect in = frame_insets(r.style, r.ex_style);
    rect c{w.left + in.left, w.top + in.top, w.right - in.right, w.bottom - in.bottom};
    // A window narrower than its frame gets an empty client area, not a negative one: width 6 with
    // 4 on each side gives width 0.
    if (c.right < c.left)
        c.right = c.left;
    if (c.bottom < c.top)
        c.bottom = c.top;
    return c;
}

bool shown_on_screen(const window_record& r) {
    const window_record* p = &r;
    // One hidden or minimised ancestor is enough to hide a window, as is a layered one without
    // content. Owners play no part: the walk ends at the first window that is not a child.
    while (p) {
        if (!p->visible || p->minimised)
            return false;
        if (p->is_layered() && !p->has_content)
            return false;
        p = p->is_child() ? find(p->parent) : nullptr;
    }
    return true;
}

int layered_alpha_at(const window_record& r, int x, int y) {
    if (!r.is_layered())
        return 255;
    if (!r.has_content || x < 0 || y < 0 || x >= r.content_w || y >= r.content_h)
        return 0;
    // The fourth byte of a pixel is its alpha.
    int a = r.content_row(y)[x * 4 + 3];
    // Scales by the window's constant alpha, and adding 127 rounds to the nearest value: alpha 1
    // with constant 128 gives 1, with 127 it gives 0.
    return (a * r.constant_alpha + 127) / 255;
}

namespace {
hwnd hit_in_(hwnd h, point p) {
    auto* r = find(h);
    if (!r || !r->visible || r->minimised || r->is_mouse_transparent())
        return nullptr;
    if (r->is_layered() && !r->has_content)
        return nullptr;
    rect w = screen_window_rect(*r);
    if (!w.contains(p))
        return nullptr;
    // Fully transparent pixels let the point through to whatever lies behind.
    if (r->is_layered() && layered_alpha_at(*r, p.x - w.left, p.y - w.top) == 0)
        return nullptr;
    rect c = screen_client_rect(*r);
    // Children are tried only inside the client area, and the first that is hit wins, so the list
    // runs from front to back. A point on the frame belongs to the window itself.
    if (c.contains(p)) {
        std::vector<hwnd> kids = r->children;
        for (hwnd k : kids)
            if (hwnd got = hit_in_(k, p))
                return got;
    }
    return h;
}
} // namespace

hwnd route_point(point screen) {
    if (st().capture && find(st().capture))
        return st().capture;
    // A copy, because the window procedures called in the loop may create, destroy or reorder
    // windows.
    std::vector<hwnd> z = st().z;
    for (hwnd h : z) {
        hwnd got = hit_in_(h, screen);
        if (!got)
            continue;
        auto* r = find(got);
        if (!r)
            continue;
        lresult_t ht = call_proc(r, wm_nchittest, 0, make_lparam(screen.x, screen.y));
        // The search then goes on with the next top-level window.
        if (ht == ht_transparent)
            continue;
        return got;
    }
    return nullptr;
}

void deliver_mouse(hwnd target, point screen, mouse_input kind, int button, int wheel,
                   std::optional<std::uint32_t> made_ms) {
    auto& s = st();
    {
        std::lock_guard<std::mutex> lock(s.m); // post_message reads it on other threads
        s.cursor_pos = screen;
    }
    static const unsigned button_flag[3] = {mk_lbutton, mk_mbutton, mk_rbutton};
    // Taken before the button state changes, so it tells whether a button was down before this
    // event; for the release that ends a drag it is still true.
    const bool held = s.buttons != 0;
    if (kind == mouse_input::down && button >= 0 && button < 3)
        s.buttons |= button_flag[button];
    if (kind == mouse_input::up && button >= 0 && button < 3)
        s.buttons &= ~button_flag[button];

    hwnd h = (s.capture && find(s.capture)) ? s.capture : (target ? target : route_point(screen));
    // With a button held, a move or the release where none of the program's
    // windows lies still goes to the window pressed on: the press may not
    // have been handled yet (several read at once), so the capture its
    // window takes for the drag is not there, and the desktop gives the
    // program these until the release. The window holding the capture
    // when the message is taken handles it.
    const bool kept = held && kind != mouse_input::down && !find(h) && find(s.pressed_window);
    if (kept)
        h = s.pressed_window;
    // Only the first button pressed picks the window; a second one pressed during the drag leaves
    // it alone.
    if (kind == mouse_input::down && !held)
        s.pressed_window = h;
    // Comes after `kept` has used the value, so the last release still reaches the window pressed
    // on.
    if (!s.buttons)
        s.pressed_window = nullptr;
    auto* r = find(h);
    if (!r)
        return;
    if (!r->enabled && !s.capture && !kept)
        return;
    // Uses the state after the change: a press includes its own button, a release does not.
    wparam_t keys = s.buttons | (s.shift ? mk_shift : 0) | (s.control ? mk_control : 0);

    lresult_t ht = ht_client;
    // With the capture or a kept drag no hit test is made, and the point counts as client area
    // even outside the window.
    if (h != s.capture && !kept)
        ht = call_proc(r, wm_nchittest, 0, make_lparam(screen.x, screen.y));
    // The hit test ran a window procedure, which may have destroyed the window.
    r = find(h);
    if (!r)
        return;
    if (kind == mouse_input::wheel) {
        // The wheel message carries screen coordinates, unlike the client messages below.
        post_input_(r, wm_mousewheel, make_wparam(static_cast<int>(keys), wheel),
                    make_lparam(screen.x, screen.y), screen);
        return;
    }
    static const unsigned downs[3] = {wm_lbuttondown, wm_mbuttondown, wm_rbuttondown};
    static const unsigned ups[3] = {wm_lbuttonup, wm_mbuttonup, wm_rbuttonup};
    static const unsigned dbls[3] = {wm_lbuttondblclk, wm_mbuttondblclk, wm_rbuttondblclk};
    // Keeps the button a valid index into the three tables above; a move needs none.
    if (kind != mouse_input::move && (button < 0 || button > 2))
        return;
    if (kind == mouse_input::move) {
        if (ht == ht_client || h == s.capture || kept)
            call_proc(r, wm_setcursor, reinterpret_cast<wparam_t>(h),
                      make_lparam(static_cast<int>(ht), wm_mousemove));
        if (!find(h))
            return;
    }
    unsigned number = 0;
    if (kind == mouse_input::move)
        number = wm_mousemove;
    if (kind == mouse_input::up)
        number = ups[button];
    if (kind == mouse_input::down) {
        number = downs[button];
        // Prefers the time the input was made, so that events read late do not distort the
        // double-click interval.
        const std::uint32_t t = made_ms ? *made_ms : now32();
        bool dbl =
            (r->cls && (r->cls->wc.style & cs_dblclks)) && s.last_down_window == h &&
            s.last_down_button == button && t - s.last_down_time <= 500 &&
            std::abs(screen.x - s.last_down_pt.x) <= get_system_metrics(sm_cxdoubleclk) / 2 &&
            std::abs(screen.y - s.last_down_pt.y) <= get_system_metrics(sm_cydoubleclk) / 2;
        if (dbl) {
            number = dbls[button];
            // Forgetting the window makes a third quick press a plain one: down, double click,
            // down.
            s.last_down_window = nullptr;
        } else {
            s.last_down_window = h;
            s.last_down_button = button;
            s.last_down_time = t;
            s.last_down_pt = screen;
        }
    }
    if (ht == ht_client) {
        point c = screen;
        screen_to_client(h, &c);
        post_input_(r, number, keys, make_lparam(c.x, c.y), screen);
    } else {
        // Non-client area: the WM_NC* counterpart with the hit code and screen point.
        unsigned nc = number - wm_mousemove + wm_ncmousemove;
        // The two message families run in the same order, so the offset carries over: a left
        // press, one past wm_mousemove, becomes the number one past wm_ncmousemove.
        post_input_(r, nc, static_cast<wparam_t>(ht), make_lparam(screen.x, screen.y), screen);
    }
}

void deliver_key(hwnd target, unsigned vk, bool down, std::string_view text) {
    auto& s = st();
    // The modifiers are recorded before a window is sought, so they stay right even when no window
    // takes the key.
    if (vk == vk_shift)
        s.shift = down;
    if (vk == vk_control)
        s.control = down;
    // A press of a key already down is an auto-repeat: bit 30 says the key
    // was down before. A release always has bits 30 and 31.
    bool was_down = s.keys_down.test(vk & 0xFF);
    s.keys_down.set(vk & 0xFF, down);
    hwnd h = target ? target : s.focus;
    if (!h) {
        // With neither target nor focus, the key goes to the frontmost shown window that may be
        // activated.
        for (hwnd w : s.z) {
            auto* r = find(w);
            if (r && shown_on_screen(*r) && !(r->ex_style & ws_ex_noactivate)) {
                h = w;
                break;
            }
        }
    }
    auto* r = find(h);
    if (!r)
        return;
    // Without a window of its own the key is for whichever window has the
    // keyboard as it is taken from the queue.
    const bool to_focus = !target;
    // The low bits hold a repeat count of 1: a first press is 1, a repeat 0x40000001, a release
    // 0xC0000001.
    lparam_t lp = down ? (1 | (was_down ? static_cast<lparam_t>(0x40000000u) : 0))
                       : static_cast<lparam_t>(0xC0000001u);
    if (!down) {
        post_input_(r, wm_keyup, vk, lp, s.cursor_pos, std::nullopt, to_focus);
        return;
    }
    // What the press types is fixed now, with the modifiers held now, so that
    // a Control pressed or released before the key down is translated does
    // not change it.
    std::u32string chars;
    if (!text.empty()) {
        glong n = 0;
        gunichar* ucs =
            g_utf8_to_ucs4(text.data(), static_cast<glong>(text.size()), nullptr, &n, nullptr);
        // Text that is not valid UTF-8 gives null here and leaves `chars` empty; g_free accepts
        // null.
        if (ucs)
            chars.assign(reinterpret_cast<const char32_t*>(ucs), static_cast<std::size_t>(n));
        g_free(ucs);
    }
    post_input_(r, wm_keydown, vk, lp, s.cursor_pos, typed_(vk, s.shift, s.control, chars),
                to_focus);
}

void external_geometry(hwnd window, rect screen_rc) {
    auto* r = find(window);
    // The rectangle is in screen coordinates, while a child's rc is relative to its parent.
    if (!r || r->is_child())
        return;
    rect cur = r->rc;
    // A report that changes nothing ends here and sends no messages.
    if (cur == screen_rc)
        return;
    bool resized = cur.width() != screen_rc.width() || cur.height() != screen_rc.height();
    r->rc = screen_rc;
    // normal_rc keeps the size to restore to, so a minimised or maximised rectangle must not
    // overwrite it.
    if (!r->minimised && !r->maximised)
        r->normal_rc = screen_rc;
    if (resized)
        invalidate_(r, true);
    send_size_move_(r, size_restored);
}

void external_close(hwnd window) {
    // Only posts the request; the window stays until it handles the message.
    if (auto* r = find(window))
        post_input_(r, wm_syscommand, sc_close, 0, st().cursor_pos);
}

point last_cursor_pos() {
    std::lock_guard<std::mutex> lock(st().m);
    return st().cursor_pos;
}

void reset() {
    // Bounded by the number of windows at the start, so one that survives destroy_window cannot
    // keep the loop running. The list is rebuilt in each round because a destruction may remove or
    // add others.
    for (std::size_t left = st().windows.size(); left > 0; --left) {
        std::vector<hwnd> all;
        // Windows with neither parent nor owner go first; the rest are picked only when no such
        // window is left.
        for (auto& [h, r] : st().windows)
            if (!r->is_child() && !r->owner)
                all.push_back(h);
        if (all.empty())
            for (auto& [h, r] : st().windows)
                all.push_back(h);
        if (all.empty())
            break;
        destroy_window(all.front());
    }
    // A window whose destruction did not finish (a procedure that threw) is
    // dropped without further messages.
    for (auto& [h, r] : st().windows)
        current_backend().on_destroy(*r);
    {
        // This lock sits in its own block because the same mutex, which is not recursive, is taken
        // again below.
        std::lock_guard<std::mutex> lock(st().m);
        st().windows.clear();
    }
    st().z.clear();
    std::lock_guard<std::mutex> lock(st().m);
    st().queues.clear();
    st().timers.clear();
    st().capture = nullptr;
    st().focus = nullptr;
    st().buttons = 0;
    st().shift = st().control = false;
    st().keys_down.reset();
    st().last_down_window = nullptr;
    st().classes.clear();
    st().default_cascade = 0;
}

std::size_t window_count() {
    return st().windows.size();
}

} // namespace desktop

// ====================================================================== back end
backend_kind default_backend_kind() {
    const char* p = std::getenv("QUARLO_PLATFORM");
    // A recognised value overrides DISPLAY; any other falls through to it, and an empty DISPLAY
    // counts as unset.
    if (p && std::strcmp(p, "headless") == 0)
        return backend_kind::headless;
    if (p && std::strcmp(p, "x11") == 0)
        return backend_kind::x11;
    const char* d = std::getenv("DISPLAY");
    return (d && *d) ? backend_kind::x11 : backend_kind::headless;
}

std::unique_ptr<backend> make_headless_backend_default(); // headless_backend.cpp

backend& current_backend() {
    auto& s = st();
    if (!s.be) {
        if (default_backend_kind() == backend_kind::x11) {
            s.be = make_x11_backend();
            if (!s.be) {
                std::fprintf(stderr,
                             "quarlo: cannot open the X display, using the headless desktop\n");
            }
        }
        // Reached both when headless was chosen and when the X display did not open.
        if (!s.be)
            s.be = make_headless_backend_default();
    }
    return *s.be;
}

void install_backend(std::unique_ptr<backend> b) {
    if (!st().windows.empty()) {
        // Both branches reset, since queues, timers and classes must go even when no window
        // exists.
        desktop::reset();
        if (!st().windows.empty())
            throw std::logic_error("install_backend: windows still exist");
    } else {
        desktop::reset();
    }
    // Replaced last, so that the old back end is still in place for the destructions reset()
    // reports.
    st().be = std::move(b);
}

} // namespace platform::win

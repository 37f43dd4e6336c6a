/*
 * Shows a page document in its own layered pop-up window and turns window messages into calls on
 * the document. Placing sizes the document's viewport and paints; painting draws into a kept pixel
 * buffer, lays it over white and hands it to the window system whole. Mouse messages arrive
 * through the window's event connection, while keys come through a separate object that tracks
 * Shift and Control itself and drops them when focus leaves the windows it watches.
 */
#include "layout/web/page_window.h"

#include "layout/web/key_pixels.h"
#include "platform/win/window_api.h"
#include "windowing/notus/displays.h"
#include "windowing/notus/style.h"

#include <algorithm>
#include <cstdint>

namespace pui {

namespace w = platform::win;

namespace {

std::uintptr_t cursor_id_(platform::html::cursor_kind kind) {
    switch (kind) {
    case platform::html::cursor_kind::hand:
        return w::idc_hand;
    case platform::html::cursor_kind::text:
        return w::idc_ibeam;
    default:
        return w::idc_arrow;
    }
}

} // namespace

page_window::page_window(platform::html::document& p, const window_frame_ref& over)
    : page(p), cursor(w::load_cursor(w::idc_arrow)) {
    notus::impl::winobj_ptr owner = over ? over->window_object() : notus::impl::winobj_ptr();
    object = notus::impl::create_window({notus::popup, notus::layered, notus::tool_window}, owner);
    connection = notus::impl::connect(object, [this](notus::impl::event& e) { on_event_(e); });
}

page_window::~page_window() {
    // Disconnected first, so that no message caused by releasing the capture reaches an object
    // being destroyed.
    connection.disconnect();
    if (w::get_capture() == native())
        w::release_capture();
}

w::hwnd page_window::native() const {
    return object ? object->window : nullptr;
}

void page_window::place(int left, int top, int width, int height) {
    // Stored before painting, because paint() passes them on as the window's position.
    x = left;
    y = top;
    page.set_viewport(width, height);
    paint();
}

void page_window::paint() {
    const int width = page.viewport_width();
    const int height = page.viewport_height();
    if (width <= 0 || height <= 0 || !w::is_window(native()))
        return;
    // The buffer is made anew, zeroed, only when the size changes; a repaint at the same size
    // draws over the previous picture.
    if (pixels.width != width || pixels.height != height) {
        pixels.width = width;
        pixels.height = height;
        pixels.stride = width * 4;
        pixels.pixels.assign(static_cast<std::size_t>(pixels.stride) * height, 0);
    }
    page.draw(platform::html::bitmap_view{width, height, pixels.stride, pixels.pixels.data()});
    // Every alpha is 255 after this. Pixels left at alpha 0 would be see-through, and a layered
    // window lets clicks on them fall to what lies below.
    over_white_canvas(pixels);
    w::point at{x, y};
    w::size size{width, height};
    w::point origin{0, 0};
    w::pixel_view source{width, height, pixels.stride, pixels.pixels.data(), nullptr};
    w::blend_function blend;
    blend.op = w::ac_src_over;
    blend.source_constant_alpha = 255;
    blend.alpha_format = w::ac_src_alpha;
    w::update_layered_window(native(), nullptr, &at, &size, &source, &origin, 0, &blend,
                             w::ulw_alpha);
}

void page_window::show(bool visible) {
    if (visible == shown || !w::is_window(native()))
        return;
    // Shown without activation, so the active window stays the active one.
    w::show_window(native(), visible ? w::sw_shownoactivate : w::sw_hide);
    shown = visible;
    // A page that comes up with a field focused (a form opened for typing)
    // takes the keyboard, as a dialog gives it to its first field.
    if (visible && page.focused_element()) {
        w::set_focus(native());
        page.set_focus(true);
    }
}

void page_window::set_cursor(platform::html::cursor_kind kind) {
    // Kept as well as set, since each wm_setcursor puts it back.
    cursor = w::load_cursor(cursor_id_(kind));
    w::set_cursor(cursor);
}

void page_window::on_event_(notus::impl::event& e) {
    const auto& m = e.message;
    const int mx = w::get_x_lparam(m.lparam);
    const int my = w::get_y_lparam(m.lparam);
    switch (m.message) {
    case w::wm_setcursor:
        w::set_cursor(cursor);
        break;
    case w::wm_mousemove:
        page.mouse_move(mx, my, (m.wparam & w::mk_lbutton) != 0);
        break;
    case w::wm_lbuttondown:
        // A press gives the page the keyboard, as clicking into a browser does.
        w::set_focus(native());
        // With the capture, moves and the release still arrive when a drag leaves the window.
        w::set_capture(native());
        page.mouse_down(mx, my, 0);
        break;
    case w::wm_lbuttonup:
        if (w::get_capture() == native())
            w::release_capture();
        page.mouse_up(mx, my, 0);
        break;
    case w::wm_lbuttondblclk:
        page.mouse_double_click(mx, my, 0);
        break;
    case w::wm_mousewheel:
        // The high word is signed: 0xFF88 means -120, which unsigned would read as 65416.
        page.mouse_wheel(static_cast<std::int16_t>(w::hiword(m.wparam)));
        break;
    default:
        return;
    }
    e.handled = true;
}

page_keys::page_keys(platform::html::document* p) : page(p) {}

void page_keys::watch_focus(const notus::impl::winobj_ptr& window) {
    if (!window)
        return;
    watched.push_back(window->window);
    focus_watches.push_back(notus::impl::connect(window, [this](notus::impl::event& e) {
        if (e.message.message != w::wm_killfocus)
            return;
        // wparam names the window gaining focus. Between watched windows the flags survive;
        // elsewhere the key-up would go unseen and Shift or Control would seem held.
        const auto to = reinterpret_cast<w::hwnd>(e.message.wparam);
        if (std::find(watched.begin(), watched.end(), to) == watched.end())
            shift = control = false;
    }));
}

// Returns 0 when the message was used up here and 1 when it was not.
long page_keys::translate_accelerator(w::msg* m) {
    if (!m || !page)
        return 1;
    switch (m->number) {
    case w::wm_keydown:
        // An escape callback that returns false lets the key go on to the page.
        if (m->wparam == w::vk_escape && escape && escape())
            return 0;
        if (m->wparam == w::vk_shift)
            shift = true;
        if (m->wparam == w::vk_control)
            control = true;
        page->key_down(static_cast<int>(m->wparam), shift, control);
        w::translate_message(m); // the character, if the key makes one, comes next
        return 0;
    case w::wm_keyup:
        if (m->wparam == w::vk_shift)
            shift = false;
        if (m->wparam == w::vk_control)
            control = false;
        return 0;
    case w::wm_char:
        page->key_char(static_cast<char32_t>(m->wparam));
        return 0;
    default:
        return 1;
    }
}

} // namespace pui

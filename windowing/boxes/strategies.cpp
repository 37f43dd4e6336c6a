/*
 * Carries a primitive's state into native windows and settles capture and stacking after a mouse
 * event. The title and size strategies remember what they last sent and touch the window only when
 * a new value differs; the bitmap push keeps no state and throws when the window does not take the
 * picture. For a mouse event, the layout's answer whether a box took it arrives in follow_, which
 * holds or releases the capture and may raise the window that window_to_raise chose.
 */
#include "windowing/boxes/strategies.h"

#include <sstream>
#include <stdexcept>

#include "core/log/log.h"
#include "platform/html/common/work_times.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/notus/winobj.h"

namespace pui {

namespace w = platform::win;

std::uint8_t constant_alpha(float alpha) {
    double v = static_cast<double>(alpha) * 255.0;
    // The negated test also catches NaN, whose cast to an integer would be undefined. An alpha of
    // 0.5 gives 127.5 and so 127.
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v); // the fraction is dropped
}

void push_layered_bitmap_(w::hwnd window, const std::string& id, int x, int y, int width,
                          int height, platform::gdi::hbitmap bitmap, int bitmap_width,
                          int bitmap_height, bool one_row, std::uint8_t alpha,
                          std::shared_ptr<const void> keep) {
    const platform::html::work_timer timed(platform::html::work_kind::present);
    w::point dest{x, y};
    w::size sz{width, height};
    w::point source_point{0, 0};
    w::pixel_view source;
    if (bitmap) {
        source.width = bitmap->width;
        source.height = one_row ? bitmap_height : bitmap->height;
        // A stride of 0 makes each row start at the same pixels, so one stored row serves the full
        // bitmap_height.
        source.stride = one_row ? 0 : bitmap->stride;
        source.pixels = bitmap->pixels.data();
        source.keep = std::move(keep);
    }
    w::blend_function blend;
    blend.op = w::ac_src_over;
    blend.flags = 0;
    blend.source_constant_alpha = alpha;
    blend.alpha_format = w::ac_src_alpha;
    if (bitmap && w::update_layered_window(window, nullptr, &dest, &sz, &source, &source_point, 0,
                                           &blend, w::ulw_alpha))
        return;
    // The error code is read before the text is built, since later calls could replace it; without
    // a bitmap no update was tried and the code is a fixed 6.
    unsigned code = bitmap ? w::get_last_error() : 6u;
    std::ostringstream text;
    text << "UpdateWindow error, id=" << id << " error=" << code << " pdst.x=" << x
         << " pdst.y=" << y << " dsz.x=" << width << " dsz.y=" << height << "bc.w= " << bitmap_width
         << " bc.h=" << bitmap_height;
    log_error_line(text.str(), "pui");
    throw std::runtime_error(text.str());
}

void title_update::apply_(w::hwnd window, const box_variant& box) {
    std::string t = box_title(box);
    if (t != title) {
        w::set_window_text(window, t);
        title = t;
    }
    int id = box_icon_id(box);
    // icon_id starts at 0, so a box that reports 0 from the start gets no icon message.
    if (id != icon_id) {
        if (icon)
            w::destroy_icon(icon);
        icon_id = id;
        icon = w::load_icon(static_cast<std::uintptr_t>(id));
        w::send_message(window, w::wm_seticon, w::icon_small, reinterpret_cast<w::lparam_t>(icon));
    }
}

void size_update::apply_(const notus::traits::window_ptr& object, pixel_point corner,
                         int clip_width, int clip_height, const world_params& wp) {
    w::hwnd h = object ? object->window : nullptr;
    w::point p{corner.x, corner.y};
    w::rect r;
    w::get_window_rect(h, &r);
    w::point origin{0, 0};
    int outer_w = 0;
    int outer_h = 0;
    if (w::client_to_screen(h, &origin)) {
        // The corner is meant for the client area, so it is shifted by the frame's border: with
        // the window's left at 100 and its client origin at 108, p.x drops by 8. Sizes grow
        // likewise: 816 outside, 800 inside and a clip of 400 give 416.
        p.x += r.left - origin.x;
        p.y += r.top - origin.y;
        notus::impl::extent win = notus::impl::window_size(object);
        notus::impl::extent client = notus::impl::client_size(object);
        outer_w = win.width - client.width + clip_width;
        outer_h = win.height - client.height + clip_height;
    }
    int top = p.y - clip_height;
    // A child window is placed in its parent's client coordinates; the box
    // gives screen pixels.
    const bool child =
        (static_cast<std::uint32_t>(w::get_window_long(h, w::gwl_style)) & w::ws_child) != 0;
    const w::hwnd parent = child ? w::get_parent(h) : nullptr;
    w::point parent_at{0, 0};
    if (parent)
        w::client_to_screen(parent, &parent_at);
    // Compared with what was last asked for, not with where the window is now; x and y are kept in
    // screen pixels, before the conversion to the parent's coordinates.
    if (p.x == x && top == y && outer_w == width && outer_h == height && wp == world &&
        parent_at == parent_origin)
        return;

    w::point at{p.x, top};
    if (parent)
        w::screen_to_client(parent, &at);
    const unsigned keep = w::swp_nozorder | w::swp_noownerzorder;
    w::set_window_pos(h, nullptr, at.x, at.y, 0, 0, w::swp_nosize | keep);
    w::set_window_pos(h, nullptr, 0, 0, outer_w, outer_h, w::swp_nomove | keep);
    x = p.x;
    y = top;
    width = outer_w;
    height = outer_h;
    world = wp;
    parent_origin = parent_at;
}

namespace {

// Whether the press at `screen` lies over another of the program's windows
// than `h` (or a child window of it): a window the capture sent the press to
// from there, which the user did not press on.
bool pressed_over_another_(w::hwnd h, w::point screen) {
    // Climbs from the window under the point through its parents: meeting h first means no, a
    // window without the child style means yes, and running out of windows means no.
    for (w::hwnd under = w::window_from_point(screen); under;) {
        if (under == h)
            return false;
        if (!(static_cast<std::uint32_t>(w::get_window_long(under, w::gwl_style)) & w::ws_child))
            return true;
        under = w::get_parent(under);
    }
    return false;
}

} // namespace

w::hwnd window_to_raise(const notus_layout* layout, w::hwnd pressed) {
    if (!layout)
        return pressed;
    const auto root = layout->views.find("$$root");
    if (root == layout->views.end())
        return pressed;
    const window_frame_ref frame = notus_layout::entry_window(root->second);
    const w::hwnd h = frame ? frame->native_window() : nullptr;
    return w::is_window(h) ? h : pressed;
}

void mouse_handler::follow_(w::hwnd h, bool taken, const notus::impl::mouse_event& e,
                            w::point screen, w::hwnd raised) {
    if (taken) {
        w::set_capture(h);
        captured = true;
        // The pressed layout's window comes to the top (with its boxes'
        // windows in their order); a press the capture routed here from over
        // another window leaves that window on top.
        if (e.action == notus::impl::mouse_action::button_down &&
            e.button == notus::impl::mouse_button::left && !pressed_over_another_(h, screen))
            w::bring_window_to_top(raised);
    } else {
        w::release_capture();
        // The handler's destructor reads captured to learn whether it still has a capture to
        // release.
        captured = false;
    }
}

} // namespace pui

// The strategies of box views: each carries one part of a primitive's state
// to the view's native window (bitmap, title and icon, position and size) or
// one kind of window event back to the layout (mouse, system commands).
//
// A strategy reads the view's model (the primitive) from the view's model
// controller, the window from the view's display and the layout from the
// primitive's `layout`. Handlers return false for "handled": the view then
// stops the chain and suppresses the window's default processing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"
#include "windowing/notus/displays.h"
#include "windowing/notus/event.h"

namespace pui {

struct notus_layout;

// The window a left press on `pressed` brings to the top: the window of the
// layout's root, which takes the windows of its boxes along in their present
// order; `pressed` itself when the layout has no root window. Raising the
// pressed box's own window would put it over the boxes the layout stacks
// above it (a button's look over its label).
platform::win::hwnd window_to_raise(const notus_layout* layout, platform::win::hwnd pressed);
// Layouts of other kinds raise the pressed window.
template <class Layout>
platform::win::hwnd window_to_raise(const Layout*, platform::win::hwnd pressed) {
    return pressed;
}

// The source constant alpha of a layered update: trunc(alpha x 255).
std::uint8_t constant_alpha(float alpha);

// Pushes the top-left width x height pixels of `bitmap` into the layered
// window at the screen point (x, y) with per-pixel alpha and the constant
// alpha on top. Logs and throws std::runtime_error on failure. With
// `one_row` the bitmap's first row stands for all `bitmap_height` rows. With
// `keep` (a reference that holds the bitmap unchanged) the window shows the
// pixels in place instead of copying them.
void push_layered_bitmap_(platform::win::hwnd window, const std::string& id, int x, int y,
                          int width, int height, platform::gdi::hbitmap bitmap, int bitmap_width,
                          int bitmap_height, bool one_row, std::uint8_t alpha,
                          std::shared_ptr<const void> keep = nullptr);

// Per-pixel-alpha bitmap of the primitive into its layered window, on the
// model updates of the passes after the first, with the box's alpha as
// constant alpha on top; with `PixelsCarryAlpha` (web pages, whose host gave
// every pixel the box's alpha already) at full strength. A picture already
// in the window at the same place, size and alpha is not pushed again.
template <bool PixelsCarryAlpha> struct layered_bitmap_update {
    // What the window shows since the last push.
    struct shown_picture {
        std::uint64_t stamp = 0; // bmp_cache::stamp; 0 for nothing pushed
        int x = 0, y = 0, width = 0, height = 0;
        std::uint8_t alpha = 0;
        bool operator==(const shown_picture& o) const {
            return stamp == o.stamp && x == o.x && y == o.y && width == o.width &&
                   height == o.height && alpha == o.alpha;
        }
    };

    bool hidden = false; // true while this strategy keeps the window hidden
    shown_picture shown;

    template <class V> bool on_event(const notus::events::model_update&, V& v) {
        auto* p = v.controller->model;
        if (!p)
            return true;
        if (p->pass == 1)
            return false; // nothing is shown while the first pass prepares
        std::uint8_t alpha = PixelsCarryAlpha ? 255 : constant_alpha(p->alpha);
        platform::win::hwnd h = v.native_window();
        if (!platform::win::is_window(h))
            return true;
        if (!p->composed || !p->visible) {
            if (!hidden) {
                platform::win::show_window(h, platform::win::sw_hide);
                hidden = true;
            }
            return true;
        }
        if (p->width == 0 || p->height == 0)
            return true;
        const shown_picture next{p->composed->stamp, p->x, p->y, p->width, p->height, alpha};
        if (!hidden && next == shown)
            return true;
        shown = shown_picture{};
        // A primitive draws a bitmap again in place only while nothing else
        // holds it, so the window may hold and show the pushed one as it is.
        push_layered_bitmap_(h, p->id, p->x, p->y, p->width, p->height, p->composed->bitmap,
                             p->composed->width, p->composed->height, p->composed->one_row, alpha,
                             p->composed);
        shown = next;
        if (hidden) {
            v.display->show();
            hidden = false;
        }
        return true;
    }
};

using image_update = layered_bitmap_update<false>;

// Window text and icon of the window boxes and base layers.
struct title_update {
    title_update() = default;
    title_update(const title_update&) = delete;
    title_update& operator=(const title_update&) = delete;
    ~title_update() {
        if (icon)
            platform::win::destroy_icon(icon);
    }

    platform::win::hicon icon = nullptr;
    int icon_id = 0;
    std::string title;

    template <class V> bool on_event(const notus::events::model_update&, V& v) {
        auto* p = v.controller->model;
        if (!p)
            return true;
        apply_(v.native_window(), p->element());
        return true;
    }

    void apply_(platform::win::hwnd window, const box_variant& box);
};

// Keeps a framed window's client area on the box's visible rectangle. While
// nothing changes the window is not touched (a top-level window moved by hand
// stays there). A child window lies in its parent's client coordinates, and
// a layered parent goes to its place only when it is drawn, which a hidden
// one is not: a child placed before the parent moved is placed again once the
// parent's client origin is no longer where it was then.
struct size_update {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    world_params world;
    platform::win::point parent_origin; // screen point of the parent's client origin

    // Where the window must go: its outer rectangle in screen pixels.
    struct placement {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    template <class V> bool on_event(const notus::events::model_update&, V& v) {
        auto* p = v.controller->model;
        if (!p)
            return true;
        world_params w = p->world_params();
        auto* layout = p->layout;
        pixel_point corner = layout->world_to_pixel(p->id, world_point{w.clip_x, w.clip_y});
        int clip_w = layout->to_pixels(w.clip_width);
        int clip_h = layout->to_pixels(w.clip_height);
        const auto& object = v.display->window_object();
        apply_(object, corner, clip_w, clip_h, w);
        return true;
    }

    void apply_(const notus::traits::window_ptr& object, pixel_point corner, int clip_width,
                int clip_height, const world_params& w);
};

// Maps a framed window while its box shows and unmaps it while the box or
// a group above it is hidden, from the view's first update on (the view is
// then not shown by its construction), and tells the model each change
// (`window_shown`), so that what the model shows beside the window follows
// the same rule. The box is laid out and its page measured either way.
struct shown_with_box {
    int mapped = -1; // what was asked last: 1 shown, 0 hidden, -1 nothing yet

    template <class V> bool on_event(const notus::events::model_update&, V& v) {
        auto* p = v.controller->model;
        if (!p || !p->layout)
            return true;
        platform::win::hwnd h = v.native_window();
        if (!platform::win::is_window(h))
            return true;
        const int shown = p->layout->box_shown(p->id) ? 1 : 0;
        if (shown == mapped)
            return true;
        platform::win::show_window(h, shown ? platform::win::sw_show : platform::win::sw_hide);
        mapped = shown;
        p->window_shown(shown == 1);
        return true;
    }
};

// Mouse events of the window go to the layout; while an element takes them
// the window keeps the mouse captured.
struct mouse_handler {
    mouse_handler() = default;
    mouse_handler(const mouse_handler&) = delete;
    mouse_handler& operator=(const mouse_handler&) = delete;
    ~mouse_handler() {
        if (window && captured)
            platform::win::release_capture();
        window.reset();
    }

    bool captured = false;
    std::shared_ptr<notus::displays::window_frame<notus::traits>> window;

    template <class V> bool on_event(const notus::impl::mouse_event& e, V& v) {
        auto* p = v.controller->model;
        if (!p)
            return true;
        window = v.display;
        platform::win::hwnd h = v.native_window();
        // The point where the pointer was when the message was posted, not
        // the window point read against where the window is now: a drag
        // moves the window before the moves queued behind it are handled.
        platform::win::point pt{e.x, e.y};
        if (e.screen)
            pt = *e.screen;
        else
            platform::win::client_to_screen(h, &pt);
        bool taken = p->layout->process_mouse(p, pt, e);
        follow_(h, taken, e, pt, window_to_raise(p->layout, h));
        return true;
    }

    void follow_(platform::win::hwnd window, bool taken, const notus::impl::mouse_event& e,
                 platform::win::point screen, platform::win::hwnd raised);
};

// Escape pressed in any window of the layout is told to the layout's key
// observer (the newest popup closes on it).
struct escape_handler {
    template <class V> bool on_event(const notus::impl::key_event& e, V& v) {
        auto* p = v.controller->model;
        if (p && p->layout && e.pressed && e.key == platform::win::vk_escape &&
            p->layout->escape_observer)
            p->layout->escape_observer();
        return true;
    }
};

} // namespace pui

namespace notus::strategies {

// The main window: closing it ends the message loop, and with it the program.
struct main_window {
    template <class V> bool on_event(const impl::syscommand_event& e, V&) {
        if (e.command == impl::syscommand::close)
            platform::win::post_quit_message(0);
        return true;
    }
};

} // namespace notus::strategies

// Views: primitives with a native window of their own. Each view class
// derives from the primitive of its box kind and adds one notus view, whose
// strategies carry the primitive's state to the window and the window's
// mouse and system-command events back to the layout.
//
// The base layer, image, colour and group views get layered windows, drawn
// only through per-pixel-alpha updates; a window view gets a framed,
// captioned window. Views are made and destroyed on the UI thread by the
// layout's factories.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "windowing/boxes/color_primitive.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/image_primitive.h"
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/strategies.h"
#include "windowing/boxes/window_primitive.h"
#include "windowing/notus/style.h"
#include "windowing/notus/syscommand_handler.h"
#include "windowing/notus/view.h"

namespace pui {

using view_frame = notus::displays::window_frame<notus::traits>;

// Style lists of the views' windows.
notus::style_list base_layer_styles(bool with_parent);
notus::style_list window_styles();
// Image, colour and group views: a pop-up layered window, which the mouse
// passes through when the box's `activate` is clear.
notus::style_list layered_box_styles(const box_variant& box);

// The last steps of every view's construction: the model is the view
// itself, the strategies run once on the fresh primitive, then the window
// is shown, unless its strategies show it themselves (`shown_by_strategy`).
template <class View, class Model>
void start_view_(View& v, Model* model, bool shown_by_strategy = false) {
    v.controller->model = model;
    v.controller->update();
    if (!shown_by_strategy)
        v.display->show();
}

// What sets the window of a view kind apart: `styles` gives its style list
// (with or without a parent window), and with `layer_window` a view made
// inside a parent is the layer window (the window that every bitmap of the
// layout is made compatible with) until it goes; with `shown_by_strategy`
// its strategies map it (the construction does not).
struct base_layer_window {
    static notus::style_list styles(const primitive_base&, bool with_parent) {
        return base_layer_styles(with_parent);
    }
    static constexpr bool layer_window = true;
    static constexpr bool shown_by_strategy = false;
};

struct framed_window {
    static notus::style_list styles(const primitive_base&, bool) { return window_styles(); }
    static constexpr bool layer_window = true;
    static constexpr bool shown_by_strategy = false;
};

struct layered_box_window {
    static notus::style_list styles(const primitive_base& p, bool) {
        return layered_box_styles(p.element());
    }
    static constexpr bool layer_window = false;
    static constexpr bool shown_by_strategy = false;
};

// A primitive of kind `Primitive` with a window of its own: one notus view
// whose model is the primitive itself (as a `Model`), whose strategies are
// `Strategies` and whose window `Window` describes.
template <class Primitive, class Strategies, class Window, class Model = Primitive>
struct box_view : Primitive {
    using view_type = notus::view<view_frame, Strategies, Model*>;

    box_view(notus_layout* layout, const std::string& id)
        : Primitive(layout, id), view(Window::styles(*this, false)) {
        start_view_(view, static_cast<Model*>(this), Window::shown_by_strategy);
    }
    box_view(notus_layout* layout, const std::string& id, window_frame_ref parent)
        : Primitive(layout, id), view(Window::styles(*this, true), parent->window_object()) {
        parent.reset();
        if constexpr (Window::layer_window)
            layer_window_handle = reinterpret_cast<platform::gdi::window_ref>(view.native_window());
        start_view_(view, static_cast<Model*>(this), Window::shown_by_strategy);
    }
    ~box_view() override {
        if constexpr (Window::layer_window)
            layer_window_handle = 0;
    }

    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

using base_layer_view = box_view<
    base_layer_primitive,
    std::tuple<image_update, title_update, mouse_handler, escape_handler, syscommand_handler>,
    base_layer_window>;

using window_view = box_view<window_primitive,
                             std::tuple<title_update, size_update, notus::strategies::main_window,
                                        escape_handler, syscommand_handler>,
                             framed_window>;

// Image, colour and group views: layered windows drawn only through
// per-pixel-alpha updates.
template <class Primitive>
using layered_box_view =
    box_view<Primitive, std::tuple<image_update, mouse_handler, escape_handler, syscommand_handler>,
             layered_box_window>;
using image_view = layered_box_view<image_primitive>;
using color_view = layered_box_view<color_primitive>;
using group_view = layered_box_view<group_primitive>;

} // namespace pui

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

struct base_layer_view : base_layer_primitive {
    using view_type =
        notus::view<view_frame,
                    std::tuple<image_update, title_update, mouse_handler, syscommand_handler>,
                    base_layer_primitive*>;
    base_layer_view(notus_layout* layout, const std::string& id);
    base_layer_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
    ~base_layer_view() override;
    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

struct image_view : image_primitive {
    using view_type =
        notus::view<view_frame, std::tuple<image_update, mouse_handler, syscommand_handler>,
                    image_primitive*>;
    image_view(notus_layout* layout, const std::string& id);
    image_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

struct window_view : window_primitive {
    using view_type = notus::view<
        view_frame,
        std::tuple<title_update, size_update, notus::strategies::main_window, syscommand_handler>,
        window_primitive*>;
    window_view(notus_layout* layout, const std::string& id);
    window_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
    ~window_view() override;
    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

struct color_view : color_primitive {
    using view_type =
        notus::view<view_frame, std::tuple<image_update, mouse_handler, syscommand_handler>,
                    color_primitive*>;
    color_view(notus_layout* layout, const std::string& id);
    color_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

struct group_view : group_primitive {
    using view_type =
        notus::view<view_frame, std::tuple<image_update, mouse_handler, syscommand_handler>,
                    group_primitive*>;
    group_view(notus_layout* layout, const std::string& id);
    group_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
    window_frame_ref window() override { return view.display; }
    void notify_model() override { view.controller->update(); }

    view_type view;
};

// The last steps of every view's construction: the model is the view
// itself, the strategies run once on the fresh primitive, then the window
// is shown.
template <class View, class Model> void start_view_(View& v, Model* model) {
    v.controller->model = model;
    v.controller->update();
    v.display->show();
}

} // namespace pui

// Views of HTML boxes that have a window of their own. A plain web view is a
// layered pop-up window that shows the page its primitive composed; an active
// web view is a framed window in which the page hosting creates a live,
// interactive browser, and which follows the box's position and size.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "windowing/boxes/box_views.h"
#include "windowing/boxes/web_primitive.h"

namespace pui {

// The private message of a web view's window that asks for a layout update,
// and the first parameter that does so.
constexpr unsigned tool_repaint_message = notus::impl::user_message;
constexpr platform::win::wparam_t tool_repaint_request = 42;

// Posts the repaint request to a web view's window (any thread).
bool post_tool_repaint(platform::win::hwnd window);

// A user message 0x48E with the first parameter 42 runs both layout passes.
// The message is always handled.
struct tool_repaint {
    template <class V> bool on_event(const notus::impl::user_event& e, V& v) {
        auto* p = v.controller->model;
        if (e.wparam == tool_repaint_request && p && p->layout)
            p->layout->update_all();
        return false;
    }
};

// Plain web view: `activate` clear gives a window that the mouse passes
// through; else the window's mouse events go to the layout, as a layered
// box view's do (a press on a button's label reaches the button under it).
// Its model updates push the primitive's composed page into the layered
// window, at full strength: the page's pixels carry the box's alpha.
notus::style_list web_view_styles(const box_variant& box);

struct web_page_window {
    static notus::style_list styles(const primitive_base& p, bool) {
        return web_view_styles(p.element());
    }
    static constexpr bool layer_window = false;
    static constexpr bool shown_by_strategy = false;
};

// The window of an active page: framed, like a window box's, but never the
// layer window; mapped only while its box shows.
struct browser_window {
    static notus::style_list styles(const primitive_base&, bool) { return window_styles(); }
    static constexpr bool layer_window = false;
    static constexpr bool shown_by_strategy = true;
};

using web_view = box_view<
    web_primitive,
    std::tuple<layered_bitmap_update<true>, tool_repaint, mouse_handler, syscommand_handler>,
    web_page_window>;

// Once its window is shown the page hosting creates the browser in it.
struct web_active_view
    : box_view<web_primitive, std::tuple<size_update, shown_with_box, syscommand_handler>,
               browser_window> {
    web_active_view(notus_layout* layout, const std::string& id);
    web_active_view(notus_layout* layout, const std::string& id, window_frame_ref parent);
};

} // namespace pui

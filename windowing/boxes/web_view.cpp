/*
 * Holds the repaint request, the styles and the constructors of web views. An active view hands
 * its window to the page host as its last construction step, because the base must have set up
 * that window first.
 */
#include "windowing/boxes/web_view.h"

#include "platform/win/window_api.h"
#include "windowing/boxes/notus_layout.h"

namespace pui {

bool post_tool_repaint(platform::win::hwnd window) {
    return platform::win::post_message(window, tool_repaint_message, tool_repaint_request, 0);
}

notus::style_list web_view_styles(const box_variant& box) {
    return layered_box_styles(box);
}

web_active_view::web_active_view(notus_layout* l, const std::string& i) : box_view(l, i) {
    create_active(window());
}

web_active_view::web_active_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : box_view(l, i, std::move(parent)) {
    create_active(window());
}

} // namespace pui

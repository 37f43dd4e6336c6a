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

web_view::web_view(notus_layout* l, const std::string& i)
    : web_primitive(l, i), view(web_view_styles(element())) {
    start_view_(view, static_cast<web_primitive*>(this));
}

web_view::web_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : web_primitive(l, i), view(web_view_styles(element()), parent->window_object()) {
    parent.reset();
    start_view_(view, static_cast<web_primitive*>(this));
}

web_active_view::web_active_view(notus_layout* l, const std::string& i)
    : web_primitive(l, i), view(window_styles()) {
    start_view_(view, static_cast<web_primitive*>(this));
    create_active(window());
}

web_active_view::web_active_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : web_primitive(l, i), view(window_styles(), parent->window_object()) {
    parent.reset();
    start_view_(view, static_cast<web_primitive*>(this));
    create_active(window());
}

} // namespace pui

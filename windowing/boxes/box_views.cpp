#include "windowing/boxes/box_views.h"

#include "windowing/boxes/notus_layout.h"

namespace pui {

namespace {

platform::gdi::window_ref layer_ref_(platform::win::hwnd h) {
    return reinterpret_cast<platform::gdi::window_ref>(h);
}

} // namespace

notus::style_list base_layer_styles(bool with_parent) {
    if (with_parent)
        return {notus::layered, notus::app_window};
    return {notus::layered, notus::app_window, notus::minimize_box};
}

notus::style_list window_styles() {
    return {notus::overlapped_window};
}

notus::style_list layered_box_styles(const box_variant& box) {
    notus::style_list s{notus::popup, notus::layered};
    const element* e = element_of(box);
    if (e && !e->attributes.activate)
        s.push_back(notus::transparent);
    return s;
}

base_layer_view::base_layer_view(notus_layout* l, const std::string& i)
    : base_layer_primitive(l, i), view(base_layer_styles(false)) {
    start_view_(view, this);
}

base_layer_view::base_layer_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : base_layer_primitive(l, i), view(base_layer_styles(true), parent->window_object()) {
    parent.reset();
    layer_window_handle = layer_ref_(view.native_window());
    start_view_(view, this);
}

base_layer_view::~base_layer_view() {
    layer_window_handle = 0;
}

image_view::image_view(notus_layout* l, const std::string& i)
    : image_primitive(l, i), view(layered_box_styles(element())) {
    start_view_(view, this);
}

image_view::image_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : image_primitive(l, i), view(layered_box_styles(element()), parent->window_object()) {
    parent.reset();
    start_view_(view, this);
}

window_view::window_view(notus_layout* l, const std::string& i)
    : window_primitive(l, i), view(window_styles()) {
    start_view_(view, this);
}

window_view::window_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : window_primitive(l, i), view(window_styles(), parent->window_object()) {
    parent.reset();
    layer_window_handle = layer_ref_(view.native_window());
    start_view_(view, this);
}

window_view::~window_view() {
    layer_window_handle = 0;
}

color_view::color_view(notus_layout* l, const std::string& i)
    : color_primitive(l, i), view(layered_box_styles(element())) {
    start_view_(view, this);
}

color_view::color_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : color_primitive(l, i), view(layered_box_styles(element()), parent->window_object()) {
    parent.reset();
    start_view_(view, this);
}

group_view::group_view(notus_layout* l, const std::string& i)
    : group_primitive(l, i), view(layered_box_styles(element())) {
    start_view_(view, this);
}

group_view::group_view(notus_layout* l, const std::string& i, window_frame_ref parent)
    : group_primitive(l, i), view(layered_box_styles(element()), parent->window_object()) {
    parent.reset();
    start_view_(view, this);
}

} // namespace pui

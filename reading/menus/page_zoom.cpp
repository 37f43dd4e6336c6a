/*
 * Puts a zoom slider popup under the main window's root and wires its controls to the popup's
 * callbacks. The constructor finds the boxes, builds the marker's button and the slider, and joins
 * the two. From then on on_slide and on_reset post copies of the callbacks to the queue instead of
 * calling them directly, and the destructor parts marker and slider before it frees them.
 */
#include "reading/menus/page_zoom.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "reading/menus/popup_place.h"
#include "shell/controller/central.h"

#include <utility>

namespace vqm::frame {

page_zoom::page_zoom(vqm::central* controller, bat::update_callback updater,
                     const std::string& frame_name, const std::string& definition_id,
                     close_callback close, jj::xml::layout_pointer layout,
                     jj::xml::layout_pointer anchor, value_callback value)
    : popup(controller, controller->central_queue(), frame_name, definition_id, std::move(layout),
            popup_owner(controller, anchor), std::move(updater), close, close),
      on_value(std::move(value)) {
    show_at_anchor(*this, anchor);
    // The skin's marker among the definitions first: a marker on the slider
    // of another open popup is a copy already moved to its place.
    auto skin_marker =
        bat::bc::find_box(model->find_child(bat::bc::bcf_name("definitions")), "zoom_reset_marker");
    if (!skin_marker)
        skin_marker = bat::bc::find_box(model, "zoom_reset_marker");
    if (skin_marker) {
        // A copy of its own: the slider shifts the copy's corners to the
        // marker's place.
        marker = std::make_shared<jj::xml::layout_node>(*skin_marker);
        // Copying the node copies its parent link too, which would still lead into the skin's
        // tree.
        marker->parent = nullptr;
        marker_button = std::make_unique<bat::bc::button>(
            queue, on_update, [this] { on_reset(); }, false, marker);
        marker_button->reset();
        marker_button->keep_pressed = false;
    }
    if (const auto slider_box = bat::bc::find_box(element, "slider"))
        slider = std::make_unique<bat::bc::slider>(
            queue, [this](float v) { on_slide(v); }, on_update, middle, slider_box);
    if (marker && slider)
        slider->add_marker(marker, middle);
}

page_zoom::~page_zoom() {
    if (marker && slider)
        slider->remove_marker(marker);
    slider.reset();
    marker_button.reset();
    marker.reset();
    on_value = nullptr;
}

void page_zoom::on_slide(float fraction) {
    // The lambda holds its own copy of the callback, so a call still waiting in the queue works
    // after the destructor has emptied on_value.
    if (on_value)
        queue.post([call = on_value, fraction] { call(fraction); });
}

void page_zoom::on_reset() {
    if (slider)
        slider->set_position(middle);
    if (on_value)
        queue.post([call = on_value] { call(middle); });
    if (on_close)
        queue.post([close = on_close] { close(); });
}

} // namespace vqm::frame

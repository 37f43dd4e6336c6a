/*
 * Turns the pointer's place over the track into a value from 0 to 1 and shows it by rewriting one
 * `x` text. That text is the only place the current value is kept; no member holds it. Mouse
 * events go from on_mouse to move_thumb, which writes the text and posts the value, while
 * set_position writes it without posting. Whether a move counts as a drag is read from the thumb
 * button's state. Markers are extra children put next to the thumb in its parent.
 */
#include "layout/controls/slider.h"

#include "core/log/log.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace bat::bc {

namespace {

void log_missing_(const char* what) {
    log_line line("bat");
    line << "bat::bc::slider::slider" << what;
    line.flush_error();
}

jj::xml::layout_pointer corner_point_(const jj::xml::layout_pointer& corners, const char* name) {
    return find_element(corners, bcf_name("point"), "name", name);
}

// Adds `value` to the `x` of the corner point `name`; false when the point
// or its `x` is missing. A text that is no number counts as 0.
bool shift_x_(const jj::xml::layout_pointer& corners, const char* name, float value) {
    auto point = corner_point_(corners, name);
    auto x = point ? point->find_child(bcf_name("x")) : nullptr;
    if (!x)
        return false;
    // Adds to what the text holds now: an `x` of -0.01 shifted by 0.3 becomes 0.29, and a second
    // shift would add to that.
    vqm::frame::set_coord_text(
        x, vqm::frame::float_to_string(vqm::frame::string_to_float(x->text()) + value));
    return true;
}

// A handle on a node that someone else owns (a parent reached through the
// raw parent pointer of its child).
jj::xml::layout_pointer borrowed_(jj::xml::layout_node* n) {
    // The empty first pointer means the handle shares no ownership: it never deletes the node, and
    // it is valid only while the real owner keeps the node.
    return jj::xml::layout_pointer(jj::xml::layout_pointer(), n);
}

} // namespace

// The button keeps a plain reference to the slider, which holds because the slider owns the button
// and destroys it in its own destructor.
slider_button::slider_button(slider& owner_slider, tb::aqueue& owner, update_callback updater,
                             jj::xml::layout_pointer element)
    : button(owner, std::move(updater), nullptr, false, std::move(element)),
      parent_slider(owner_slider) {}

// Each missing box ends the setup where it stands. A slider without `range` still has its thumb
// button, but no mouse relay of its own and no coordinate to move.
slider::slider(tb::aqueue& owner, value_callback callback, update_callback updater, float initial,
               jj::xml::layout_pointer element)
    : control(owner, std::move(updater), std::move(element)), on_value(std::move(callback)) {
    auto thumb_box = find_box(node, "thumb");
    if (!thumb_box) {
        log_missing_(" thumb control not found");
        return;
    }
    thumb = std::make_unique<slider_button>(*this, owner, on_update, thumb_box);
    auto range = find_box(node, "range");
    if (!range) {
        log_missing_(" range element not found");
        return;
    }
    auto range_corners = range->find_child(bcf_name("corners"));
    if (!range_corners)
        return;
    auto start = corner_point_(range_corners, "bottom-left");
    auto end = corner_point_(range_corners, "top-right");
    // A missing point or `x` leaves the margin at 0, so the track then begins or ends at the
    // slider's edge.
    if (auto x = start ? start->find_child(bcf_name("x")) : nullptr)
        range_start = vqm::frame::string_to_float(x->text());
    // The right corner's `x` counts from the right edge and is negative inside the slider; -12
    // becomes a margin of 12.
    if (auto x = end ? end->find_child(bcf_name("x")) : nullptr)
        range_end_margin = -vqm::frame::string_to_float(x->text());
    auto pos = find_box(node, "pos");
    if (!pos) {
        log_missing_(" pos element not found");
        return;
    }
    auto point = corner_point_(pos->find_child(bcf_name("corners")), "top-right");
    if (!point)
        return;
    // on_mouse takes pos_box as the sign that the setup got this far. pos_coord may still be
    // empty, which set_position and move_thumb check for themselves.
    pos_box = pos;
    pos_coord = point->find_child(bcf_name("x"));
    if (pos_coord)
        vqm::frame::set_coord_text(pos_coord, vqm::frame::float_to_string(initial));
    std::get<node_state::mouse_slot>(node->tag.callbacks) = uiproxy::relay_mouse_event(
        queue->get_reference(), [this](const pui::mouse_event& e) { on_mouse(e); });
}

slider::~slider() {
    pos_coord.reset();
    pos_box.reset();
    // Destroyed here, while the slider it refers to still has its members.
    thumb.reset();
    on_value = nullptr;
}

void slider::set_position(float value) {
    if (!pos_coord)
        return;
    vqm::frame::set_coord_text(pos_coord, vqm::frame::float_to_string(std::clamp(value, 0.f, 1.f)));
    // Ends a hold under way; otherwise the next pointer move would pull the thumb away from the
    // value just set.
    if (thumb && thumb->state != button::up)
        thumb->set_state(button::up);
    update();
}

// A press anywhere on the slider moves the thumb at once, while later moves count only with the
// thumb button down. Nothing here sets that state; this handler only reads it and sets it back to
// up.
void slider::on_mouse(const pui::mouse_event& event) {
    if (!pos_box || !thumb)
        return;
    const bool left = event.button == mouse::left_button;
    if (left && mouse::is_press(event.action)) {
        move_thumb(event);
        // Needed even though move_thumb can ask for an update itself: it does not do so for a
        // press outside the track.
        update();
    } else if (left && event.action == mouse::act_up) {
        // Done here as well as in the button because the pointer may have left the thumb by the
        // time it is released.
        thumb->set_state(button::up);
        update();
    } else if (event.action == mouse::act_move && thumb->state == button::down) {
        move_thumb(event);
    }
}

void slider::move_thumb(const pui::mouse_event& event) {
    if (!pos_coord)
        return;
    const float track = event.world.width - range_start - range_end_margin;
    // A slider no wider than its two margins has no track to divide by, so nothing is moved or
    // posted.
    if (track <= FLT_EPSILON)
        return;
    // With a width of 220 and margins of 10 the track is 200, so local_x 60 gives 50 / 200 = 0.25.
    // At local_x 5 the result is -0.025, which is posted as 0 without touching the text.
    float value = (event.local_x - range_start) / track;
    if (value < 0.f) {
        value = 0.f; // before the track: reported, the thumb stays
    } else if (value > 1.f) {
        value = 1.f;
    } else {
        vqm::frame::set_coord_text(pos_coord, vqm::frame::float_to_string(value));
        update();
    }
    // The value travels as a copy, so several moves in a row each report their own value.
    if (on_value)
        queue->post([callback = on_value, value] { callback(value); });
}

void slider::add_marker(const jj::xml::layout_pointer& marker, float value) {
    auto corners = marker ? marker->find_child(bcf_name("corners")) : nullptr;
    if (!shift_x_(corners, "bottom-left", value) || !shift_x_(corners, "top-right", value))
        return;
    auto thumb_box = find_box(node, "thumb");
    jj::xml::layout_node* parent = thumb_box ? thumb_box->parent : nullptr;
    if (!parent)
        return;
    auto& children = parent->children;
    // Finds the thumb by identity, not by name, as siblings may share its element name.
    auto at = std::find_if(children.begin(), children.end(),
                           [&](const auto& c) { return c.second == thumb_box; });
    // The parent link is a raw pointer that the insertion below does not set, so it is written by
    // hand.
    marker->parent = parent;
    children.insert(at, {marker->name(), marker});
}

void slider::remove_marker(const jj::xml::layout_pointer& marker) {
    auto thumb_box = find_box(node, "thumb");
    // The parent is known only by its raw pointer, hence the borrowed handle for the call.
    if (thumb_box && thumb_box->parent)
        vqm::frame::remove_child_node(marker, borrowed_(thumb_box->parent));
}

} // namespace bat::bc

/*
 * Turns presses and moves on the bar and thumb boxes into a position, and the position into
 * coordinate texts of the layout. A drag takes both handlers: the thumb's handler marks it as
 * begun, then the bar's handler sees the same press, takes its start again in bar units and
 * follows the moves through drag_to. Two ranges are in play: free_range converts pointer distance
 * into position, while effective_free_range converts position into the drawn edge. They differ
 * once the measured end caps are longer than the visible part.
 */
#include "layout/controls/scroll_bar.h"

#include "core/log/log.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/mouse_codes.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace bat::bc {

namespace {

using namespace mouse;

// Guards the lengths and ranges used as divisors below; a value within FLT_EPSILON of zero counts
// as zero.
bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

void log_missing_(const char* log_name, const char* what) {
    log_line line("bat");
    line << log_name << what;
    line.flush_error();
}

} // namespace

// Looks the boxes up in turn and stops at the first one missing. The mouse relays come last, so
// the handlers are bound only when there is a coordinate to move.
scroll_bar::scroll_bar(tb::aqueue& owner, update_callback updater, position_callback callback,
                       bool drag_moves, bool resize_ends, jj::xml::layout_pointer element,
                       bool vertical, const char* log_name)
    : control(owner, std::move(updater), std::move(element)), on_position(std::move(callback)),
      drag(drag_moves), resize_ends_drag(resize_ends), vertical_(vertical) {
    auto thumb = find_box(node, "thumb");
    if (!thumb) {
        log_missing_(log_name, " thumb control not found");
        return;
    }
    auto pos = find_box(node, "pos");
    if (!pos) {
        log_missing_(log_name, " pos element not found");
        return;
    }
    auto corners = pos->find_child(bcf_name("corners"));
    auto point = find_element(corners, bcf_name("point"), "name", "top-right");
    if (!point)
        return;
    pos_coord = point->find_child(bcf_name(vertical_ ? "y" : "x"));
    if (!pos_coord)
        return; // nothing to move: the bar takes no mouse input
    const auto self = queue->get_reference();
    std::get<node_state::mouse_slot>(node->tag.callbacks) =
        uiproxy::relay_mouse_event(self, [this](const pui::mouse_event& e) { on_track_mouse(e); });
    std::get<node_state::mouse_slot>(thumb->tag.callbacks) =
        uiproxy::relay_mouse_event(self, [this](const pui::mouse_event& e) { on_thumb_mouse(e); });
}

scroll_bar::~scroll_bar() {
    // The relays on the bar and the thumb stay; they find the queue gone.
    pos_coord.reset();
    on_position = nullptr;
}

// For a range of 0.75 and no measured caps, the thumb gets length 0.25, and position 0.5 puts the
// edge at 0.75 * 0.5 = 0.375, written as -0.375 on a vertical bar.
void scroll_bar::set_free_range(float range) {
    if (resize_ends_drag)
        dragging = false;
    free_range = std::clamp(range, 0.f, 1.f);
    // After a measurement this value comes from thumb_length, with the caps counted in, and the
    // plain range must not replace it.
    if (!caps_measured)
        effective_free_range = free_range;
    if (auto size = find_box(node, "thumb_size")) {
        // Must run before set_position below, which draws with the effective_free_range that this
        // call may change.
        const float length = thumb_length();
        auto point = find_element(size, bcf_name("point"), "name", "top-right");
        if (auto coord = point ? point->find_child(bcf_name(vertical_ ? "y" : "x")) : nullptr)
            vqm::frame::set_coord_text(coord, vqm::frame::float_to_string(length));
    }
    // The position stays, but its edge depends on the range and has to be written again.
    set_position(position);
}

// Starts from the visible part, 1 - free_range, and returns just that when a box or the composed
// tree is not there to measure. In that case effective_free_range and caps_measured are left as
// they were.
float scroll_bar::thumb_length() {
    float length = 1.f - free_range;
    const auto root = vqm::current_root_layer();
    const pui::element* top = root.valid ? pui::element_of(root.root_box) : nullptr;
    if (!top || !node || node->tag.id.empty())
        return length;
    // The bar is searched in the whole tree but the caps only below the bar, so caps with the same
    // ids in another bar are not taken.
    const pui::element* bar = pui::find_element(top, node->tag.id);
    auto first = find_box(node, vertical_ ? "bottom" : "start");
    auto second = find_box(node, vertical_ ? "top" : "end");
    if (!bar || !first || !second)
        return length;
    const pui::element* a = pui::find_element(bar, first->tag.id);
    const pui::element* b = pui::find_element(bar, second->tag.id);
    if (!a || !b)
        return length;
    auto extent = [&](const pui::element* e) {
        const pui::world_params w = pui::get_world_params(root.root_box, e);
        return vertical_ ? w.clip_height : w.clip_width;
    };
    const float whole = extent(bar);
    if (is_zero_(whole))
        return length; // a bar cut away entirely gives no measure
    // With a bar of 200, caps of 10 each and a free_range of 0.95, the visible part is 0.05 but
    // the caps need 20 / 200 = 0.1. The thumb gets 0.1 and travels 0.9.
    length = std::max(length, (extent(a) + extent(b)) / whole);
    effective_free_range = 1.f - length;
    caps_measured = true;
    return length;
}

void scroll_bar::set_position(float value) {
    if (!pos_coord)
        return;
    // Callers rely on this clamp: a click near an end or a drag past it hands in values outside
    // 0..1.
    position = std::clamp(value, 0.f, 1.f);
    const float edge = effective_free_range * position;
    // A vertical bar's spacer grows down from the top; 0 - edge keeps "0"
    // from being written as "-0".
    vqm::frame::set_coord_text(pos_coord,
                               vqm::frame::float_to_string(vertical_ ? 0.f - edge : edge));
    update();
}

// On a vertical bar local_y grows upward while the position grows downward, so on_track_mouse and
// drag_to turn the direction round.
float scroll_bar::along_(const pui::mouse_event& e) const {
    return vertical_ ? e.local_y : e.local_x;
}

float scroll_bar::length_(const pui::mouse_event& e) const {
    return vertical_ ? e.world.height : e.world.width;
}

void scroll_bar::on_thumb_mouse(const pui::mouse_event& event) {
    if (dragging || event.action != act_down || event.button != left_button)
        return;
    dragging = true;
    drag_start = along_(event); // from the thumb's own edge, until the bar sees the press
    drag_start_position = position;
}

void scroll_bar::on_track_mouse(const pui::mouse_event& event) {
    const float length = length_(event);
    // A press on the thumb must not jump. It does not as long as on_thumb_mouse has set `dragging`
    // before the bar sees the press, which then goes on to the branch below.
    if (!dragging && event.button == left_button && is_press(event.action) && !is_zero_(length) &&
        !is_zero_(free_range)) {
        // On a vertical bar 200 high, a press at local_y 150 gives fraction 0.75, which is 0.25
        // from the top; with a free_range of 0.5 the position becomes 0.5.
        const float fraction = along_(event) / length;
        set_position((vertical_ ? 1.f - fraction : fraction) / free_range);
        post_position_(true);
        return;
    }
    if (dragging && event.action == act_down && event.button == left_button) {
        // The thumb's press, seen again by the bar: later moves are measured
        // in the bar's units.
        drag_start = along_(event);
        drag_start_position = position;
    } else if (event.action == act_up && event.button == left_button) {
        dragging = false;
    }
    // With `drag` off the moves are ignored, yet `dragging` is still kept, so a press on the thumb
    // causes no jump.
    if (event.action == act_move && dragging && drag)
        drag_to(event);
}

void scroll_bar::drag_to(const pui::mouse_event& event) {
    const float length = length_(event);
    if (!pos_coord || is_zero_(length))
        return;
    // Measured from the press and not from the last move, so a pointer that overshoots an end and
    // comes back finds the thumb at the same place under it.
    const float moved = vertical_ ? drag_start - along_(event) : along_(event) - drag_start;
    float step = moved / length;
    // On a bar of 400 with a free_range of 0.5, moving 100 to the right gives 0.25 / 0.5, so the
    // position grows by 0.5.
    if (!is_zero_(free_range))
        step /= free_range;
    set_position(drag_start_position + step);
    post_position_(false);
}

void scroll_bar::post_position_(bool jump) {
    // The callback and the position are copied into the call, so it reports the value of this
    // event even if the bar has moved on by the time it runs.
    if (on_position)
        queue->post([callback = on_position, value = position, jump] { callback(value, jump); });
}

hscroll::hscroll(tb::aqueue& owner, update_callback updater, position_callback callback, bool drag,
                 bool resize_ends_drag, jj::xml::layout_pointer element)
    : scroll_bar(owner, std::move(updater), std::move(callback), drag, resize_ends_drag,
                 std::move(element), false, "bat::bc::hscroll::hscroll") {}

// The first `true` makes moves drag the thumb, the second selects the vertical axis.
vscroll::vscroll(tb::aqueue& owner, update_callback updater, position_callback callback,
                 bool resize_ends_drag, jj::xml::layout_pointer element)
    : scroll_bar(owner, std::move(updater), std::move(callback), true, resize_ends_drag,
                 std::move(element), true, "bat::bc::vscroll::vscroll") {}

} // namespace bat::bc

#include "shell/frames/popup_frame.h"

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "platform/win/win_types.h"
#include "platform/win/window_api.h"
#include "shell/frames/box_corner.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace vqm::frame {

namespace {

bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

bool starts_with_(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The node or one of its descendants carries the composed id. Nodes that
// were never composed have the empty id, which names no element of theirs.
bool holds_id_(const jj::xml::layout_pointer& node, const std::string& id) {
    if (!node || id.empty())
        return false;
    if (node->tag.id == id)
        return true;
    for (const auto& child : node->children)
        if (holds_id_(child.second, id))
            return true;
    return false;
}

// Writes `value` into the coordinate `axis` of the point. An expression is
// dropped for the plain number; its value was in layout units, which a
// plain number without units would not be, so the coordinate says "abs".
void write_coord_(const jj::xml::layout_pointer& point, const char* axis, float value) {
    const auto coord = point->find_child(bat::bc::bcf_name(axis));
    if (!coord)
        return;
    if (const auto exp = coord->find_child(bat::bc::bcf_name("exp"))) {
        remove_child_node(exp, coord);
        if (!bat::bc::get_attribute(coord, "units"))
            if (auto* start = std::get_if<jj::xml::event::start_element>(&coord->node))
                start->attributes.push_back(jj::xml::attribute{"units", "abs", "\""});
    }
    set_coord_text(coord, float_to_string(value));
}

} // namespace

popup::popup(main_window* controller, tb::aqueue& parent, const std::string& frame_name,
             const std::string& definition_id, jj::xml::layout_pointer layout,
             jj::xml::layout_pointer owner_node, bat::update_callback updater, close_callback close,
             outside_callback outside)
    : active(std::move(close), definition_id, parent, std::move(updater), frame_name,
             std::move(layout), std::move(owner_node)),
      central(controller), on_outside(std::move(outside)) {
    register_();
}

popup::popup(popup_shown_t, main_window* controller, tb::aqueue& parent,
             const std::string& frame_name, const std::string& definition_id,
             jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
             bat::update_callback updater, close_callback close, pui::world_point point,
             outside_callback outside)
    : active(std::move(close), definition_id, parent, std::move(updater), frame_name,
             std::move(layout), std::move(owner_node)),
      central(controller), on_outside(std::move(outside)) {
    show(owner->tag.id, point);
    register_();
}

popup::popup(active_for_box_t, main_window* controller, tb::aqueue& parent,
             const std::string& frame_name, jj::xml::layout_pointer layout,
             bat::update_callback updater, close_callback close, outside_callback outside)
    : active(active_for_box, std::move(close), parent, std::move(updater), frame_name,
             std::move(layout)),
      central(controller), on_outside(std::move(outside)) {
    register_();
}

void popup::register_() {
    register_popup(
        name, bat::uiproxy::relay_mouse_event(
                  queue_reference(), [this](const pui::mouse_event& e) { on_outside_mouse(e); }));
}

popup::~popup() {
    unregister_popup(name);
    if (element)
        std::get<bat::node_state::mouse_slot>(element->tag.callbacks) = nullptr;
    on_outside = nullptr;
    anchor_node.reset();
}

void popup::register_popup(const std::string& trap_name, pui::mouse_callback callback) {
    if (central)
        central->ui().post_register_mouse_trap({std::move(callback), trap_name, nullptr});
}

void popup::unregister_popup(const std::string& trap_name) {
    if (central)
        central->ui().post_unregister_mouse_trap(trap_name);
}

void popup::show(const std::string& anchor_id, pui::world_point point) {
    bat::bc::set_visible(false, element);
    refresh(false);
    queue.post([this, anchor_id, point] { position_(anchor_id, point); });
}

void popup::position_(const std::string& anchor_id, pui::world_point point) {
    const bc::root_layer_record root_layer =
        central ? central->root_layer() : bc::root_layer_record{};
    if (!root_layer.valid) {
        // Before the main window is composed there is nothing to place the
        // popup by: it stays hidden until it is shown again.
        log_line line(product_prefix);
        line << "vqm::frame::popup::position_"
             << ": bad model, id=" << name;
        line.flush_error();
        return;
    }
    namespace w = platform::win;
    const int cx = w::get_system_metrics(w::sm_cxfullscreen);
    const int cy = w::get_system_metrics(w::sm_cyfullscreen);

    const pui::element* root = pui::element_of(root_layer.root_box);
    const pui::element* anchor = anchor_id.empty() ? root : pui::find_element(root, anchor_id);
    if (!anchor)
        return;
    const pui::world_params a = pui::get_world_params(root_layer.root_box, anchor);

    const auto body_node = bat::bc::find_box(element, "body");
    if (!body_node)
        return;
    const pui::element* body = pui::find_element(root, body_node->tag.id);
    if (!body)
        return;
    const pui::world_params b = pui::get_world_params(root_layer.root_box, body);
    const auto& s = root_layer.scale;
    const int wpx = static_cast<int>(s(b.width));
    const int hpx = static_cast<int>(s(b.height));

    const pui::pixel_point p =
        pui::to_pixel_point({a.x + point.x, a.y + point.y},
                            pui::find_window_geometry(root_layer.root_box, anchor_id), s);

    float x = point.x;
    float y = point.y;
    if (!is_zero_(b.width) && !is_zero_(b.height)) {
        if (p.x + wpx > cx || x + b.width > a.clip_width)
            x = point.x - b.width;
        if (b.height > a.clip_height) {
            y = point.y >= a.clip_height * 0.5f ? point.y - b.height : point.y;
        } else {
            y = point.y - b.height;
            bool at_bottom = false;
            if (p.y + hpx > cy || y < 0) {
                y = point.y;
                if (point.y < 0) {
                    y = 0;
                    at_bottom = true;
                }
            }
            if (!at_bottom && y + b.height > a.clip_height)
                y = a.clip_height - b.height;
        }
        if (x < 0)
            x = 0;
    }

    if (const auto corner =
            bat::bc::find_element(body_node, bat::bc::bcf_name("point"), "name", "bottom-left")) {
        write_coord_(corner, "x", x);
        write_coord_(corner, "y", y);
    } else {
        log_line line(product_prefix);
        line << "vqm::frame::popup::position_"
             << ":bottom-left not found id=" << name;
        line.flush_error();
    }
    bat::bc::set_visible(true, element);
    refresh(false);
}

bool popup::on_anchor_(const pui::mouse_event& event) const {
    // Only a box that holds the anchor reports a press on it under its own
    // id: a box that traps the mouse over the anchor's ancestors (a title
    // bar over its buttons) takes the presses its passing children let
    // through.
    if (!anchor_node || anchor_node->tag.id.empty() || !central || event.id.empty() ||
        !starts_with_(anchor_node->tag.id, event.id + "/") || !bat::bc::is_visible(anchor_node))
        return false;
    const bc::root_layer_record root_layer = central->root_layer();
    if (!root_layer.valid)
        return false;
    const pui::element* anchor =
        pui::find_element(pui::element_of(root_layer.root_box), anchor_node->tag.id);
    if (!anchor)
        return false;
    const pui::world_params a = pui::get_world_params(root_layer.root_box, anchor);
    return event.world.x >= a.x && event.world.x < a.x + a.width && event.world.y >= a.y &&
           event.world.y < a.y + a.height;
}

void popup::on_outside_mouse(const pui::mouse_event& event) {
    if (keep_open || !on_outside || (element && element->tag.suppressed) ||
        !bat::bc::mouse::is_press(event.action))
        return;
    const std::string& id = event.id;
    // The anchor and what it holds (a button's label takes the press).
    if (anchor_node && !anchor_node->tag.id.empty() &&
        (anchor_node->tag.id == id || starts_with_(id, anchor_node->tag.id + "/") ||
         holds_id_(anchor_node, id)))
        return;
    // Composed ids carry their parent's id as a prefix.
    if (element && !element->tag.id.empty() && starts_with_(id, element->tag.id))
        return;
    if (on_anchor_(event))
        return;
    if (holds_id_(element, id))
        return;
    // The creator normally closes the popup here, which destroys
    // `on_outside`: a copy runs, and nothing of the popup is touched after.
    const outside_callback outside = on_outside;
    outside();
}

} // namespace vqm::frame

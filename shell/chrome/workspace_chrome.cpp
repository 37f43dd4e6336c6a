/*
 * Composes the main window from its skin layout and turns mouse input into changes of its
 * rectangle. A full composition gives up unless the frame and title pictures are in; otherwise it
 * fits the configured rectangle to the screen, writes it back, and keeps the built box tree in the
 * record. Handlers are hung on the layout nodes before the tree is built. Drags then edit the
 * shared configuration: a title drag shifts the existing root box, while a resize or a change of
 * look composes again. The owner hears of all this through named events.
 */
#include "shell/chrome/workspace_chrome.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/composer/composer.h"
#include "layout/controls/mouse_codes.h"
#include "layout/walker/layout_walker.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <utility>

namespace vqm::bc {

namespace mouse = bat::bc::mouse;
using bat::node_state;

namespace {

// The chrome's resize areas, in the order of border_type, and the frame
// piece whose look follows each.
const char* const border_ids[] = {"right_size_border", "left_size_border", "bottom_size_border",
                                  "top_size_border"};
// Both tables are indexed by border_type: bind_handlers takes border_ids[type] and on_border_mouse
// piece_ids[type]. An entry out of step with the enum would let one border be dragged while
// another lights up.
const char* const piece_ids[] = {"frame_right", "frame_left", "frame_bottom", "frame_top"};

// The factors as the window system's code has them: single-precision
// constants, the product in double precision, truncated toward zero.
std::int32_t share_(std::int32_t side, float factor) {
    // 0.95f is slightly less than 0.95, so a side of 1920 gives 1823.99998 and is cut to 1823, not
    // 1824.
    return static_cast<std::int32_t>(static_cast<double>(side) * static_cast<double>(factor));
}

} // namespace

// A value of -1 is unset and is filled in on its own: {-1, 30, 500, -1} on a 1000 by 800 screen
// gives {25, 30, 500, 759}. The later checks run on the filled values.
window_rect fit_window(window_rect view, screen_area screen) {
    const std::int32_t cx = screen.width;
    const std::int32_t cy = screen.height;
    std::int32_t x = view.left == -1 ? share_(cx, 0.025f) : view.left;
    std::int32_t y = view.top == -1 ? share_(cy, 0.025f) : view.top;
    std::int32_t w = view.width == -1 ? share_(cx, 0.95f) : view.width;
    std::int32_t h = view.height == -1 ? share_(cy, 0.95f) : view.height;
    // One short side throws out all four values, position included: {100, 50, 766, 63} on 1920 by
    // 1040 gives {48, 26, 1823, 987}.
    if (w < min_window_side || h < min_window_side) {
        // A size the layout cannot take (a broken or hand-edited
        // configuration): the window starts as it does the first time.
        x = share_(cx, 0.025f);
        y = share_(cy, 0.025f);
        w = share_(cx, 0.95f);
        h = share_(cy, 0.95f);
    }
    // The window has to reach more than 10 pixels into the screen from the left, so x = -395 with
    // w = 400 becomes 0, since only 5 would show. Each axis is repaired alone and the size is
    // kept.
    if (x + w <= 10 || x >= cx)
        x = 0;
    if (y >= cy || y + h <= 10)
        y = 0;
    return {x, y, w, h};
}

// Moves the right or bottom border by the pointer's distance from the anchor, then makes the
// pointer the new anchor. At the minimum the anchor stays where the border stopped, so the length
// grows only once the pointer has come back past it: with 100 pixels and the anchor at 500, a
// pointer at 400 gives 64 and 464, 420 changes nothing, and 470 gives 70.
void drag_far_border(std::int32_t& length, std::int32_t& anchor, std::int32_t pointer) {
    const std::int32_t m = min_window_side;
    const std::int32_t growth = pointer - anchor;
    if (length == m) {
        if (growth > 0) {
            length += growth;
            anchor = pointer;
        }
        return;
    }
    if (length + growth > m - 1) {
        length += growth;
        anchor = pointer;
    } else {
        anchor = anchor - length + m;
        length = m;
    }
}

// Moves the left or top border, where growth means a smaller coordinate and the edge must shift
// against the length to keep the far side still. From length 200 and edge 100, a pointer at 300
// stops at length 64 and edge 236; the two add up to 300 before and after.
void drag_near_border(std::int32_t& length, std::int32_t& edge, std::int32_t& anchor,
                      std::int32_t pointer) {
    const std::int32_t m = min_window_side;
    const std::int32_t growth = anchor - pointer;
    if (length == m) {
        if (growth > 0) {
            length += growth;
            anchor = pointer;
            edge -= growth;
        }
        return;
    }
    if (length + growth > m - 1) {
        if (edge - growth < 0) {
            // The edge stops at the screen's edge.
            length = edge + length;
            anchor -= edge;
            edge = 0;
        } else {
            length += growth;
            edge -= growth;
            anchor = pointer;
        }
    } else {
        edge += length - m;
        anchor = anchor + length - m;
        length = m;
    }
}

workspace::workspace(tb::aqueue& owner, jj::xml::layout_pointer layout,
                     const std::string& layout_folder, std::shared_ptr<vqm::user_config> config)
    : fragment(owner, std::move(layout), layout_folder), configuration(std::move(config)) {}

// The handlers on the layout nodes capture this, and the layout is shared and can outlive the
// controller, so each slot that bind_handlers fills is emptied here. The lookups need the model,
// which the base still holds while this body runs.
workspace::~workspace() {
    if (const auto root = root_()) {
        std::get<node_state::state_slot>(root->tag.callbacks) = nullptr;
        if (const auto body = below_root_("body"))
            std::get<node_state::state_slot>(body->tag.callbacks) = nullptr;
        for (const char* id :
             {"title_bar", "size_rb", border_ids[0], border_ids[1], border_ids[2], border_ids[3]})
            if (const auto node = below_root_(id))
                std::get<node_state::mouse_slot>(node->tag.callbacks) = nullptr;
    }
    record = {};
    configuration.reset();
}

jj::xml::layout_pointer workspace::root_() const {
    return model ? bat::bc::composer::find_root(model) : nullptr;
}

jj::xml::layout_pointer workspace::below_root_(const std::string& id) const {
    const auto root = root_();
    return root ? bat::bc::find_by_attribute(root, "id", id) : nullptr;
}

bool workspace::images_ready(const jj::xml::layout_pointer& node) {
    if (!node)
        return true;
    for (const auto& image : node->select_descendants(bat::bc::bcf_name("image")))
        if (image->tag.state != node_state::ready)
            return false;
    return true;
}

void workspace::raise_updated_() {
    if (record.valid)
        raise_event("updated");
}

// Replaces one node's box inside the present tree when it can: the record must be valid and the
// node's id must be found among the composed boxes. Otherwise the whole window is composed again.
void workspace::update(const bat::update_info& info, bool reparse) {
    if (!record.valid || !info.node || info.node->tag.id.empty()) {
        bind_layout(reparse);
        return;
    }
    const std::string& id = info.node->tag.id;
    if (pui::box_empty(pui::find_element_entry(record.root_box, id).box)) {
        bind_layout(reparse);
        return;
    }
    const pui::child_entry parent = pui::find_parent_entry(record.root_box, id);
    named_refs.clear();
    bind_handlers();
    compose_box(folder, record.root_box, pui::element_of(parent.box), info.node, parent.id, reparse,
                record.scale);
    raise_updated_();
}

void workspace::bind_layout(bool reparse) {
    const auto root = root_();
    if (!root)
        return;
    const auto content = root->find_child(bat::bc::bcf_name("content"));
    // The chrome shows only with its pictures: a frame without them would
    // be drawn as holes.
    if (const auto window =
            content ? bat::bc::find_by_attribute(content, "id", "main_window") : nullptr) {
        // The flag is taken back before the check, since an earlier call may have set it while a
        // picture was not ready. A piece that the layout lacks does not hold the window back.
        window->tag.suppressed = false;
        for (const char* piece : {"frame_left_top", "frame_top", "frame_right", "frame_left"}) {
            const auto box = bat::bc::find_element(window, bat::bc::bcf_name("box"), "id", piece);
            if (box && !images_ready(box)) {
                window->tag.suppressed = true;
                return;
            }
        }
    }
    if (const auto title =
            content ? bat::bc::find_by_attribute(content, "id", "title_bar") : nullptr) {
        title->tag.suppressed = false;
        if (!images_ready(title)) {
            title->tag.suppressed = true;
            return;
        }
    }

    const screen_area screen = full_screen_area();
    const window_rect view = fit_window(
        {configuration->left, configuration->top, configuration->width, configuration->height},
        screen);
    // The fitted pixels go back into the shared configuration, so the drag code can add to them
    // without meeting an unset -1.
    configuration->left = view.left;
    configuration->top = view.top;
    configuration->width = view.width;
    configuration->height = view.height;
    const layout_scale scale{static_cast<float>(std::min(screen.width, screen.height))};

    // The root box copies its callbacks when it is composed: they are bound
    // before, so that the window's first composition already reports a close.
    bind_handlers();
    bat::bc::composer::auto_id_counter = 0;
    bat::bc::composer c(root, scale, folder, reparse);
    if (!c.compose())
        return;
    root->tag.id = c.id;
    pui::element* window = pui::element_of(c.created_box);
    const float unit = scale(1.0f);
    window->attributes.top_right.x = static_cast<float>(view.width) / unit;
    window->attributes.top_right.y = static_cast<float>(view.height) / unit;
    window->attributes.top_right.x_unit = 0;
    window->attributes.top_right.y_unit = 0;
    set_root_position(c.created_box, view.left, view.top, position_mode::absolute);
    // Does nothing if the call above found every part; otherwise it tries again before the content
    // is composed.
    bind_handlers();
    record = compose_content(root, *this, c.created_box, reparse, scale);
    raise_updated_();
}

void workspace::bind_handlers() {
    if (handlers_bound)
        return;
    const auto root = root_();
    if (!root)
        return;
    // Set first and taken back by any part that is not found, so a partly bound layout is bound
    // again from the start on the next call.
    handlers_bound = true;
    const auto self = queue_reference();
    auto on_state = [self, this] {
        return bat::uiproxy::relay_state_change(
            self, [this](const pui::state_change& change) { on_state_change(change); });
    };
    auto bind_mouse = [&](const char* id, pui::mouse_callback handler) {
        const auto node = below_root_(id);
        if (!node) {
            handlers_bound = false; // the next composition tries again
            return;
        }
        std::get<node_state::mouse_slot>(node->tag.callbacks) =
            bat::uiproxy::relay_mouse_event(self, std::move(handler));
    };
    std::get<node_state::state_slot>(root->tag.callbacks) = on_state();
    if (const auto body = below_root_("body"))
        std::get<node_state::state_slot>(body->tag.callbacks) = on_state();
    else
        handlers_bound = false;
    bind_mouse("title_bar", [this](const pui::mouse_event& e) { on_title_mouse(e); });
    bind_mouse("size_rb", [this](const pui::mouse_event& e) { on_grip_mouse(e); });
    for (border_type type : {right, bottom, top, left})
        bind_mouse(border_ids[type],
                   [this, type](const pui::mouse_event& e) { on_border_mouse(type, e); });
}

void workspace::on_state_change(const pui::state_change& change) {
    switch (change.state) {
    case 2:
        raise_event("exit");
        break;
    case 3:
        raise_event("minimize_window");
        break;
    case 4:
        raise_event("restore_window");
        break;
    default:
        break;
    }
}

void workspace::on_title_mouse(const pui::mouse_event& e) {
    if (e.action == mouse::act_down && e.button == mouse::left_button) {
        title_drag = true;
        drag_changed = false;
        anchor_x = e.x;
        anchor_y = e.y;
    } else if (e.action == mouse::act_up) {
        // The order of the two exchanges matters: drag_changed is shared with the resize drags, so
        // a release that ends no title drag must not clear it.
        if (std::exchange(title_drag, false) && std::exchange(drag_changed, false))
            raise_event("placed");
    } else if (e.action == mouse::act_move && title_drag) {
        const std::int32_t dx = e.x - anchor_x;
        const std::int32_t dy = e.y - anchor_y;
        if (dx == 0 && dy == 0)
            return;
        anchor_x = e.x;
        anchor_y = e.y;
        set_root_position(record.root_box, dx, dy, position_mode::relative);
        configuration->left += dx;
        configuration->top += dy;
        drag_changed = true;
        raise_event("move");
        raise_updated_();
    }
}

void workspace::on_border_mouse(border_type type, const pui::mouse_event& e) {
    const auto piece = model ? bat::bc::find_by_attribute(model, "id", piece_ids[type]) : nullptr;
    on_resize_mouse(type, piece, e, &workspace::resize_border_);
}

void workspace::on_grip_mouse(const pui::mouse_event& e) {
    const auto grip = model ? bat::bc::find_by_attribute(model, "id", "size_rb") : nullptr;
    on_resize_mouse(grip_drag, grip, e, &workspace::resize_grip_);
}

void workspace::on_resize_mouse(std::int32_t kind, const jj::xml::layout_pointer& piece,
                                const pui::mouse_event& e,
                                void (workspace::*resize)(std::int32_t, std::int32_t)) {
    if (!piece)
        return;
    std::string& look = piece->tag.selector;
    bool changed = false;
    if (e.inside && look != "mouse_over") {
        look = "mouse_over";
        changed = true;
    } else if (drag_kind != kind && !e.inside && look != "default") {
        look = "default";
        changed = true;
    }
    bool placed = false;
    if (e.action == mouse::act_down && e.button == mouse::left_button) {
        drag_kind = kind;
        drag_changed = false;
        anchor_x = e.x;
        anchor_y = e.y;
        if (!changed)
            return;
    } else if (e.action == mouse::act_up) {
        look = "default";
        placed = drag_kind != no_drag && std::exchange(drag_changed, false);
        drag_kind = no_drag;
    } else if (e.action == mouse::act_move && drag_kind == kind) {
        if (e.x == anchor_x && e.y == anchor_y)
            return;
        (this->*resize)(e.x, e.y);
        drag_changed = true;
    } else if (!changed) {
        return;
    }
    // Reached for a changed look as well as a changed size, as both need a new composition. The
    // look is kept on the layout node and the size in the configuration, so both must be set
    // before bind_layout.
    raise_event("resize");
    bind_layout(false);
    raise_updated_();
    if (placed)
        raise_event("placed");
}

void workspace::resize_border_(std::int32_t x, std::int32_t y) {
    vqm::user_config& view = *configuration;
    // Runs only while the drag of this same border is on, so drag_kind names the border that was
    // hit. Left and top also move the window's corner.
    switch (drag_kind) {
    case right:
        drag_far_border(view.width, anchor_x, x);
        break;
    case left:
        drag_near_border(view.width, view.left, anchor_x, x);
        break;
    case bottom:
        drag_far_border(view.height, anchor_y, y);
        break;
    case top:
        drag_near_border(view.height, view.top, anchor_y, y);
        break;
    default:
        break;
    }
}

void workspace::resize_grip_(std::int32_t x, std::int32_t y) {
    drag_far_border(configuration->width, anchor_x, x);
    drag_far_border(configuration->height, anchor_y, y);
}

} // namespace vqm::bc

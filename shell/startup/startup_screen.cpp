/*
 * Turns the start-up layout into a centred window record and keeps it moving. bind_layout makes
 * the first composition and starts a chain of delayed ticks; each tick composes afresh, shifts the
 * progress box in the result and schedules the next. The mouse handlers only change the button's
 * state in the layout, so the following composition is what makes a press or a hover visible. The
 * layout, the record and the progress state are shared by all these steps.
 */
#include "shell/startup/startup_screen.h"

#include "layout/bcf/layout_lookup.h"
#include "layout/composer/composer.h"
#include "layout/controls/mouse_codes.h"
#include "layout/walker/layout_walker.h"
#include "shell/chrome/root_position.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <utility>

namespace vqm::bc {

namespace mouse = bat::bc::mouse;
using bat::node_state;

startup::startup(tb::aqueue& owner, const std::string& layout_folder,
                 jj::xml::layout_pointer layout)
    : fragment(owner, std::move(layout), layout_folder) {}

// The layout is shared and can outlive the controller, while the handlers in its nodes capture
// `this`; both slots of the root and the button are therefore emptied here.
startup::~startup() {
    progress.stopped = true;
    for (const auto& node :
         {model ? bat::bc::composer::find_root(model) : nullptr, element_("button")}) {
        if (!node)
            continue;
        std::get<node_state::mouse_slot>(node->tag.callbacks) = nullptr;
        std::get<node_state::state_slot>(node->tag.callbacks) = nullptr;
    }
    progress.node.reset();
    record = {};
}

jj::xml::layout_pointer startup::element_(const std::string& id) const {
    return model ? bat::bc::find_by_attribute(model, "id", id) : nullptr;
}

void startup::update(const bat::update_info&, bool from_skin) {
    bind_layout(from_skin);
}

void startup::bind_layout(bool) {
    if (const auto button = element_("button"))
        button->tag.suppressed = true;
    bind_handlers();
    record = compose(false);
    if (!record.valid)
        return;
    // The node doubles as the mark that the sweep has started. Composing the layout again finds it
    // set and schedules nothing, so there is never a second chain of ticks, and a sweep that has
    // ended is not started again.
    if (const auto moving = element_("progress"); moving && !progress.node) {
        progress.node = moving;
        progress.step = 0;
        schedule_tick();
    }
    raise_updated();
}

root_layer_record startup::compose(bool progress_shown) {
    const auto root = model ? bat::bc::composer::find_root(model) : nullptr;
    if (!root)
        return {};
    // The flag must be set before the composer runs, since it decides whether the composed tree
    // has the progress box.
    if (const auto moving = element_("progress"))
        moving->tag.suppressed = !progress_shown;

    // One layout unit is S + 0.5 pixels; the window is counted S pixels wide
    // when it is centred.
    const screen_area screen = full_screen_area();
    // A screen 1920 pixels wide gives 480, cut to 400, and a unit of 400.5 pixels; one 1280 wide
    // gives 320 and a unit of 320.5.
    const std::int32_t s = std::min(screen.width / 4, widest);
    const layout_scale scale{static_cast<float>(s) + 0.5f};

    bat::bc::composer::auto_id_counter = 0;
    bat::bc::composer c(root, scale, folder, false);
    if (!c.compose())
        return {};
    root->tag.id = c.id;
    const pui::world_params params = pui::get_world_params(c.created_box, nullptr);
    // The height is known only once the tree is composed. With a unit of 400.5 a root half a unit
    // high gives 200.25, cut to 200; on an area of 1920 x 1040 the window then stands at (760,
    // 420).
    const auto height = static_cast<std::int32_t>(scale(params.clip_height));
    set_root_position(c.created_box, (screen.width - s) / 2, (screen.height - height) / 2,
                      position_mode::absolute);
    // Bound again with every composition: the button's selector is set by a press after
    // bind_layout, so it is a later tick that gives the button its handlers.
    bind_handlers();
    return compose_content(root, *this, c.created_box, true, scale);
}

void startup::bind_handlers() {
    const auto root = model ? bat::bc::composer::find_root(model) : nullptr;
    if (!root)
        return;
    const auto self = queue_reference();
    std::get<node_state::mouse_slot>(root->tag.callbacks) = bat::uiproxy::relay_mouse_event(
        self, [this](const pui::mouse_event& e) { on_root_mouse(e); });
    std::get<node_state::state_slot>(root->tag.callbacks) = bat::uiproxy::relay_state_change(
        self, [this](const pui::state_change& change) { on_root_state(change); });
    // Before the first press the button has no look yet, and no handlers.
    const auto button = element_("button");
    if (!button || button->tag.selector.empty())
        return;
    std::get<node_state::mouse_slot>(button->tag.callbacks) = bat::uiproxy::relay_mouse_event(
        self, [this](const pui::mouse_event& e) { on_button_mouse(e); });
    std::get<node_state::state_slot>(button->tag.callbacks) = bat::uiproxy::relay_state_change(
        self, [this](const pui::state_change& change) { on_button_state(change); });
}

void startup::schedule_tick() {
    if (progress.stopped)
        return;
    const tb::owner_token token = delayed.add();
    queue.post_delayed({tick_ms, [this, token] { on_tick(token); }, token});
}

// Only the call at the end keeps the sweep going, so a busy queue or a failed composition ends it,
// while a missing progress box does not. The token is released first, so that no early return
// leaves it behind.
void startup::on_tick(tb::owner_token token) {
    delayed.release(token);
    if (queue.items.size() > busy_items)
        return; // a busy thread: the sweep ends for good
    record = compose(true);
    if (!record.valid)
        return;
    const auto moving = element_("progress");
    pui::element* box =
        moving ? pui::find_element(pui::element_of(record.root_box), moving->tag.id) : nullptr;
    if (box) {
        // The box was composed from the layout just now: its corners hold
        // their layout values, one box width left of them is the start.
        const float width = pui::get_world_params(record.root_box, box).clip_width;
        const float window = pui::get_world_params(record.root_box, nullptr).clip_width;
        const float step = (width + window) / static_cast<float>(sweep_steps);
        float shift = -width;
        // Steps 0 to 222 give 223 places, from one width left of the window to its right edge. The
        // tick after them finds 223, goes back to the start and leaves the counter at 0, so the
        // start place comes twice in a row.
        if (progress.step > sweep_steps)
            progress.step = 0;
        else
            shift += static_cast<float>(progress.step++) * step;
        // Both corners move by the same shift, which keeps the width. Only the composed box is
        // changed, not the layout, so shifts do not add up from tick to tick.
        box->attributes.bottom_left.x += shift;
        box->attributes.top_right.x += shift;
        raise_updated();
    }
    schedule_tick();
}

void startup::raise_updated() {
    if (record.valid)
        raise_event("updated");
}

void startup::on_root_mouse(const pui::mouse_event& e) {
    if ((e.action != mouse::act_down && e.action != mouse::act_unsent_double_click) ||
        e.button != mouse::left_button)
        return;
    const auto button = element_("button");
    // Only a hidden button is reset to "default"; a press while it is shown must not overwrite the
    // look that on_button_mouse keeps.
    if (button && button->tag.suppressed) {
        button->tag.suppressed = false;
        button->tag.selector = "default";
    }
}

void startup::on_root_state(const pui::state_change& change) {
    if (change.state == 2)
        raise_event("exit");
}

void startup::on_button_mouse(const pui::mouse_event& e) {
    // Moves pass whatever button they carry; the other actions count for the left button only.
    if (e.button != mouse::left_button && e.action != mouse::act_move)
        return;
    const auto button = element_("button");
    if (!button)
        return;
    std::string& look = button->tag.selector;
    switch (e.action) {
    case mouse::act_down:
        look = "mouse_down";
        break;
    case mouse::act_up:
        // A click is a release inside after a press on the button; the look then stays
        // "mouse_down". A release anywhere else only resets the look.
        if (e.inside && look == "mouse_down")
            raise_event("exit");
        else
            look = "default";
        break;
    // "mouse_down" is left alone by moves, so a pointer dragged off the button and back still
    // completes the click.
    case mouse::act_move:
        if (e.inside && (look == "default" || look.empty()))
            look = "mouse_over";
        else if (!e.inside && look == "mouse_over")
            look = "default";
        break;
    case mouse::act_unsent_double_click:
    case mouse::act_double_click:
        raise_event("exit");
        break;
    default:
        break;
    }
}

void startup::on_button_state(const pui::state_change&) {}

} // namespace vqm::bc

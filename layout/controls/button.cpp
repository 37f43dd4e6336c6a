/*
 * Turns the mouse events of a box into one of three looks and a posted click. Events reach
 * button::on_mouse through a relay on the button's queue, or directly from the owner if the button
 * is passive; next_state_ picks the new state and decides on the click, and set_state switches the
 * child boxes. A labeled button forwards events from its whole box to a passive inner button, or
 * leaves them to an active one.
 */
#include "layout/controls/button.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "windowing/uiproxy/uiproxy.h"

namespace bat::bc {

namespace {

using namespace mouse;

// The state an event leads to from `current`; `click` is set when the event
// completes a click.
int next_state_(const pui::mouse_event& e, int current, bool keep_pressed, bool& click) {
    const bool over = e.inside;
    switch (e.action) {
    case act_down:
        // A press outside the button changes nothing, so the release that ends it cannot click
        // unless the button was already down.
        return over ? button::down : current;
    case act_up:
        // The state must still be down here. With keep_pressed, leaving and coming back before the
        // release still clicks; without it, the move outside has already led to up.
        click = over && current == button::down;
        return over ? button::mouseover : button::up;
    case act_unsent_double_click:
    case act_double_click: // the first press and release already clicked once
        click = true;
        // Going to up rather than down keeps the release that follows a double click from clicking
        // once more.
        return button::up;
    case act_move:
        if (current == button::down && (keep_pressed || over))
            return button::down;
        return over ? button::mouseover : button::up;
    default:
        return current;
    }
}

} // namespace

button::button(tb::aqueue& owner, update_callback updater, std::function<void()> click,
               bool passive_, jj::xml::layout_pointer element)
    : control(owner, std::move(updater), std::move(element)), on_click(std::move(click)),
      passive(passive_) {
    if (!passive && node)
        std::get<node_state::mouse_slot>(node->tag.callbacks) = uiproxy::relay_mouse_event(
            queue->get_reference(), [this](const pui::mouse_event& e) { on_mouse(e); });
    bc::set_visible(true, node);
    up_box = find_box(node, "up");
    down_box = find_box(node, "down");
    mouseover_box = find_box(node, "mouseover");
    // The state starts as initial, which differs from up, so this call is not cut short as a
    // repeat.
    set_state(up);
    bc::set_visible(true, up_box);
    bc::set_visible(false, down_box);
    bc::set_visible(false, mouseover_box);
    update();
}

button::~button() {
    if (node)
        vqm::frame::clear_node_callbacks(node->tag);
    up_box.reset();
    mouseover_box.reset();
    down_box.reset();
    on_click = nullptr;
}

// Other mouse buttons are ignored, but moves count whatever button they carry, since they drive
// the hover look. Because the click is posted, a handler may destroy this button, as the browser's
// reset marker does, without on_mouse still running on it.
void button::on_mouse(const pui::mouse_event& event) {
    if (event.button != mouse::left_button && event.action != mouse::act_move)
        return;
    bool click = false;
    const int next = next_state_(event, state, keep_pressed, click);
    // The click runs after this event, on this thread.
    if (click && on_click)
        queue->post(on_click);
    // Moves that leave the state alone ask for no update, so the layout is not composed again for
    // each one.
    if (set_state(next))
        update();
}

bool button::set_state(int value) {
    if (value == state)
        return false;
    switch (value) {
    case down:
        // A button without a "down" box shows its "up" look while pressed; a missing "mouseover"
        // box is treated the same way below.
        if (down_box) {
            bc::set_visible(true, down_box);
            bc::set_visible(false, up_box);
            bc::set_visible(false, mouseover_box);
        } else {
            bc::set_visible(false, mouseover_box);
            bc::set_visible(true, up_box);
        }
        break;
    case mouseover:
        bc::set_visible(false, down_box);
        if (mouseover_box) {
            bc::set_visible(false, up_box);
            bc::set_visible(true, mouseover_box);
        } else {
            bc::set_visible(true, up_box);
        }
        break;
    case up:
        bc::set_visible(false, down_box);
        bc::set_visible(true, up_box);
        bc::set_visible(false, mouseover_box);
        break;
    // Another value is recorded but leaves the boxes as they are.
    default:
        break;
    }
    state = value;
    return true;
}

void button::reset() {
    if (state == up)
        return;
    set_state(up);
    update();
}

labeled_button::labeled_button(tb::aqueue& owner, update_callback updater,
                               std::function<void()> click, const std::string& label_text,
                               jj::xml::layout_pointer element)
    : control(owner, std::move(updater), std::move(element)) {
    if (auto box = find_box(node, "button")) {
        const auto trap = box->find_child(bcf_name("trap_mouse"));
        const bool own_surface = trap && trap->text() == "yes";
        // Just one of the two boxes gets a relay: this one with a passive inner button, or the
        // inner button's own box. An event is therefore not handled twice.
        if (!own_surface)
            std::get<node_state::mouse_slot>(node->tag.callbacks) = uiproxy::relay_mouse_event(
                queue->get_reference(), [this](const pui::mouse_event& e) { on_mouse(e); });
        inner = std::make_unique<button>(*queue, on_update, std::move(click), !own_surface, box);
    }
    if (auto box = find_box(node, "label")) {
        label = std::make_unique<html>(*queue, on_update, nullptr, nullptr, nullptr, nullptr, box);
        label->set_html(label_text, "", {}, true);
    }
    bc::set_visible(true, node);
    update();
}

// The inner controls have queues below this control's queue, so they go before the base destructor
// drops it.
labeled_button::~labeled_button() {
    label.reset();
    inner.reset();
}

// The event is passed on unchanged, so its `inside` refers to the whole box and a release over the
// label also completes a click.
void labeled_button::on_mouse(const pui::mouse_event& event) {
    if (inner)
        inner->on_mouse(event);
}

} // namespace bat::bc

/*
 * Binds a control to its element, queue and update callback, and lets a group of new controls
 * share one update through update_hold.
 */
#include "layout/controls/control.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/visibility.h"

#include <utility>

namespace bat::bc {

namespace {

std::string id_of_(const jj::xml::layout_pointer& element) {
    const auto* a = get_attribute(element, "id");
    return a ? a->value : std::string();
}

} // namespace

update_hold::update_hold(update_callback owner) : state_(std::make_shared<state>()) {
    state_->owner = std::move(owner);
}

update_callback update_hold::updater() const {
    // The callback shares the state, so it stays valid after the hold is gone. Held requests lose
    // their own node: three of them end as one update of the node given to release.
    return [held = state_](const update_info& info) {
        if (held->holding)
            held->due = true;
        else
            held->owner(info);
    };
}

void update_hold::release(const jj::xml::layout_pointer& node) {
    if (!state_->holding)
        return;
    state_->holding = false;
    if (std::exchange(state_->due, false))
        state_->owner(update_info{node});
}

// The member order matters: id is read from node, and the queue is named by id.
control::control(tb::aqueue& owner, update_callback updater, jj::xml::layout_pointer element)
    : node(std::move(element)), id(id_of_(node)), queue(std::make_unique<tb::aqueue>(id, owner)),
      on_update(std::move(updater)) {}

control::~control() {
    on_update = nullptr;
    id.clear();
    // Calls still queued or delayed in the queue die with it.
    queue.reset();
    node.reset();
}

void control::set_visible(bool show) {
    bc::set_visible(show, node);
    update();
}

void control::update() {
    on_update(update_info{node});
}

} // namespace bat::bc

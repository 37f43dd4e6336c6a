/*
 * Changes a parsed layout tree in place. set_coord_text builds on set_node_text and also marks the
 * parsed coordinate as stale. The child functions keep two records in step, the parent's child
 * list and the child's `parent` pointer.
 */
#include "layout/bcf/node_edit.h"

#include <algorithm>
#include <cctype>
#include <variant>

namespace vqm::frame {

namespace {

std::string trim_(const std::string& text) {
    // isspace is undefined for negative char values, hence the cast.
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For text of blanks only, `first` is the end and `last` the beginning, so the order test
    // avoids an invalid range.
    return first < last ? std::string(first, last) : std::string();
}

// Assigns null to each tuple position listed in `Slot`; positions left out keep their callback.
template <std::size_t... Slot>
void clear_slots_(bat::node_state::callback_slots& slots, std::index_sequence<Slot...>) {
    ((std::get<Slot>(slots) = nullptr), ...);
}

} // namespace

void set_node_text(const jj::xml::layout_pointer& node, const std::string& text) {
    if (!node)
        return;
    if (auto cdata = node->find_child(jj::xml::cdata_name())) {
        if (auto* t = std::get_if<jj::xml::event::char_data>(&cdata->node)) {
            t->text = text;
            return;
        }
    }
    const std::string trimmed = trim_(text);
    if (!trimmed.empty())
        node->add_text(trimmed);
}

void set_coord_text(const jj::xml::layout_pointer& coord, const std::string& text) {
    if (!coord)
        return;
    set_node_text(coord, text);
    coord->tag.coord_valid = false;
}

void append_child_node(const jj::xml::layout_pointer& node, const jj::xml::layout_pointer& parent) {
    if (!node || !parent)
        return;
    // The list of a former parent is not touched, so a node being moved has to be removed there
    // first.
    node->parent = parent.get();
    parent->children.emplace_back(node->is_text() ? jj::xml::cdata_name() : node->name(), node);
}

void remove_child_node(const jj::xml::layout_pointer& node, const jj::xml::layout_pointer& parent) {
    if (!node || !parent)
        return;
    auto& children = parent->children;
    auto it = std::find_if(children.begin(), children.end(),
                           [&](const auto& c) { return c.second == node; });
    if (it == children.end())
        return;
    // Cleared before the erase, because `node` may refer to the very entry that is erased.
    node->parent = nullptr;
    children.erase(it);
}

void clear_node_callbacks(bat::node_state& state) {
    using slot = bat::node_state::slot;
    clear_slots_(state.callbacks,
                 std::index_sequence<slot::mouse_slot, slot::state_slot, slot::selection_slot,
                                     slot::navigate_slot, slot::extent_slot, slot::pagination_slot,
                                     slot::rendered_slot, slot::error_text_slot>{});
}

} // namespace vqm::frame

// Small edits of layout documents through which frames and controls change
// what a screen shows; the change is seen at the element's next composition.
#pragma once

#include "core/xml/layout_dom.h"
#include "core/xml/node_state.h"

#include <string>

namespace vqm::frame {

// Sets the text of `node`: an existing text child takes `text` unchanged
// (also when empty); otherwise a text child is added with `text` trimmed of
// surrounding blanks, and none when nothing is left.
void set_node_text(const jj::xml::layout_pointer& node, const std::string& text);

// Writes `text` as the value of a coordinate element (`coord`, `x`, `y`)
// and drops the definition the composer parsed from it and keeps in the
// node, so that the next composition reads the new value. Every coordinate
// written after the layout was composed goes through here.
void set_coord_text(const jj::xml::layout_pointer& coord, const std::string& text);

// Appends `node` as the last child of `parent` (listed under its qualified
// name, a text node under "<cdata>") and makes `parent` its parent.
void append_child_node(const jj::xml::layout_pointer& node, const jj::xml::layout_pointer& parent);

// Removes the first entry of `parent` that holds `node` and clears the
// node's parent; a node that is not a child of `parent` changes nothing.
void remove_child_node(const jj::xml::layout_pointer& node, const jj::xml::layout_pointer& parent);

// Empties every callback slot of `state` but the page-loaded one (slot 3),
// which the page control clears itself.
void clear_node_callbacks(bat::node_state& state);

} // namespace vqm::frame

// The layout walker: turns a resolved layout document into a box tree.
//
// The composer makes one box of one element; the walker decides which
// elements are composed, in which order, under which parent box and with
// which parent path. Inside a box's `content` it composes only `box`
// elements, chosen by the box's selectors: a box may list in its
// `selectors` several named sets of its content children ("default",
// "mouse_over", ...) and its node state's `selector` names the set shown.
// Elements whose node state is `suppressed` are skipped with their subtree.
//
// All of it runs on the queue of the frame that owns the layout, which also
// owns the composer's automatic id counter while it composes.
#pragma once

#include "core/xml/layout_dom.h"
#include "layout/composer/root_layer.h"
#include "layout/walker/layout_fragment.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"

#include <map>
#include <string>
#include <vector>

namespace vqm::bc {

// Selector name to the ids of the content children it shows.
using selector_table = std::map<std::string, std::vector<std::string>>;

// The ids of a `selector` text: split at every ',' and ' ', empty pieces
// dropped. Tabs and line breaks do not separate.
std::vector<std::string> split_selector(const std::string& text);

// Fills `table` from the `selector` children of the box's first `selectors`
// child; a `selector` without `name` is skipped and a later one of the same
// name wins. A box without `selectors` leaves the table as it is.
void read_selectors(const jj::xml::layout_pointer& box, selector_table& table);

// Composes `node` (a `box`; anything else is skipped) as a child of `parent`
// in the tree of `root_box`, with the full id `parent_path` of the parent,
// and then its selected content children below it. The composed id is
// written into the node state and the box is added to `parent` under it,
// replacing a child of the same id. A node that cannot be composed yet is
// skipped with its subtree.
void compose_box(const std::string& layout_folder, const pui::box_variant& root_box,
                 pui::element* parent, const jj::xml::layout_pointer& node,
                 const std::string& parent_path, bool reparse, const pui::scale_function& scale);

// Composes the children of the `content` of `root` (the layout root
// element) under the already composed `root_box`, for `fragment` (its
// folder), after setting the automatic id counter to 0 and emptying the
// fragment's named references. The record is valid.
root_layer_record compose_content(const jj::xml::layout_pointer& root, layout_fragment& fragment,
                                  const pui::box_variant& root_box, bool reparse,
                                  const pui::scale_function& scale);

// A whole screen: finds the layout root of `document`, composes it and then
// its content (compose_content). An invalid record when the document has no
// root or the root cannot be composed yet.
root_layer_record compose_layout(const jj::xml::layout_pointer& document, layout_fragment& fragment,
                                 bool reparse, const pui::scale_function& scale);
// The same for a layout that no controller owns: composed for a fragment of
// its own with the folder `layout_folder`.
root_layer_record compose_layout(const jj::xml::layout_pointer& document,
                                 const std::string& layout_folder, bool reparse,
                                 const pui::scale_function& scale);

} // namespace vqm::bc

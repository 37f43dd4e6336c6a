// Finding elements in a layout document. Every search looks at a node's
// direct children first and then at each child's subtree in order, so a
// direct child wins over a deeper element that matches too.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>

namespace bat::bc {

// The first element named `tag` (qualified) below `node` whose attribute
// `attribute` equals `value` exactly; null when none.
jj::xml::layout_pointer find_element(const jj::xml::layout_pointer& node, const std::string& tag,
                                     const std::string& attribute, const std::string& value);

// The first element below `node`, whatever its name, whose attribute
// `attribute` equals `value` exactly; null when none. Controllers find their
// named elements with it.
jj::xml::layout_pointer find_by_attribute(const jj::xml::layout_pointer& node,
                                          const std::string& attribute, const std::string& value);

// The first `box` below `node` whose `id` attribute is `id`, as written
// (not the composed full id).
jj::xml::layout_pointer find_box(const jj::xml::layout_pointer& node, const std::string& id);

// The `x` or `y` element (`axis` is the local name) of the point named
// `corner` ("bottom-left" or "top-right") in the `corners` child of `box`;
// null when the box has no `corners`, no such point or the point no such
// coordinate.
jj::xml::layout_pointer find_corner_coord(const std::string& corner, const std::string& axis,
                                          const jj::xml::layout_pointer& box);

} // namespace bat::bc

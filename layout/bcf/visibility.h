// Showing and hiding layout elements through their `visible` child.
#pragma once

#include "core/xml/layout_dom.h"

namespace bat::bc {

// Writes "yes" or "no" into the element's `visible` child, appending one
// (parsed from a small bcf fragment) when there is none. A null node is
// ignored.
void set_visible(bool show, const jj::xml::layout_pointer& node);

// The `visible` child read as a boolean; true when there is none.
bool is_visible(const jj::xml::layout_pointer& node);

} // namespace bat::bc

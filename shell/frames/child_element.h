// The child element a frame writes into, made when the skin left it out.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>

namespace vqm::frame {

// The first child of `node` named `local_name` in the bcf namespace; when
// there is none, an empty one (no attributes, no children) is appended and
// returned. Null for a null node.
jj::xml::layout_pointer child_element(const jj::xml::layout_pointer& node,
                                      const std::string& local_name);

} // namespace vqm::frame

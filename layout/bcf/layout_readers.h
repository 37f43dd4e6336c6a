// Reading attributes and child elements of layout elements.
//
// Booleans follow one rule everywhere: "false" and "no" are false; the empty
// text, "true" and "yes" are true; any other text is true when it starts with
// a non-zero decimal integer. Attribute names carry no namespace; child
// names are qualified (see bcf_names.h). Nothing here throws for a missing
// node, attribute or child: it gives the default.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>

namespace bat::bc {

// The attribute's value, or `fallback` when the node or attribute is missing.
std::string get_attribute_or(const jj::xml::layout_pointer& node, const std::string& name,
                             const std::string& fallback);

// The attribute read as a boolean; `fallback` when it is absent (an empty
// value is true).
bool get_attribute_bool(const jj::xml::layout_pointer& node, const std::string& name,
                        bool fallback);

// The first child element `name` (qualified) read as a boolean, as its text,
// or as a float (vqm::frame::string_to_float); `fallback` when the node or
// child is missing or the child's text is empty.
bool get_child_bool(const std::string& name, const jj::xml::layout_pointer& node, bool fallback);
std::string get_child_text(const std::string& name, const jj::xml::layout_pointer& node,
                           const std::string& fallback);
float get_child_float(const std::string& name, const jj::xml::layout_pointer& node, float fallback);

} // namespace bat::bc

// Loading a layout file.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>

namespace bat::bc {

// The document element of the layout file at `path` (UTF-8), parsed with
// namespaces. Throws std::runtime_error "unable to open the file: " + path
// when the file cannot be opened; a fault inside the XML keeps the part read
// before it.
jj::xml::layout_pointer load_bcf_file(const std::string& path);

} // namespace bat::bc

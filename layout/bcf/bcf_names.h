// Names of layout elements. Layout files are read with namespaces, so every
// element is known by its qualified name in the bcf namespace; an element of
// the same local name in another namespace (or in none) is a different
// element and is never matched.
#pragma once

#include <string>

namespace bat::bc {

// The bcf namespace URI, ":" and `local`.
std::string bcf_name(const std::string& local);

} // namespace bat::bc

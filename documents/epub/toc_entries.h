// Reading back the table of contents a compiled package points to.
#pragma once

#include "documents/package/package.h"

#include <cstddef>

namespace vqm::doc {

// The number of links in the package's table of contents: the "a" elements
// of the nav element named by nav.toc_id (the first toc nav when the id is
// empty) in the navigation document, whether a file or generated text.
// 0 when there is no navigation document or it cannot be read.
std::size_t count_toc_entries(const package& p);

} // namespace vqm::doc

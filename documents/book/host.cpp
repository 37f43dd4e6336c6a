#include "documents/book/host.h"

#include "core/text/string_table.h"

namespace vqm::doc {

void tell_damaged_file(const std::string& path, const std::string& aside) {
    trouble_registry::make(string_table::lookup_format2(
        "error:file_damaged",
        "The file %s is damaged and was not read. It is left as it is and will not be written "
        "over; a copy was kept as %s.",
        path, aside.empty() ? path : aside));
}

} // namespace vqm::doc

/*
 * Reads the file as raw bytes, so that the XML parser receives its line ends and encoding
 * unchanged.
 */
#include "layout/bcf/layout_file.h"

#include <fstream>
#include <stdexcept>

namespace bat::bc {

jj::xml::layout_pointer load_bcf_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("unable to open the file: " + path);
    return jj::xml::parse_layout(in, "bat");
}

} // namespace bat::bc

#include "platform/shell/file_url.h"

#include "platform/shell/percent_coding.h"

#include <cstring>

namespace platform::shell {
namespace {

// Unreserved bytes, the sub-delimiters, ":" and "@" may stand unescaped in a
// path segment, and "/" separates the segments. Escaping them too would give
// a second URL for the same file, which text comparisons tell apart.
bool path_byte_(unsigned char c) {
    return url_unreserved(c) || (c != 0 && std::strchr("/!$&'()*+,;=:@", c) != nullptr);
}

} // namespace

std::string file_url_from_path(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return path;
    return "file://" + percent_encode(path, path_byte_);
}

} // namespace platform::shell

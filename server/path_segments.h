// The segments of a server path: "/doc/D/public/x" gives "doc", "D",
// "public", "x"; empty segments are kept where the path has them.
#pragma once

#include <string>
#include <vector>

namespace quarlo_server {

inline std::vector<std::string> path_segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t from = 1;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        out.push_back(path.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

} // namespace quarlo_server

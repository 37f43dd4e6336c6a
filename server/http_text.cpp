/*
 * Escapes log text and maps request paths to relative file paths, refusing unsuitable ones instead
 * of repairing them.
 */
#include "server/http_text.h"

#include "platform/shell/percent_coding.h"

#include <cstring>
#include <sstream>

namespace quarlo_server {

std::string log_escape(const std::string& text) {
    // The percent sign is escaped too, or decoding would be ambiguous: "a b%" becomes "a%20b%25".
    return platform::shell::percent_encode(
        text, [](unsigned char c) { return c != '%' && c > 0x20 && c <= 0x7e; });
}

std::string log_unescape(const std::string& text) {
    return platform::shell::percent_decode(text);
}

std::optional<std::string> relative_file_path(const std::string& request_path,
                                              const std::string& prefix) {
    // With prefix "/files/", "/files/a/b.txt" gives "a/b.txt".
    if (request_path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string rest = request_path.substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos ||
        rest.find('\0') != std::string::npos)
        return std::nullopt;
    std::istringstream segments(rest);
    for (std::string seg; std::getline(segments, seg, '/');) {
        if (seg.empty() || seg == "." || seg == "..")
            return std::nullopt;
    }
    // std::getline yields no empty segment after a final slash, so "a/" passes the loop and is
    // refused here.
    if (rest.back() == '/')
        return std::nullopt;
    return rest;
}

} // namespace quarlo_server

// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"), as servers send them in
// Last-Modified and clients send them back in If-Modified-Since.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tb {
namespace ft {

// The HTTP date of `t`.
std::string http_date(std::time_t t);

// Parses an HTTP date in the form http_date writes (blanks may follow it);
// nothing when the text is not one.
std::optional<std::time_t> parse_http_date(const std::string& text);

} // namespace ft
} // namespace tb

// Small text helpers of the stand-in server: HTTP dates,
// one-line escaping for the request log and mapping request paths to files.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace quarlo_server {

// The HTTP date of `t` ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string http_date(std::time_t t);

// Parses an HTTP date in the form http_date writes; nothing when it is not one.
std::optional<std::time_t> parse_http_date(const std::string& text);

// Escapes "%", blanks, control bytes and bytes above 0x7e as "%XX" so that any text
// fits on one line of the request log; log_unescape reverses it.
std::string log_escape(const std::string& text);
std::string log_unescape(const std::string& text);

// The path below the served folder for a request path under `prefix`, or
// nothing when the request path leaves the folder ("..", empty segments that
// would make it absolute, back-slashes or zero bytes).
std::optional<std::string> relative_file_path(const std::string& request_path,
                                              const std::string& prefix);

} // namespace quarlo_server

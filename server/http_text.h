// Small text helpers of the stand-in server: HTTP dates,
// one-line escaping for the request log and mapping request paths to files.
#pragma once

#include "core/net/http_date.h"

#include <optional>
#include <string>

namespace quarlo_server {

// HTTP dates, as the client reads them.
using tb::ft::http_date;
using tb::ft::parse_http_date;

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

#pragma once
// Warnings of the page host (a book's font that cannot be used, a picture
// that cannot be drawn): lines for the program's log. The page host sits
// below the log, so the program hands it a sink at start; until then
// warnings go to standard error. Any thread may warn.
#include <functional>
#include <string>

namespace platform::html {

// Sends every later warning to `sink` (empty: back to standard error).
void set_warning_sink(std::function<void(const std::string& text)> sink);
// One warning line.
void warn(const std::string& text);

} // namespace platform::html

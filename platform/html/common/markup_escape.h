// Escaping of text put into XML or HTML markup: the one implementation that
// the XML writer, the HTML pages and their XHTML pre-pass, and the stand-in
// server's replies all use. It sits here, below core/, so that all of them
// may include it.
#pragma once

#include <string>
#include <string_view>

namespace platform::html {

// Appends `text` to `out` with "&", "<" and ">" written as "&amp;", "&lt;"
// and "&gt;"; in an attribute value (`attribute`) '"' becomes "&quot;" too.
// Every other byte is copied as it is.
void append_markup_escaped(std::string& out, std::string_view text, bool attribute);

// The same into a new string.
std::string markup_escaped(std::string_view text, bool attribute);

} // namespace platform::html

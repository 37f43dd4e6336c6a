#pragma once
// Small scans of a page's markup that the rewrites before the engine share:
// where a tag ends, and where the text of an element the HTML parser reads
// as raw text ends.
#include <cstddef>
#include <initializer_list>
#include <string>

namespace platform::html {

bool is_one_of(const std::string& name, std::initializer_list<const char*> names);
// Elements whose content the HTML parser reads as text up to their end tag.
bool is_raw_text(const std::string& name);
// Where the tag starting at `from` ('<') ends, past its '>' (quoted
// attribute values may hold '>'); npos when it has none.
std::size_t tag_end(const std::string& s, std::size_t from);
// Where the end tag of the raw-text element `name` begins, from `from` on
// (its name in any letter case); npos without one.
std::size_t raw_text_end(const std::string& s, std::size_t from, const std::string& name);

} // namespace platform::html

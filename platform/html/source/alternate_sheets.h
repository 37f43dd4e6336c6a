#pragma once
// Books written vertically (writing-mode: vertical-rl, as Japanese books
// are) often offer an alternate style sheet that sets them horizontally.
// The page host does not lay text out vertically, and a vertical style
// sheet applied to horizontal text is wrong (its margins and widths are
// meant for columns: a `margin-left: 12em` leaves a column ten characters
// wide). Where a page's preferred style sheets write vertically and it
// offers an alternate one that does not, the alternate is used instead.
// Internal to platform/html.
#include <functional>
#include <string>
#include <utility>

namespace platform::html {

// Where the value of the attribute `name` (lower case) stands in `tag`, the
// text of a start tag from '<' to '>' or of a processing instruction
// (href="a.css" type="text/css"): its offset in `tag` and its length; npos
// when the tag lacks it. Attribute names match in any letter case.
std::pair<std::size_t, std::size_t> attribute_in_tag(const std::string& tag,
                                                     const std::string& name);

// True when a style sheet text sets a vertical writing mode
// (writing-mode, -epub-writing-mode or -webkit-writing-mode: vertical-rl,
// vertical-lr, tb-rl ...).
bool writes_vertically(const std::string& css);

// Makes the page's first alternate style sheet that does not write
// vertically its style sheet, and its vertical ones alternates, when the
// style sheets it links (read through `read`, their links resolved against
// `base_url`) write vertically. True when the page was changed.
bool prefer_horizontal_sheets(std::string& page, const std::string& base_url,
                              const std::function<bool(const std::string&, std::string&)>& read);

} // namespace platform::html

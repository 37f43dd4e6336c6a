#pragma once
// What librsvg may be given of an SVG picture, wherever one is drawn: on a
// page (svg_picture.h) and by the image loader, whose SVG loader is librsvg
// (a book's cover picture, a skin's pictures). A picture packed with gzip
// (SVGZ) is unpacked within a bound (svg_bytes.h), and every picture passes the
// bounds on its text (svg_text_bound.h) and is written again with its long
// runs and placed glyphs in pieces (svg_placed_glyphs.h) before librsvg
// sees it, so that no picture costs librsvg minutes and gigabytes.
#include "platform/html/pictures/svg_bytes.h"

#include <string>

namespace platform::html {

// The SVG text `svg` as librsvg may be given it, in `given`: true when it
// is within the bounds; false with the reason (for the log) in `why` when
// the picture is refused (larger than max_svg_bytes, in an encoding that
// cannot be read, text past the bounds, or a line too long that cannot be
// cut into pieces). The text given is in UTF-8, as it was counted.
[[nodiscard]] bool svg_for_librsvg(const std::string& svg, std::string& given, std::string& why);

} // namespace platform::html

#pragma once
// What librsvg may be given of an SVG picture, wherever one is drawn: on a
// page (svg_picture.h) and by the image loader, whose SVG loader is librsvg
// (a book's cover picture, a skin's pictures). A picture packed with gzip
// (SVGZ) is unpacked within a bound (svg_bytes.h), read in UTF-8 and no
// larger than max_svg_bytes, and written again with its long runs and
// placed glyphs in pieces (svg_placed_glyphs.h). What librsvg then costs to
// read and draw it is bounded where it runs: the picture helper's limits of
// time and memory (platform/pictures/picture_helper.h).
#include "platform/html/pictures/svg_bytes.h"

#include <string>

namespace platform::html {

// The SVG text `svg` as librsvg may be given it, in `given`: true when it
// can be; false with the reason (for the log) in `why` when the picture is
// refused (larger than max_svg_bytes, or in an encoding that cannot be
// read). The text given is in UTF-8.
[[nodiscard]] bool svg_for_librsvg(const std::string& svg, std::string& given, std::string& why);

} // namespace platform::html

#pragma once
// Pictures in the formats the image loader reads (PNG, JPEG, GIF, BMP...),
// decoded for the page into cairo surfaces.
#include <cairo.h>
#include <litehtml.h>

#include <string>

namespace platform::pictures {
class picture_budget;
}

namespace platform::html {

// Decodes image bytes into a premultiplied ARGB32 cairo surface, in the
// picture helper (platform/pictures/picture_helper.h) within its limits and `budget` (none:
// the limit of one picture only); null when the bytes are not an image
// gdk-pixbuf knows or the helper did not draw it (after a warning line).
// With a box (both above 0) a larger picture is decoded at the largest size
// that fits in it. SVG pictures are not decoded here (null): a page draws
// them as svg_picture does, at the size it shows them and with the book's
// fonts and style sheets.
// `later`, when given, is set when a picture not drawn may be drawn by a
// later drawing of its page (its page's budget was short, or no helper
// could be had).
cairo_surface_t* decode_image(const std::string& bytes, int fit_width = 0, int fit_height = 0,
                              pictures::picture_budget* budget = nullptr, bool* later = nullptr);
// The size a PNG, GIF or JPEG picture states in its header; false for other
// bytes and for a header that states no sensible size.
bool image_header_size(const std::string& bytes, litehtml::size& size);

} // namespace platform::html

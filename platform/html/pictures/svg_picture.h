#pragma once
// SVG pictures on pages: SVG documents shown as pictures (<img src="a.svg">,
// a book's SVG spine items) and the <svg> elements of XHTML pages, drawn
// with librsvg at the size they are shown. The pictures an SVG file names
// (<image href>) are read through the page's fetch, the one way a page
// reads files, and carried into the SVG as data: URLs: librsvg itself reads
// nothing. Texts that place their glyphs one by one are given to librsvg
// in pieces it places (svg_source.h). librsvg reads and
// draws the picture in the picture helper (platform/pictures/picture_helper.h), under its
// limits. Internal to platform/html.
#include "platform/html/pictures/svg_source.h"
#include "platform/pictures/picture_helper.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::html {

// Gives the bytes at an absolute URL; false when they cannot be had.
using svg_fetch = std::function<bool(const std::string& url, std::string& bytes)>;

class svg_picture {
public:
    // The picture of SVG bytes, its <image> references resolved against
    // `base_url`; null when the bytes are no SVG librsvg can read (or the
    // helper did not read it within its limits or `budget`).
    static std::unique_ptr<svg_picture> load(const std::string& bytes, const std::string& base_url,
                                             const svg_fetch& fetch,
                                             pictures::picture_budget* budget = nullptr);
    ~svg_picture();
    svg_picture(const svg_picture&) = delete;
    svg_picture& operator=(const svg_picture&) = delete;

    // Its size in CSS pixels: as its width and height say when they are
    // lengths, else its viewBox's, else 300 x 150 (a picture of no stated
    // size).
    int width() const { return width_; }
    int height() const { return height_; }

    // The picture drawn into `width` x `height` device pixels (fitted as its
    // preserveAspectRatio says), its text set in `fonts` and the system's;
    // the last drawing is kept for the next call of the same size. Null
    // when librsvg fails or the helper does not draw it within its limits or
    // `budget` (after a warning line); one that `budget` cut short is tried
    // again at the next call. The surface belongs to the picture.
    cairo_surface_t* surface(int width, int height,
                             const std::vector<pictures::helper_font>& fonts = {},
                             pictures::picture_budget* budget = nullptr);

private:
    svg_picture() = default;
    std::string svg_; // as librsvg is given it
    std::string base_url_;
    int width_ = 300, height_ = 150;
    cairo_surface_t* drawn_ = nullptr;
    int drawn_width_ = 0, drawn_height_ = 0;
    bool failed_ = false;
};

} // namespace platform::html

#pragma once
// What the sources of page_container share: the font engine a container is
// bound to (page_fonts.cpp makes them; an SVG picture draws its text with
// one) and small helpers of drawing and text used by more than one of them.
// Internal to the layout room.
#include "platform/html/common/element_access.h"
#include "platform/html/layout/page_container.h"

#include <cairo.h>
#include <litehtml.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::html {

// The fonts of one thread for one set of fonts (the system's alone, or a
// book's with the system's): a font map, and the words measured in each
// font description, kept while the set lives (the pages of one book use
// the same few fonts). Pango's font maps are not to be shared between
// threads, so every thread that lays pages out has its own; a container
// works with the engine of the thread it is bound to (page_container::bind).
struct font_engine {
    PangoFontMap* map = nullptr;
    std::map<std::string, std::shared_ptr<word_table>> words;
    std::weak_ptr<book_fonts> set; // none for the system's fonts
    unsigned version = 0;          // of the set's configuration the map has
};

inline int pango_round_(int units) {
    return (units + PANGO_SCALE / 2) / PANGO_SCALE;
}

inline void set_colour_(cairo_t* cr, const litehtml::web_color& c) {
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Saves the drawing state and narrows drawing to every box in `clips`; the
// caller restores the state when done.
inline void save_and_clip_(cairo_t* cr, const std::vector<litehtml::position>& clips) {
    cairo_save(cr);
    for (const auto& c : clips) {
        cairo_rectangle(cr, c.x, c.y, c.width, c.height);
        cairo_clip(cr);
    }
}

} // namespace platform::html

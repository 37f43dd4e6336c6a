#pragma once
// Bounds on the text of an SVG picture before librsvg is given it. librsvg
// expands a picture's entities itself and lays each piece of a text out in
// time that grows with the square of the piece's length: two kilobytes of
// nested entities make ten million characters of text (a minute and
// gigabytes), a line of 20 000 characters takes seconds and one of 200 000
// minutes. A picture whose texts hold more characters than any page can
// show, entities expanded, whose entities expand past the bound, or whose
// elements nest past the bound, is refused; long runs of characters are cut into pieces where the
// text is written again for librsvg (svg_placed_glyphs.h). Internal to platform/html.
#include <cstddef>
#include <string>

namespace platform::html {

// The most characters the texts of one picture may hold, entities expanded:
// several pages of text, where a picture's labels and lines hold a few
// hundred.
constexpr std::size_t max_svg_text_characters = 20000;

// The most elements open inside one another in a picture: librsvg walks
// them recursively, and drawing programs nest their groups a few dozen deep.
constexpr std::size_t max_svg_nesting = 256;

// A picture whose entities make it, expanded, more than ten times as large
// as it is written is refused once they have added this many bytes (the
// entities of a drawing program, which name its namespaces, add a little).
constexpr std::size_t max_svg_entity_bytes = 256 * 1024;
constexpr float max_svg_entity_amplification = 10;

// The most pictures inside one another that a picture may hold by data:
// URLs (an SVG picture drawn by an <image> of an SVG picture): librsvg
// draws each as a picture of its own.
constexpr std::size_t max_svg_pictures_nested = 3;

struct svg_text_check {
    bool refused = false;
    std::size_t characters = 0;  // of its texts, as far as they were counted
    std::size_t longest_run = 0; // characters of a text between two tags
    std::string why;             // when refused: for the log
};

// Reads `svg` with its internal entities expanded (never loading external
// ones), counting the characters of its <text> elements and of the SVG
// pictures it holds as data: URLs, and how deep its elements nest, and
// stops at the first bound passed. A picture that is no well-formed XML is not
// refused here: librsvg refuses it or reads it as before.
svg_text_check check_svg_text(const std::string& svg);

} // namespace platform::html

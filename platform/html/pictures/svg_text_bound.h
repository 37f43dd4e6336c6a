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

// What <use> elements may draw again, all their copies together (a <use>
// of a group of <use> draws each of theirs), in bytes of the elements
// copied: librsvg draws each copy as an element of its own, and ten levels
// of ten copies written in 3 KB would be ten thousand million. Each element
// copied weighs its start tag (where its path data is) and
// svg_element_weight more. A drawing program's pictures draw a symbol once
// per glyph or mark, a few thousand times: a megabyte or two.
constexpr std::size_t max_svg_use_copies = 4 * 1024 * 1024;
constexpr std::size_t svg_element_weight = 32;

struct svg_text_check {
    bool refused = false;
    std::size_t characters = 0;  // of its texts, as far as they were counted
    std::size_t longest_run = 0; // characters of a text between two tags
    std::string why;             // when refused: for the log
    std::size_t held_bytes = 0;  // of the SVG pictures it holds, unpacked, all together
    // The weight of the elements written (those of the pictures it holds
    // included), and of those drawn (copies of <use> included; saturating).
    std::size_t written = 0;
    std::size_t drawn = 0;

    // The weight of the elements drawn again by <use> elements.
    std::size_t copies() const { return drawn > written ? drawn - written : 0; }
};

// Reads `svg` with its internal entities expanded (never loading external
// ones), counting the characters of its <text> elements and of the SVG
// pictures it holds as data: URLs, the bytes of those pictures (no more
// than max_svg_bytes all together), how deep its elements nest, and the
// copies its <use> elements draw (max_svg_use_copies), and stops at the first bound passed. A
// picture that is no well-formed XML is not refused here: librsvg refuses
// it or reads it as before. Text not in UTF-8 (xml_is_utf8) is refused: it
// is brought to UTF-8 first (xml_in_utf8), so that what is counted is what
// librsvg reads.
svg_text_check check_svg_text(const std::string& svg);

} // namespace platform::html

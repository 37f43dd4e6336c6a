#pragma once
// SVG text whose glyphs are placed one by one. A <text> or <tspan> may give
// a list of positions (x="10 17.3 24.1", and y, dx, dy likewise): the n-th
// value places the n-th character inside the element, its nested <tspan>s
// included, and characters past the list's end follow on from the last one
// placed. Pictures made by page layout programs list one x per glyph, their
// letter spacing already counted in. librsvg takes only the first value of
// each list and sets the rest by the font's advances, so such a line runs
// past its neighbours or leaves gaps between the pieces of a word. This pass
// gives librsvg what it can draw: each placed character begins a <tspan> of
// its own with one value of each list. librsvg lays each piece of a text out
// in time that grows with the square of its length, and each placed glyph
// costs it a piece: the pass also cuts long runs of characters into pieces,
// and gives no more than a bounded number of glyphs pieces of their own.
// Internal to platform/html.
#include <cstddef>
#include <string>

namespace platform::html {

// The longest run of characters given to librsvg in one piece when a text is
// written again: a run is cut after the first blank past this many
// characters, or at twice this many when it has no blank.
constexpr std::size_t max_svg_text_run = 200;

// The most placed glyphs of one picture given pieces of their own (a page
// of a page layout program's text holds a few thousand); the texts past
// them keep their lists unsplit.
constexpr std::size_t max_svg_placed_glyphs = 5000;

// `svg` with every <text> element that holds a list of more than one
// position written again so that each character with a position of its own
// begins a <tspan> carrying that position (the unplaced characters after it
// go on in the same <tspan>), as far as max_svg_placed_glyphs reach. A
// <text> with a run of characters longer than max_svg_text_run is written
// again too, that run cut into <tspan>s of no position of their own. The
// character data of a rewritten text is written with its white space
// already handled (xml:space), so that characters are counted as the lists
// count them; its elements keep their other attributes (classes, styles),
// so its fonts and fills stay. The rest of the document is copied byte for
// byte, and an SVG with no such list or long run, or one that is not
// well-formed XML (which librsvg then refuses as before), is returned
// unchanged. Rotations (rotate) are left as they are.
std::string svg_with_placed_glyphs(const std::string& svg);

} // namespace platform::html

#include "platform/html/pictures/svg_source.h"

#include "platform/html/pictures/svg_placed_glyphs.h"

#include <utility>

namespace platform::html {

bool svg_for_librsvg(const std::string& svg, std::string& given, std::string& why) {
    const std::string too_large = "it is larger than " + std::to_string(max_svg_bytes) + " bytes";
    if (svg.size() > max_svg_bytes) {
        why = too_large;
        return false;
    }
    std::string utf8;
    if (!xml_in_utf8(svg, utf8, why))
        return false;
    if (utf8.size() > max_svg_bytes) {
        why = too_large;
        return false;
    }
    // librsvg places a text's glyphs by their advances past the first value
    // of a list of positions: each placed glyph is given to it as a piece of
    // its own (and long runs of characters are cut into pieces).
    given = svg_with_placed_glyphs(utf8);
    return true;
}

} // namespace platform::html

#include "platform/html/pictures/svg_source.h"

#include "platform/html/pictures/svg_placed_glyphs.h"
#include "platform/html/pictures/svg_text_bound.h"

#include <utility>

namespace platform::html {

bool svg_for_librsvg(const std::string& svg, std::string& given, std::string& why) {
    const std::string too_large = "it is larger than " + std::to_string(max_svg_bytes) + " bytes";
    if (svg.size() > max_svg_bytes) {
        why = too_large;
        return false;
    }
    // Counted and given to librsvg in UTF-8, so that librsvg reads the very
    // text that was counted.
    std::string utf8;
    if (!xml_in_utf8(svg, utf8, why))
        return false;
    if (utf8.size() > max_svg_bytes) {
        why = too_large;
        return false;
    }
    // librsvg expands the entities itself and is slow on long texts: a
    // picture whose text, entities expanded, passes the bounds is refused.
    const svg_text_check check = check_svg_text(utf8);
    if (check.refused) {
        why = check.why;
        return false;
    }
    // librsvg places a text's glyphs by their advances past the first value
    // of a list of positions: each placed glyph is given to it as a piece of
    // its own (and long runs of characters are cut into pieces).
    std::string written = svg_with_placed_glyphs(utf8);
    if (check.longest_run > 2 * max_svg_text_run && written == utf8) {
        // The text could not be written again (an entity holds the whole
        // text element, say): its long run would reach librsvg whole.
        why = "a line of its text is too long to be cut";
        return false;
    }
    given = std::move(written);
    return true;
}

} // namespace platform::html

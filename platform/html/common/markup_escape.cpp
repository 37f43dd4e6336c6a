/*
 * Escapes in one pass over the source bytes, so the "&" of a replacement is not escaped again,
 * while an entity already present in the input is.
 */
#include "platform/html/common/markup_escape.h"

namespace platform::html {

// `text` must not be a view into `out`: growing `out` may move the bytes it points to.
void append_markup_escaped(std::string& out, std::string_view text, bool attribute) {
    out.reserve(out.size() + text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
}

std::string markup_escaped(std::string_view text, bool attribute) {
    std::string out;
    append_markup_escaped(out, text, attribute);
    return out;
}

} // namespace platform::html

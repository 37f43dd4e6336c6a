/*
 * Copies byte by byte with one byte of look-ahead, so CR CR LF becomes CR LF.
 */
#include "core/text/line_ends.h"

std::string fold_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Neither direction fails on bad
 * input: what cannot be decoded becomes U+FFFD and the loop goes on, so a round trip may change
 * malformed text.
 */
#include "core/shell/bstr.h"

#include "core/text/utf.h"

namespace {

const char32_t replacement = 0xFFFD;

// Decodes one code point at `i`, advancing it; malformed input gives one
// replacement character per bad byte.
char32_t next_code_point_(const std::string& text, size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t value;
    // The smallest value that needs this many bytes; a longer spelling such as C0 80 for zero is
    // rejected by it.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return replacement;
    }
    // i moves past the continuation bytes only on success. E2 82 41 thus gives two replacements
    // and then "A", while E2 82 AC builds up 0x2, 0x82 and 0x20AC.
    size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            return replacement;
        value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return replacement;
    i = j;
    return value;
}

} // namespace

bstr utf8_to_bstr(const std::string& text) {
    bstr out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = next_code_point_(text, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits give D83D and whose lower ten bits give
            // DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string bstr_to_utf8(const bstr& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate directly followed by a low one forms a pair; one at the end of the
        // text counts as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = replacement;
        }
        append_utf8(c, out);
    }
    return out;
}

/*
 * Converts between UTF-8 and UTF-16 one code point at a time, throwing on malformed input rather
 * than substituting characters. Decoding UTF-8 takes the sequence length from the lead byte,
 * validates the whole sequence and only then assembles its bits. The other direction joins
 * surrogate pairs before encoding.
 */
#include "core/text/utf.h"

#include <stdexcept>

namespace {

const char* const utf16_error = "UTF16 to UTF8 conversion failed";
const char* const utf8_error = "UTF8 to UTF16 conversion failed";

// Bytes that follow a lead byte, by lead byte; 0 for bytes that cannot lead.
int trailing_bytes_(unsigned char lead) {
    if (lead < 0x80)
        return 0;
    // -1 never equals a length minus one, so is_legal_utf8 refuses a continuation byte as a lead.
    if (lead < 0xC0)
        return -1;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    return -1;
}

} // namespace

// Each range takes the shortest form that holds it, with 7, 11, 16 or 21 payload bits. U+00E9
// gives 0xC3 0xA9.
void append_utf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void utf16_to_utf8(const char16_t* text, std::string& out) {
    if (!text)
        return;
    for (const char16_t* p = text; *p; ++p) {
        char32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low = p[1]; // the terminating zero when the text ends here
            if (low < 0xDC00 || low > 0xDFFF)
                throw std::runtime_error(utf16_error);
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw std::runtime_error(utf16_error);
        }
        append_utf8(cp, out);
    }
}

bool is_legal_utf8(const unsigned char* source, int length) {
    if (length < 1 || length > 4)
        return false;
    unsigned char lead = source[0];
    if (trailing_bytes_(lead) != length - 1)
        return false;
    // The second byte is tested apart, as its range depends on the lead.
    for (int i = 2; i < length; ++i)
        if (source[i] < 0x80 || source[i] > 0xBF)
            return false;
    if (length >= 2) {
        unsigned char second = source[1];
        if (second < 0x80 || second > 0xBF)
            return false;
        // After 0xE0 or 0xF0 a low second byte would make an overlong form, after 0xED a high one
        // a surrogate, and after 0xF4 a high one a code point above U+10FFFF.
        switch (lead) {
        case 0xE0:
            if (second < 0xA0)
                return false;
            break;
        case 0xED:
            if (second > 0x9F)
                return false;
            break;
        case 0xF0:
            if (second < 0x90)
                return false;
            break;
        case 0xF4:
            if (second > 0x8F)
                return false;
            break;
        default:
            break;
        }
    }
    // 0xC0 and 0xC1 could only start overlong forms; 0xF5 and up would exceed U+10FFFF.
    return lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4);
}

std::u16string utf8_to_utf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size() + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        int trail = trailing_bytes_(*p);
        // The remaining length is tested before is_legal_utf8, which reads trail + 1 bytes without
        // knowing the end.
        if (trail < 0 || end - p < trail + 1 || !is_legal_utf8(p, trail + 1))
            throw std::runtime_error(utf8_error);
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07. 0xE2 0x82 0xAC gives 0x2,
        // 0x82, then 0x20AC.
        char32_t cp = trail == 0 ? *p : (*p & (0x3F >> trail));
        for (int i = 1; i <= trail; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        p += trail + 1;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            throw std::runtime_error(utf8_error);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    // The cut comes after the loop, so malformed bytes behind a zero still throw.
    size_t zero = out.find(char16_t(0));
    if (zero != std::u16string::npos)
        out.resize(zero);
    return out;
}

/*
 * Converts between raw bytes and their "%XX" form, one byte at a time and without regard to
 * characters, so a two-byte UTF-8 letter becomes two escapes.
 */
#include "platform/shell/percent_coding.h"

namespace platform::shell {
int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool url_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void append_percent_encoded(unsigned char c, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    // High four bits first: 0xE9 appends "E", then "9".
    out += hex[c >> 4];
    out += hex[c & 0x0f];
}

std::string percent_encode(const std::string& text, bool (*keep)(unsigned char)) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c))
            out += ch;
        else
            append_percent_encoded(c, out);
    }
    return out;
}

std::string percent_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text, so a "%2" at the very end is copied unchanged.
        if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            c = static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            // Steps over the digits, and the decoded byte is not looked at again: "%2541" gives
            // "%41", not "A".
            i += 2;
        }
        out += c;
    }
    return out;
}

} // namespace platform::shell

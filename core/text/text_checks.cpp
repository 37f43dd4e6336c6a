/*
 * Answers yes-or-no questions about flag texts, floats, mail addresses and path components. The
 * checks share no state; only the address check uses helpers, one for bytes outside printable
 * ASCII and one for reserved punctuation. It passes once over a zero-terminated text, local part
 * first, and stops at the first rule broken.
 */
#include "core/text/text_checks.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

bool string_to_bool(const std::string& text) {
    if (text.empty() || text == "true" || text == "yes")
        return true;
    if (text == "false" || text == "no")
        return false;
    std::istringstream in(text);
    long long value = 0;
    in >> value; // leaves 0 when the text does not start with a number
    return value != 0;
}

bool float_equal(float a, float b) {
    float diff = a - b;
    // The tolerance is absolute, about 1.2e-7. Neighbouring floats from 2 upwards lie further
    // apart, so there only identical values match.
    return std::fabs(diff) <= FLT_EPSILON;
}

namespace {

bool bad_char_(unsigned char c) {
    return c < '!' || c >= 127;
}

bool special_(unsigned char c) {
    // strchr also finds the terminating zero of its list, so zero needs its own test.
    return c != 0 && std::strchr("()<>@,;:\\\"[]", c) != nullptr;
}

} // namespace

bool is_valid_email(const char* address) {
    if (!address)
        return false;
    const auto* start = reinterpret_cast<const unsigned char*>(address);
    const unsigned char* c = start;

    // Local part.
    for (; *c; ++c) {
        if (*c == '"' && (c == start || c[-1] == '.' || c[-1] == '"')) {
            // Quoted string: up to the closing quote.
            while (*++c) {
                if (*c == '"')
                    break;
                if (*c == '\\' && c[1] == ' ') {
                    ++c;
                    continue;
                }
                // A backslash before the final zero lands on that zero, which bad_char_ refuses,
                // so the scan stays inside the text.
                if (*c == '\\')
                    ++c; // the escaped character still faces the test below
                if (bad_char_(*c))
                    return false;
            }
            if (!*c)
                return false;
            ++c; // past the closing quote
            if (*c == '@')
                break;
            if (*c != '.')
                return false;
            continue;
        }
        if (*c == '@')
            break;
        if (bad_char_(*c) || special_(*c))
            return false;
    }
    if (*c != '@' || c == start || c[-1] == '.')
        return false;

    // Domain.
    const unsigned char* domain = ++c;
    if (!*domain)
        return false;
    int dots = 0;
    for (; *c; ++c) {
        if (*c == '.') {
            // The first test catches "a@.b", where the byte before is "@"; the second catches
            // "a@b..c".
            if (c == domain || c[-1] == '.')
                return false;
            ++dots;
        }
        if (bad_char_(*c) || special_(*c))
            return false;
    }
    return dots >= 1;
}

bool is_safe_path_component(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        // As unsigned char, UTF-8 bytes from 0x80 up pass; as signed values they would fall below
        // 0x20.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// Strict conversions between UTF-8, the program's text encoding, and UTF-16.
#pragma once

#include <string>

// Appends the UTF-8 form (one to four bytes) of the code point `cp`, which
// the caller has checked: at most U+10FFFF and not a surrogate.
void append_utf8(char32_t cp, std::string& out);

// Appends the UTF-8 form of the UTF-16 text that ends at its first zero unit.
// Throws std::runtime_error "UTF16 to UTF8 conversion failed" on an unpaired
// surrogate; `out` may then hold the part converted before it.
void utf16_to_utf8(const char16_t* text, std::string& out);

// Strict UTF-8 to UTF-16: overlong forms, encoded surrogates, code points
// above U+10FFFF and truncated sequences throw std::runtime_error
// "UTF8 to UTF16 conversion failed". The result ends at the first zero.
std::u16string utf8_to_utf16(const std::string& text);

// True when [source, source + length) is one legal UTF-8 sequence whose
// length matches its lead byte.
bool is_legal_utf8(const unsigned char* source, int length);

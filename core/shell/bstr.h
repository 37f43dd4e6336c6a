// UTF-16 strings for the interfaces that take them (image file names,
// clipboard text).
#pragma once

#include <string>

using bstr = std::u16string;

// The UTF-16 form of a UTF-8 text; malformed bytes become U+FFFD.
bstr utf8_to_bstr(const std::string& text);

// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string bstr_to_utf8(const bstr& text);

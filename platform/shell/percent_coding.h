// Percent-encoding ("%" and two hexadecimal digits for a byte) and its
// reverse: the one implementation that URLs, form bodies, file URLs and the
// stand-in server's request log all use.
#pragma once

#include <string>

namespace platform::shell {

// The value of a hexadecimal digit (either case), or -1 for any other byte.
int hex_digit_value(char c);

// ASCII letters, digits and "-", ".", "_", "~": the bytes a URL never needs
// to escape.
bool url_unreserved(unsigned char c);

// Appends "%" and the two upper-case hexadecimal digits of `c`.
void append_percent_encoded(unsigned char c, std::string& out);

// Every byte for which `keep` is false becomes "%" and two upper-case
// hexadecimal digits; the others stay as they are.
std::string percent_encode(const std::string& text, bool (*keep)(unsigned char) = url_unreserved);

// Every "%" followed by two hexadecimal digits (either case) becomes that
// byte; anything else, "+" and a lone "%" included, stays. Zero bytes are
// kept.
std::string percent_decode(const std::string& text);

} // namespace platform::shell

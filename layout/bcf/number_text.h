// Numbers as layout documents hold them: text read and written the way a
// standard stream does.
#pragma once

#include <string>

namespace vqm::frame {

// The float a stream reads from the start of `text` after leading blanks;
// characters after the number are ignored ("0.25px" is 0.25). 0 when the
// text does not start with a number.
float string_to_float(const std::string& text);

// `value` in a stream's default notation: at most six significant digits,
// no trailing zeros, exponent form for very large or small values (1 - 1/150
// gives "0.993333").
std::string float_to_string(float value);

} // namespace vqm::frame

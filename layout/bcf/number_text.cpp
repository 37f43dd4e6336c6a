/*
 * Converts floats to and from text with string streams.
 */
#include "layout/bcf/number_text.h"

#include <sstream>

namespace vqm::frame {

float string_to_float(const std::string& text) {
    std::istringstream in(text);
    float value = 0.f;
    // Overflow also fails but leaves the largest float in `value`, so 0 is returned explicitly.
    if (!(in >> value))
        return 0.f;
    return value;
}

std::string float_to_string(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace vqm::frame

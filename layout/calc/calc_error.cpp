/*
 * Builds the message that a parser error carries from a numeric code and an optional argument. The
 * constructor looks up the code's template, splits it at "%s" and copies the pieces into the fixed
 * buffer.
 */
#include "layout/calc/calc_error.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tb::calc {

// A template holds at most one "%s", because the constructor fills only the first.
const char* error_template(int code) {
    switch (code) {
    case syntax_error_in_part:
        return "Syntax error in part \"%s\"";
    case syntax_error:
        return "Syntax error";
    case missing_parenthesis:
        return "Parentesis ) missing";
    case empty_expression:
        return "Empty expression";
    case unexpected_part:
        return "Unexpected part \"%s\"";
    case unexpected_end:
        return "Unexpected end of expression";
    case value_expected:
        return "Value expected";
    case unknown_operator:
        return "Unknown operator %s";
    case unknown_function:
        return "Unknown function %s";
    case unknown_variable:
        return "Unknown variable %s";
    case too_long_expression:
        return "Too long expression, maximum number of characters exceeded";
    case defining_variable_failed:
        return "Defining variable failed";
    case integer_expected:
        return "Integer value expected in function %s";
    case integer_out_of_range:
        return "Integer value out of range in operator %s";
    case remainder_by_zero:
        return "Remainder by zero in operator %s";
    default:
        return "Unknown error";
    }
}

error::error(int row_, int column_, int code_, const char* argument)
    : row(row_), column(column_), code(code_) {
    // Filled by hand rather than by printf, so that nothing in the argument
    // is ever read as a format.
    const std::string_view pattern = error_template(code);
    // A string_view must not be built from a null pointer, so null becomes an empty text here.
    const std::string_view arg = argument ? argument : "";
    std::size_t used = 0;
    auto put = [&](std::string_view piece) {
        // One byte stays reserved for the end mark, so `used` stops at 254 and the subtraction
        // cannot wrap. After the 22 characters of `Syntax error in part "`, 232 are left for the
        // argument; one that long pushes out the closing quote.
        const std::size_t n = std::min(piece.size(), message_room - 1 - used);
        std::memcpy(message + used, piece.data(), n);
        used += n;
    };
    const std::size_t mark = pattern.find("%s");
    if (mark == std::string_view::npos) {
        put(pattern);
    } else {
        put(pattern.substr(0, mark));
        put(arg);
        put(pattern.substr(mark + 2));
    }
    message[used] = '\0';
}

} // namespace tb::calc

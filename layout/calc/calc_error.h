// The error the expression parser raises: a numbered code, where it was met
// and a short message made from the code's template.
#pragma once

#include <cstddef>

namespace tb::calc {

// Codes of the parser's errors; the messages are listed in calc_error.cpp.
enum error_code : int {
    syntax_error_in_part = 1,
    syntax_error = 2,
    missing_parenthesis = 3,
    empty_expression = 4,
    unexpected_part = 5,
    unexpected_end = 6,
    value_expected = 7,
    unknown_operator = 101,
    unknown_function = 102,
    unknown_variable = 103,
    too_long_expression = 200,
    defining_variable_failed = 300,
    integer_expected = 400,
    integer_out_of_range = 401,
    remainder_by_zero = 402,
};

struct error {
    static constexpr std::size_t message_room = 255; // 254 characters and the end mark

    // The message is the template of `code` with its "%s" replaced by
    // `argument` (null reads as empty), cut to 254 characters.
    error(int row, int column, int code, const char* argument = nullptr);

    int row;    // always -1: expressions are one line
    int column; // 1-based start of the token being read, or -1
    int code;
    char message[message_room];
};

// The message template of `code`; "Unknown error" for a code without one.
const char* error_template(int code);

} // namespace tb::calc

// Arithmetic expressions in layout coordinates.
#pragma once

#include <string>

namespace tb::calc {

// The value of `text` (see layout/calc/parser.h for the language). A text of
// 1024 characters or more gives 0 without being read. A parse error is
// thrown as std::runtime_error carrying only the error's message.
double evaluate(const std::string& text);

} // namespace tb::calc

/*
 * Evaluates a text with a fresh parser, so no variable outlives a call, and turns parser errors
 * into runtime errors.
 */
#include "layout/calc/evaluate.h"

#include "layout/calc/parser.h"

#include <stdexcept>

namespace tb::calc {

double evaluate(const std::string& text) {
    if (text.size() >= parser::expression_room)
        return 0.0;
    parser p;
    try {
        return p.parse(text.c_str());
    } catch (const error& e) {
        throw std::runtime_error(e.message);
    }
}

} // namespace tb::calc

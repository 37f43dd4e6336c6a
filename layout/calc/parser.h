// The recursive-descent parser behind tb::calc::evaluate.
//
// It reads one expression of at most 1023 characters in fixed buffers:
// numbers, the constants E and PI, thirteen functions, parentheses, unary
// minus, factorial, power, the four arithmetic operators, comparisons and
// integer bit operators, and one assignment at the very start. Levels, from
// the loosest binding to the tightest:
//   1 assignment            name = ...
//   2 bit operators         &  |  <<  >>
//   3 comparisons           =  <>  <  >  <=  >=   (1 or 0)
//   4 sums                  +  -
//   5 products              *  /  %  ||            (|| is exclusive or)
//   6 power                 ^                      (left-associative)
//   7 factorial             postfix !, repeatable
//   8 unary minus           one prefix -           (binds tighter than ^)
//   9 function call         NAME(...)
//   10 parentheses
//   11 number or variable
// Every failure is raised as a tb::calc::error. One parser serves one
// evaluation on one thread.
#pragma once

#include "layout/calc/calc_error.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tb::calc {

enum token_type : int {
    delimiter = 0,
    number = 1,
    variable = 2,
    function = 3,
    invalid = 4,
};

struct parser {
    static constexpr std::size_t expression_room = 1024; // 1023 characters and the end mark
    static constexpr std::size_t token_room = 1028;
    static constexpr std::size_t name_length_max = 30;

    struct variable_entry {
        std::string name; // upper case, at most 30 characters
        double value = 0.0;
    };

    // Evaluates `text` and returns the result, also kept in `answer`.
    double parse(const char* text);

    char expression[expression_room] = {};
    std::size_t position = 0;    // next unread character of `expression`
    std::size_t token_start = 0; // where the current token begins
    char token[token_room] = {};
    token_type type = delimiter;
    double answer = 0.0;
    std::vector<variable_entry> variables;

private:
    void get_token_();
    bool token_is_(const char* text) const;
    int column_() const { return static_cast<int>(token_start) + 1; }

    double parse_level1_();
    double parse_level2_();
    double parse_level3_();
    double parse_level4_();
    double parse_level5_();
    double parse_level6_();
    double parse_level7_();
    double parse_level8_();
    double parse_level9_();
    double parse_level10_();
    double parse_number_();

    double eval_operator_(const std::string& op, double lhs, double rhs) const;
    double eval_function_(const std::string& name, double value) const;
    double eval_variable_(const char* name) const;
    void set_variable_(const char* name, double value);
};

// n! for an integer n, in double arithmetic: n × (n - 1) × ... × 2, the
// integer itself for n < 2 and 1 for 0. A value that is not an integer is
// error 400. The product stops growing once it is infinite.
double factorial(double value);

} // namespace tb::calc

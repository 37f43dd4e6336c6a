/*
 * Computes an expression while reading it, without building a tree. `parse` loads the first token
 * and descends from the loosest level to the tightest; each level expects its first token in
 * `type` and `token`, and leaves there the first token it did not use. Parentheses re-enter at
 * level 2, so an assignment can stand only at the very start. Operators, functions and variables
 * are computed by the eval helpers as soon as their operands are known, and a failure at any depth
 * leaves through an exception.
 */
#include "layout/calc/parser.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tb::calc {

namespace {

constexpr double e_value = 2.718281828459045;
constexpr double pi_value = 3.141592653589793;

bool is_blank_(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// strchr also finds the terminating zero, so '\0' is excluded first; otherwise the operator loop
// in get_token_ would run past the end of the text. '-' is missing from the set because it always
// forms a token of its own.
bool is_operator_char_(char c) {
    return c != '\0' && std::strchr("&|<>=+/*%^!", c) != nullptr;
}

bool is_digit_(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_letter_(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool is_name_char_(char c) {
    return is_letter_(c) || is_digit_(c) || c == '_';
}

std::string upper_(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// An operand of an integer operator as a 32-bit integer, truncated towards
// zero. A value that has no 32-bit integer part (out of range, infinite or
// not a number) is an error rather than a conversion with no defined result.
std::int32_t to_int32_(double value, const std::string& op) {
    // Both bounds are exclusive because truncation follows: 2147483647.9 still fits as 2147483647.
    // The test is written as a negation so that NaN, which fails both comparisons, is rejected
    // too.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        throw error(-1, -1, integer_out_of_range, op.c_str());
    return static_cast<std::int32_t>(value);
}

} // namespace

double factorial(double value) {
    // Tested in floating point: converting a huge value to an integer first
    // has no defined result.
    if (std::trunc(value) != value)
        throw error(-1, -1, integer_expected, "factorial");
    // For 5 the product runs 5, 20, 60, 120. For values below 3 the loop does not run at all, so
    // -3 comes back as -3.
    double result = value;
    // Once the product is infinite it stays so; stopping there keeps the
    // result and spares a count down from a huge n.
    for (double k = value - 1; k >= 2 && !std::isinf(result); k -= 1)
        result *= k;
    // Only an input of 0 leaves a zero here.
    if (result == 0)
        result = 1;
    return result;
}

// `variables` is not cleared, so names assigned by an earlier call on the same parser remain
// known.
double parser::parse(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length >= expression_room)
        throw error(-1, -1, too_long_expression);
    // The copied end mark is what stops the reading loops in get_token_.
    std::memcpy(expression, text, length + 1);
    position = 0;
    answer = 0.0;
    get_token_();
    if (type == delimiter && token[0] == '\0')
        throw error(-1, column_(), empty_expression);
    answer = parse_level1_();
    if (type == delimiter && token[0] == '\0')
        return answer;
    // A token is left over after a complete expression. An operator that no level knows, such as
    // the "==" in "2==2", ends all the loops and arrives here.
    if (type == delimiter)
        throw error(-1, column_(), unknown_operator, token);
    throw error(-1, column_(), unexpected_part, token);
}

// `token` has more room than the longest expression, so the copy loops need no bound of their own.
// At the end of the text the token is an empty delimiter, and further calls give the same again.
void parser::get_token_() {
    type = delimiter;
    token[0] = '\0';
    while (is_blank_(expression[position]))
        ++position;
    token_start = position;
    std::size_t n = 0;
    const char first = expression[position];
    if (first == '\0')
        return;
    // These three are taken one at a time, so "((" is two tokens and "2*-3" has a separate minus.
    // Other operator characters are joined for as long as they follow each other.
    if (first == '(' || first == ')' || first == '-') {
        token[n++] = expression[position++];
    } else if (is_operator_char_(first)) {
        while (is_operator_char_(expression[position]))
            token[n++] = expression[position++];
    } else if (is_digit_(first) || first == '.') {
        type = number;
        while (is_digit_(expression[position]) || expression[position] == '.')
            token[n++] = expression[position++];
        // The letter joins the number even when no digits follow, so the "e" in "2e" is not read
        // as the constant.
        if (expression[position] == 'e' || expression[position] == 'E') {
            token[n++] = expression[position++];
            if (expression[position] == '+' || expression[position] == '-')
                token[n++] = expression[position++];
            while (is_digit_(expression[position]))
                token[n++] = expression[position++];
        }
    } else if (is_letter_(first) || first == '_') {
        while (is_name_char_(expression[position]))
            token[n++] = expression[position++];
        std::size_t next = position;
        // A separate index looks ahead for "(", so `position` stays right behind the name and the
        // parenthesis becomes the next token.
        while (expression[next] == ' ' || expression[next] == '\t')
            ++next;
        type = expression[next] == '(' ? function : variable;
    } else {
        type = invalid;
        while (expression[position] != '\0')
            token[n++] = expression[position++];
        token[n] = '\0';
        throw error(-1, column_(), syntax_error_in_part, token);
    }
    token[n] = '\0';
}

bool parser::token_is_(const char* text) const {
    return type == delimiter && std::strcmp(token, text) == 0;
}

double parser::parse_level1_() {
    if (type == variable) {
        // Look one token ahead for "="; put the name back when it is not.
        const std::size_t saved_position = position;
        const std::size_t saved_start = token_start;
        const std::string name = token;
        get_token_();
        if (token_is_("=")) {
            get_token_();
            const double value = parse_level2_();
            set_variable_(name.c_str(), value);
            return value;
        }
        // `position` points just behind the name, so the token looked at is read again later.
        // `token_start` must go back with it, or an unknown variable would be reported at the
        // column of the following token.
        position = saved_position;
        token_start = saved_start;
        std::memcpy(token, name.c_str(), name.size() + 1);
        type = variable;
    }
    return parse_level2_();
}

// The four operators rank equally and group from the left: "6|3&1" is (6|3)&1 = 7&1 = 1. The
// operator is copied before get_token_ overwrites `token`; the other binary levels work the same
// way.
double parser::parse_level2_() {
    double value = parse_level3_();
    while (token_is_("&") || token_is_("|") || token_is_("<<") || token_is_(">>")) {
        const std::string op = token;
        get_token_();
        value = eval_operator_(op, value, parse_level3_());
    }
    return value;
}

// A comparison's 1 or 0 is the left operand of the next one, so "3>2>1" becomes 1>1 and gives 0.
double parser::parse_level3_() {
    double value = parse_level4_();
    while (token_is_("=") || token_is_("<>") || token_is_("<") || token_is_(">") ||
           token_is_("<=") || token_is_(">=")) {
        const std::string op = token;
        get_token_();
        value = eval_operator_(op, value, parse_level4_());
    }
    return value;
}

double parser::parse_level4_() {
    double value = parse_level5_();
    while (token_is_("+") || token_is_("-")) {
        const std::string op = token;
        get_token_();
        value = eval_operator_(op, value, parse_level5_());
    }
    return value;
}

double parser::parse_level5_() {
    double value = parse_level6_();
    while (token_is_("*") || token_is_("/") || token_is_("%") || token_is_("||")) {
        const std::string op = token;
        get_token_();
        value = eval_operator_(op, value, parse_level6_());
    }
    return value;
}

// The exponent is read at level 7, which lets it carry its own sign or factorial: "2^3!" is 2^6 =
// 64.
double parser::parse_level6_() {
    double value = parse_level7_();
    while (token_is_("^")) {
        get_token_();
        value = eval_operator_("^", value, parse_level7_());
    }
    return value;
}

// The sign has already been applied by level 8, so "-3!" is the factorial of -3. Repeated marks
// need a blank between them: "3! !" goes from 6 to 720.
double parser::parse_level7_() {
    double value = parse_level8_();
    while (token_is_("!")) {
        get_token_();
        value = factorial(value);
    }
    return value;
}

// Only one minus is taken; a second one reaches parse_number_ and fails there as value_expected.
double parser::parse_level8_() {
    if (token_is_("-")) {
        get_token_();
        return -parse_level9_();
    }
    return parse_level9_();
}

// The type `function` is given only when "(" follows, so level 10 takes its parenthesis branch and
// the argument is one complete level 2 expression.
double parser::parse_level9_() {
    if (type == function) {
        const std::string name = token;
        get_token_();
        const double value = parse_level10_();
        return eval_function_(name, value);
    }
    return parse_level10_();
}

double parser::parse_level10_() {
    if (token_is_("(")) {
        get_token_();
        const double value = parse_level2_();
        if (!token_is_(")"))
            throw error(-1, column_(), missing_parenthesis);
        get_token_();
        return value;
    }
    return parse_number_();
}

double parser::parse_number_() {
    double value = 0.0;
    switch (type) {
    case number:
        // The longest prefix that reads as a number: "1.2.3" is 1.2, "2E" is 2.
        value = std::strtod(token, nullptr);
        break;
    case variable:
        value = eval_variable_(token);
        break;
    default:
        // An empty token means that the text ended where an operand was due, as in "2+"; anything
        // else here is a delimiter in the wrong place, as in "*2".
        if (token[0] == '\0')
            throw error(-1, column_(), unexpected_end);
        throw error(-1, column_(), value_expected);
    }
    // Moves on to the token behind the operand, which the calling levels test for their operators.
    get_token_();
    return value;
}

double parser::eval_operator_(const std::string& op, double lhs, double rhs) const {
    if (op == "&")
        return to_int32_(lhs, op) & to_int32_(rhs, op);
    if (op == "|")
        return to_int32_(lhs, op) | to_int32_(rhs, op);
    if (op == "||")
        return to_int32_(lhs, op) ^ to_int32_(rhs, op);
    if (op == "<<" || op == ">>") {
        const std::int32_t value = to_int32_(lhs, op);
        const int count = to_int32_(rhs, op) & 31; // the count is taken modulo 32
        // The shift is done unsigned because shifting a negative signed value left was undefined
        // before C++20. A count of 33 acts as 1, and -1 as 31.
        if (op == "<<")
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << count);
        return value >> count;
    }
    if (op == "%") {
        const std::int32_t a = to_int32_(lhs, op);
        const std::int32_t b = to_int32_(rhs, op);
        // Tested after truncation, so a divisor of 0.5 counts as zero. "/" has no such test and
        // gives an infinity or NaN.
        if (b == 0)
            throw error(-1, -1, remainder_by_zero, op.c_str());
        // In 64 bits: the lowest 32-bit value by -1 overflows in 32.
        return static_cast<double>(static_cast<std::int64_t>(a) % b);
    }
    if (op == "=")
        return lhs == rhs;
    if (op == "<>")
        return lhs != rhs;
    if (op == "<")
        return lhs < rhs;
    if (op == ">")
        return lhs > rhs;
    if (op == "<=")
        return lhs <= rhs;
    if (op == ">=")
        return lhs >= rhs;
    if (op == "+")
        return lhs + rhs;
    if (op == "-")
        return lhs - rhs;
    if (op == "*")
        return lhs * rhs;
    if (op == "/")
        return lhs / rhs;
    if (op == "^")
        return std::pow(lhs, rhs);
    // Not reached from the level functions, since each operator they pass has a branch above.
    return 0.0;
}

// Names match in any case. Arguments outside a function's domain raise no error: "sqrt(-1)" gives
// NaN.
double parser::eval_function_(const std::string& name, double value) const {
    const std::string upper = upper_(name);
    try {
        if (upper == "ABS")
            return std::fabs(value);
        if (upper == "EXP")
            return std::exp(value);
        if (upper == "SIGN")
            return value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0);
        if (upper == "SQRT")
            return std::sqrt(value);
        if (upper == "LOG")
            return std::log(value);
        if (upper == "LOG10")
            return std::log10(value);
        if (upper == "SIN")
            return std::sin(value);
        if (upper == "COS")
            return std::cos(value);
        if (upper == "TAN")
            return std::tan(value);
        if (upper == "ASIN")
            return std::asin(value);
        if (upper == "ACOS")
            return std::acos(value);
        if (upper == "ATAN")
            return std::atan(value);
        if (upper == "FACTORIAL")
            return factorial(value);
    } catch (const error& e) {
        // Raised again where the call stands, the first message as argument.
        throw error(-1, column_(), e.code, e.message);
    }
    // The argument was evaluated before the name is looked up, so "foo(2+)" reports the unexpected
    // end and not the unknown function.
    throw error(-1, column_(), unknown_function, name.c_str());
}

double parser::eval_variable_(const char* name) const {
    const std::string upper = upper_(name);
    // The constants come before the list, so an assignment cannot replace them.
    if (upper == "E")
        return e_value;
    if (upper == "PI")
        return pi_value;
    for (const auto& v : variables)
        if (v.name == upper.substr(0, name_length_max))
            return v.value;
    throw error(-1, column_(), unknown_variable, name);
}

// Names are cut here exactly as in eval_variable_, so longer names that agree in their first 30
// characters share one entry. Assigning again overwrites, which keeps one entry per name.
void parser::set_variable_(const char* name, double value) {
    const std::string upper = upper_(name).substr(0, name_length_max);
    for (auto& v : variables)
        if (v.name == upper) {
            v.value = value;
            return;
        }
    variables.push_back({upper, value});
}

} // namespace tb::calc

/*
 * Checks the expression language through both entry points: `evaluate` for values and the text of
 * its runtime errors, and the parser itself for the code, row and column that `evaluate` drops. A
 * table of expressions drives the main test, where each row expects either a value or an error.
 * Separate tests cover the reported column, the length limit of the input and the cutting of long
 * messages.
 */
#include "layout/calc/evaluate.h"
#include "layout/calc/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// `code` selects the path in the test: with 0 only `value` is compared, otherwise only `code` and
// `message`.
struct calc_case {
    std::string text;
    double value;        // when code is 0
    int code;            // the parser's error code, 0 for none
    std::string message; // what evaluate throws
};

// Rows do not depend on their order. The integer rows can be checked by bits: 6 is 110 and 3 is
// 011, so "||" gives 101 = 5, "&" gives 010 = 2 and "|" gives 111 = 7.
const calc_case cases[] = {
    // Precedence and associativity.
    {"2+3*4", 14, 0, ""},
    {"(2+3)*4", 20, 0, ""},
    {"2^3^2", 64, 0, ""},
    {"-2^2", 4, 0, ""},
    {"2*-3", -6, 0, ""},
    {"1+2=3", 1, 0, ""},
    {"3>2", 1, 0, ""},
    {"2<>2", 0, 0, ""},
    {"2 <= 2", 1, 0, ""},
    // Integer operators truncate their operands to 32 bits.
    {"7%3", 1, 0, ""},
    {"7.9%3", 1, 0, ""},
    {"-7%3", -1, 0, ""},
    {"6||3", 5, 0, ""},
    {"6&3", 2, 0, ""},
    {"6|3", 7, 0, ""},
    {"1<<4", 16, 0, ""},
    {"-8>>1", -4, 0, ""},
    {"-1<<1", -2, 0, ""},
    {"1<<31", -2147483648.0, 0, ""},
    {"1<<33", 2, 0, ""},
    {"-2147483648%-1", 0, 0, ""},
    {"2147483647.9&1", 1, 0, ""},
    // Factorial.
    {"5!", 120, 0, ""},
    {"0!", 1, 0, ""},
    {"1!", 1, 0, ""},
    {"3! !", 720, 0, ""},
    // Operator characters run together into one token.
    {"3!!", 0, 101, "Unknown operator !!"},
    {"5!+1", 0, 101, "Unknown operator !+"},
    {"-3!", -3, 0, ""},
    {"factorial(4)", 24, 0, ""},
    {"1e12!", inf, 0, ""},
    {"2.5!", 0, 400, "Integer value expected in function factorial"},
    // An error inside a function is raised again with its message as argument.
    {"factorial(2.5)", 0, 400,
     "Integer value expected in function Integer value expected in function factorial"},
    // Functions, constants, variables and numbers.
    {"pi", 3.141592653589793, 0, ""},
    {"PI", 3.141592653589793, 0, ""},
    {"e", 2.718281828459045, 0, ""},
    {"sqrt(16)", 4, 0, ""},
    {"Sin(0)", 0, 0, ""},
    {"abs(-2)+sign(-5)+exp(0)", 2, 0, ""},
    {"log10(1000)", 3, 0, ""},
    {"x=5", 5, 0, ""},
    {"x = 2*3", 6, 0, ""},
    {"1e3", 1000, 0, ""},
    {"1.5E-2", 0.015, 0, ""},
    {"1.2.3", 1.2, 0, ""},
    {"2E+1", 20, 0, ""},
    {"1/0", inf, 0, ""},
    // Errors.
    {"x", 0, 103, "Unknown variable x"},
    {"x=y", 0, 103, "Unknown variable y"},
    {"foo(1)", 0, 102, "Unknown function foo"},
    {"", 0, 4, "Empty expression"},
    {" \t ", 0, 4, "Empty expression"},
    {"2+", 0, 6, "Unexpected end of expression"},
    {"(2+3", 0, 3, "Parentesis ) missing"},
    {"2 3", 0, 5, "Unexpected part \"3\""},
    {"2)", 0, 101, "Unknown operator )"},
    {"2+*3", 0, 101, "Unknown operator +*"},
    {"2==2", 0, 101, "Unknown operator =="},
    {"--1", 0, 7, "Value expected"},
    {"*2", 0, 7, "Value expected"},
    {"2$", 0, 1, "Syntax error in part \"$\""},
    {"2+$x", 0, 1, "Syntax error in part \"$x\""},
    // Remainder by zero and operands without a 32-bit integer part.
    {"7%0", 0, 402, "Remainder by zero in operator %"},
    {"7%0.5", 0, 402, "Remainder by zero in operator %"},
    {"1e10&1", 0, 401, "Integer value out of range in operator &"},
    {"1<<1e10", 0, 401, "Integer value out of range in operator <<"},
    {"-2147483649%2", 0, 401, "Integer value out of range in operator %"},
    {"(1/0)||1", 0, 401, "Integer value out of range in operator ||"},
    {"(0/0)|1", 0, 401, "Integer value out of range in operator |"},
};

TEST(Evaluate, ValuesAndErrors) {
    for (const auto& c : cases) {
        // Adds the expression to each failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.text);
        // A new parser per row keeps assignments apart: "x" must be unknown even though "x=5"
        // stands earlier in the table.
        tb::calc::parser p;
        if (c.code == 0) {
            const double v = tb::calc::evaluate(c.text);
            // The difference of two infinities is NaN, which fits no tolerance, so infinities are
            // compared for equality. The tolerance for the rest absorbs rounding in results such
            // as 1.5E-2 or log10(1000).
            if (std::isinf(c.value))
                EXPECT_EQ(v, c.value);
            else
                EXPECT_NEAR(v, c.value, 1e-12);
            // Only the absence of an error is checked here; the value was already compared through
            // `evaluate`.
            EXPECT_NO_THROW(p.parse(c.text.c_str()));
            continue;
        }
        try {
            p.parse(c.text.c_str());
            // ADD_FAILURE records the failure and lets the loop go on to the remaining rows, where
            // FAIL would leave the test.
            ADD_FAILURE() << "no error";
        } catch (const tb::calc::error& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.row, -1);
            // Wrapped in a string so that the characters are compared and not the addresses.
            EXPECT_EQ(std::string(e.message), c.message);
        }
        // The same text must fail through `evaluate` with an unchanged message, as code and
        // position are lost on that way.
        try {
            tb::calc::evaluate(c.text);
            ADD_FAILURE() << "no runtime error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Evaluate, ErrorColumnIsWhereTheTokenStarts) {
    tb::calc::parser p;
    try {
        p.parse("1 + 2 3");
        FAIL();
    } catch (const tb::calc::error& e) {
        // The tokens of "1 + 2 3" start at columns 1, 3, 5 and 7; the last one is left over after
        // the sum and is the one reported.
        EXPECT_EQ(e.column, 7);
    }
}

TEST(Evaluate, LengthLimits) {
    // 1024 characters or more are not read at all.
    EXPECT_EQ(tb::calc::evaluate(std::string(1024, '$')), 0.0);
    // 1023 characters are, here as deeply nested parentheses.
    const std::string nested = std::string(511, '(') + "1" + std::string(511, ')');
    // 511 + 1 + 511 characters make the longest text that is still read; one more and `evaluate`
    // would return 0 without parsing.
    ASSERT_EQ(nested.size(), 1023u);
    EXPECT_EQ(tb::calc::evaluate(nested), 1.0);
    // One character fewer than in the first check, and the same invalid text is parsed and raises
    // an error.
    EXPECT_THROW(tb::calc::evaluate(std::string(1023, '$')), std::runtime_error);
}

TEST(Evaluate, MessagesAreCutTo254Characters) {
    // No "(" follows the letters, so they are read as a variable and reach the message at full
    // length.
    const std::string name(300, 'a');
    try {
        tb::calc::evaluate(name);
        FAIL();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // "Unknown variable " takes 17 characters, so 237 of the 300 letters remain.
        EXPECT_EQ(text.size(), 254u);
        // With position 0, rfind can match only at the start, which makes this a prefix test.
        EXPECT_EQ(text.rfind("Unknown variable aaa", 0), 0u);
    }
}

} // namespace

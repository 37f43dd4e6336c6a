#pragma once
// MathML given the layout of its presentation elements. The page engine
// knows nothing of MathML and sets a formula as plain runs of its tokens
// ("x 2 + y 2 = 1" for x² + y² = 1). This step rewrites each <math>
// element of a page into markup the engine can lay out: it keeps the MathML
// elements (so a book's own rules for them still apply), leaves out the
// blanks between them, and adds elements of its own (named m-sup, m-num,
// m-radix ...) that the host's style sheet sets as raised and lowered
// scripts, fractions with their bar, radicals, stacked limits, tables and
// brackets. Elements it does not lay out keep their tokens as runs.
//
// The text of the formula stays the page's text, in its order (an index of
// a root and the upper script of msubsup come before what they follow in
// the source, as they are drawn): every added element that holds part of it
// carries the position marker of the element it wraps, and the signs it adds
// (the radical, the brackets of mfenced and their separators) stand in
// elements of their own, so a selection in the formula still maps to the
// page's source.
#include <cstddef>
#include <string>

namespace platform::html {

// Levels of MathML elements laid out inside one another. Deeper elements
// keep their markup as it was, their tokens set as runs, so a hostile
// formula nested without end costs no more than copying it.
constexpr std::size_t max_math_layout_depth = 32;

// `page` (HTML) with each <math> element rewritten for the page engine.
// Work is linear in the page's length; a page without MathML comes back as
// it was, as does a page whose <math> never ends, from that element on.
std::string with_mathml_layout(const std::string& page);

} // namespace platform::html

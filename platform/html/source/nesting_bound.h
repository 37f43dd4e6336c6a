#pragma once
// A bound on how deep a page's elements nest. The HTML parser and the layout
// engine walk the element tree recursively, and the parser's checks of the
// open elements grow with their count: a page of a few hundred kilobytes
// nested a hundred thousand deep takes the parser half a minute and the
// layout past the end of its stack. Elements past the bound lose their tags
// (their text and inner elements stay, flattened into the element at the
// bound), so a hostile page still shows its words.
#include <cstddef>
#include <string>

namespace platform::html {

// Elements open inside one another. Real books nest a few dozen deep;
// browsers stop their parsers at 512. 256 leaves the layout engine, which
// spends several frames of stack on each level, ample room on a worker
// thread's stack, sanitizers included.
constexpr std::size_t max_element_nesting = 256;

// Formatting elements (b, i, a, font ...) closed by the end of an element
// around them rather than by their own end tag. The parser opens each of
// them again inside the next element that takes text, one inside another,
// so their number adds to the depth; past this many their start tags go.
constexpr std::size_t max_reopened_formatting = 64;

struct nesting_result {
    std::string page;
    std::size_t flattened = 0; // elements whose tags were left out
};

// `page` (HTML) with no element nested deeper than `max_depth`: start and
// end tags of the elements deeper than that are left out, as are the start
// tags of formatting elements past max_reopened_formatting closed by an
// enclosing end tag. Raw-text elements (style, script ...) past the bound go
// whole. A page within the bounds comes back as it was.
nesting_result bound_nesting(const std::string& page, std::size_t max_depth = max_element_nesting);

} // namespace platform::html

#pragma once
// Floats at the page's right edge that grow to hold their words. A float
// narrower than a word it holds (margin numbers in a float 2 % wide) lets
// the word run past its right side; where that passes the page's edge, the
// word would be cut there (line_breaks.h fit_page) and shown as two pieces
// one over the other. After a layout, such a right float is made as wide as
// its words need, growing to the left, and the page is laid out again: the
// lines beside it make room, so it overlaps no text. It grows no further
// than the page's left edge: a word wider than the page is then cut at the
// right one, in pieces as wide as the page. Internal to platform/html.
#include <litehtml.h>

#include <memory>
#include <vector>

namespace platform::html {

class edge_floats {
public:
    // Before a layout: the floats get back the widths their styles gave.
    void restore();
    // After a layout `page_width` wide (CSS pixels): true when a float got
    // wider (the caller lays the page out again).
    bool fit(const litehtml::element::ptr& root, int page_width);

private:
    struct kept {
        std::weak_ptr<litehtml::element> el;
        litehtml::css_length width;
    };
    std::vector<kept> changed_;
};

} // namespace platform::html

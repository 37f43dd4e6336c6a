#pragma once
// Pictures that never overflow the page: after a layout, a picture (<img>,
// and the <svg> elements the page shows as pictures) wider than its block
// or the page's text area, or taller than the page's room (the page's
// height less the margins, borders and padding around the picture, the
// rest of its line, and the row a page of a paged view shares with the
// next) is given the largest size that fits, keeping its proportions, and
// the page is laid out again. Readers show books so: covers and title pages
// whole, figures in tables fitted to their column.
// Internal to platform/html.
#include <litehtml.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::html {

// A picture (<img>) as a layout placed it: the source it names and the size
// of its box in CSS pixels.
struct placed_picture {
    std::string src;
    int width = 0;
    int height = 0;
};
// The pictures of the page below `root`, as laid out last.
std::vector<placed_picture> placed_pictures(const litehtml::element::ptr& root);

// A picture page: a page that shows one picture and nothing else (no word,
// no other picture or form control), such as a book's cover or a picture in
// its reading order. After a layout at a page of `page_height` CSS pixels:
// how far down such a page is to be moved to sit in the middle of the page
// (leaving free the row a page shares with the next); 0 for other pages and
// for pages as tall as the page or taller.
int picture_page_offset(const litehtml::element::ptr& root, int page_height);

// A picture styled `display: inline` is laid out as the atomic inline box
// it is in a browser (inline-block): the engine takes an inline element for
// a holder of text and lays out nothing for one that holds none, so the
// picture would show nothing and leave no room. True when one changed.
bool make_inline_pictures_atomic(const litehtml::element::ptr& root);

class picture_fit {
public:
    // Before a layout: the pictures get back the sizes their styles gave.
    void restore();
    // Before a layout at a page of `page_height` CSS pixels: a picture's
    // height in percent resolves as a paged view resolves it, against the
    // height of its block where that has one, up to the page's height for
    // the page's root; against a block whose height is its content's it
    // means the picture's own height.
    void resolve_percent_heights(const litehtml::element::ptr& root, int page_height);
    // After a layout at a page of `page_width` x `page_height` CSS pixels:
    // true when a picture got a smaller size (the caller lays the page out
    // again). A picture is never wider than the page's text area (the
    // body's content box), nor reaches past it. One in a table that passes
    // that area's side shrinks with its column: the next layout shares the
    // table's room between the columns as a browser's automatic table
    // layout does for a picture of max-width 100%, and the one after keeps
    // the width its column gave it (its own where that is less), its height
    // in proportion, for every later layout at this width.
    bool fit(const litehtml::element::ptr& root, int page_width, int page_height);

private:
    struct kept {
        std::weak_ptr<litehtml::element> el;
        litehtml::css_length width, height, max_width;
    };
    // A picture let shrink with its column: its size before, and its own
    // max-width, given back once the column gave it its width.
    struct in_column {
        std::weak_ptr<litehtml::element> el;
        int width = 0, height = 0;
        litehtml::css_length max_width;
        bool settled = false;
    };
    in_column* column_fit_of_(const litehtml::element* el);
    std::vector<kept> changed_;
    // By picture: looked up for every picture at every fit.
    std::unordered_map<const litehtml::element*, in_column> in_columns_;
};

} // namespace platform::html

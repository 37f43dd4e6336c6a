#pragma once
// Blocks that grow to hold what they hold. A page cannot scroll: a block
// whose height the page fixes (height, max-height) and whose content, once
// its lines wrap at the page's width, is taller than that height would let
// the content run past its bottom, where the blocks after it are drawn over
// it. After a layout, such a block whose overflow is visible gets the height
// of its content instead (never less than it had), and the page is laid out
// again. A block whose overflow is hidden, scroll or auto keeps its height
// and clips what passes it. Internal to platform/html.
#include <litehtml.h>

#include <memory>
#include <vector>

namespace platform::html {

class grown_blocks {
public:
    // Before a layout: the blocks get back the heights their styles gave.
    void restore();
    // After a layout: true when a block was made to grow (the caller lays
    // the page out again).
    bool fit(const litehtml::element::ptr& root);

private:
    struct kept {
        std::weak_ptr<litehtml::element> el;
        litehtml::css_length height, min_height, max_height;
    };
    std::vector<kept> changed_;
};

} // namespace platform::html

#pragma once
// Text that does not fit a one-line box ends in an ellipsis: an element with
// `text-overflow: ellipsis` and an overflow other than visible (the engine
// lays such text out past the box's right edge and its clip cuts it through
// a letter). Internal to platform/html.
//
// After each layout the words of such an element are measured against its
// content box, line by line, in the order they are drawn from the line's
// start side: those that fit are drawn, the first that crosses the end
// side's edge is drawn cut to what fits with a "…" at that side, and the
// words after it are not drawn. A line reads right to left when its box
// states so (`dir`, `direction`, a right-to-left language) or, stating no
// direction, when its first strong character is right to left (a name typed
// in Arabic): it is then drawn against the box's right edge, keeps its words
// from the right and ends in "…" at the left.
#include <litehtml.h>

namespace platform::html {

class page_container;

// Fills the container's ellipsis_rooms from a laid-out document.
void mark_ellipses(const litehtml::element::ptr& root, page_container& container);

} // namespace platform::html

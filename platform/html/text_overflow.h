#pragma once
// Text that does not fit a one-line box ends in an ellipsis: an element with
// `text-overflow: ellipsis` and an overflow other than visible (the engine
// lays such text out past the box's right edge and its clip cuts it through
// a letter). Internal to platform/html.
//
// After each layout the words of such an element are measured against its
// content box: the first word that crosses the right edge is drawn cut to
// what fits before a "…", and the words after it are not drawn.
#include <litehtml.h>

namespace platform::html {

class page_container;

// Fills the container's ellipsis_rooms from a laid-out document.
void mark_ellipses(const litehtml::element::ptr& root, page_container& container);

} // namespace platform::html

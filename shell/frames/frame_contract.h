// What the frame framework needs of a skin, and a check that lists where a
// layout falls short. Skin authors and the skin tests run it over whole
// layouts.
//
// - A definition is a `box` whose id is "_" and the definition's name.
// - Its optional "close_button" box holds the button's looks "up", "down"
//   and "mouseover".
// - Its optional "frame_title" box holds a web box "html" whose `source`
//   shows the marker [bc:title].
// - Its optional `alpha` child is a number from 0 to 1 (the end of a fade).
// - Its `corners` name only the points "bottom-left" and "top-right", each
//   with an `x` and a `y` in pixels ("px") or layout units ("abs", "frac" or
//   none): frames move corners by those rules.
// - Anywhere, a `selectors` list names each `selector` and lists only ids of
//   its box's `content` children.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>
#include <vector>

namespace vqm::frame {

// One shortfall: the box (its `id` attributes from the layout root down,
// joined by "/") and what it lacks.
struct frame_gap {
    std::string box;
    std::string problem;
};

std::vector<frame_gap> check_frame_contract(const jj::xml::layout_pointer& document);

} // namespace vqm::frame

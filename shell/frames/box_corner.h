// Placing a corner of a layout box in pixels.
#pragma once

#include "core/xml/layout_dom.h"
#include "layout/composer/root_layer.h"

#include <string>

namespace vqm::frame {

// Sets the y of the point `point_name` ("bottom-left" or "top-right") of the
// box's `corners` to `pixels`: as written when the coordinate's units are
// "px", else converted into layout units with the root layer's scale (the
// pixels of one unit are scale(1)). Nothing when the box has no `corners`,
// no such point or the point no `y`; the caller redraws.
void set_box_corner(int pixels, const std::string& point_name,
                    const bc::root_layer_record& root_layer, const jj::xml::layout_pointer& box);

} // namespace vqm::frame

// Box rectangles for the box tests, given the way the tests think of them.
#pragma once

#include "windowing/boxes/box.h"

namespace box_test {

// A box rectangle relative to its parent: left, bottom, width, height in
// world units (y grows upwards).
inline pui::box_attributes place(float left, float bottom, float width, float height,
                                 float alpha = 1.0f) {
    pui::corner bl, tr;
    bl.x = left;
    bl.y = bottom;
    tr.x = left + width;
    tr.y = bottom + height;
    return pui::box_attributes(bl, tr, alpha);
}

} // namespace box_test

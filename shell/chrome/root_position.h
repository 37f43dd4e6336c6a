// Placing a skin's top-level window on the screen.
//
// A skin layout is composed into a box tree whose root is a base layer (a
// layered window) or a window box; the root's pixel position is where its
// window shows on the screen. The skin controllers size their layouts from
// the full-screen client area, which the window system gives.
#pragma once

#include "windowing/boxes/box.h"

#include <cstdint>

namespace vqm::bc {

// The layout scale: one layout unit is `pixels` pixels.
struct layout_scale {
    float pixels = 1.f;
    float operator()(float v) const { return v * pixels; }
};

// The full-screen client area: the screen less the system's own bars.
struct screen_area {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
screen_area full_screen_area();

enum class position_mode { absolute, relative };

// Sets the root box's pixel position to (x, y), or moves it by (x, y).
// Only a base layer or a window box has one; other kinds are left as they
// are.
void set_root_position(const pui::box_variant& root, std::int32_t x, std::int32_t y,
                       position_mode mode);

} // namespace vqm::bc

// World coordinates of boxes and their conversion to window pixels.
//
// World coordinates are floats with y growing upwards; window pixels grow
// downwards from the window's top-left corner.
#pragma once

#include <boost/function.hpp>

#include <cstdint>

namespace pui {

struct world_point {
    float x = 0.f;
    float y = 0.f;
};

struct pixel_point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A box's world rectangle, the part of it left by cropping, and its offset
// from its parent (0 for the root).
struct world_params {
    float x = 0.f; // left edge
    float y = 0.f; // bottom edge
    float width = 0.f;
    float height = 0.f;
    float clip_x = 0.f;
    float clip_y = 0.f;
    float clip_width = 0.f;
    float clip_height = 0.f;
    float offset_x = 0.f;
    float offset_y = 0.f;
};

// Equal when x through clip_height differ by at most FLT_EPSILON each; the
// offsets are not compared.
bool operator==(const world_params& a, const world_params& b);
bool operator!=(const world_params& a, const world_params& b);

// The screen pixel of a window box or base layer and the world coordinates
// that map to it.
struct window_geometry {
    std::int32_t window_x = 0;
    std::int32_t window_y = 0;
    float left = 0.f;
    float top = 0.f;
};

// Converts a world length into pixels.
using scale_function = boost::function<float(float)>;

// The window pixel of a world point. Throws boost::math::rounding_error for
// a value that is not finite or does not fit in 32 bits, and
// boost::bad_function_call for an empty scale.
pixel_point to_pixel_point(world_point point, const window_geometry& geometry,
                           const scale_function& scale);

} // namespace pui

#include "windowing/boxes/world_params.h"

#include <boost/math/special_functions/round.hpp>

#include <cfloat>
#include <cmath>

namespace pui {

namespace {

bool near_(float a, float b) {
    return std::fabs(a - b) <= FLT_EPSILON;
}

// Rounds twice, half away from zero: first to tenths of a pixel, then to a
// whole pixel (0.45 becomes 0.5 and then 1).
std::int32_t round_twice_(double v) {
    double tenths = boost::math::round(v * 10.0);
    return boost::math::iround(tenths / 10.0);
}

std::int32_t to_pixel_(float v) {
    if (v < 0) {
        double t = -(static_cast<double>(v) + 0.5);
        return -round_twice_(t);
    }
    return round_twice_(v);
}

} // namespace

bool operator==(const world_params& a, const world_params& b) {
    return near_(a.x, b.x) && near_(a.y, b.y) && near_(a.width, b.width) &&
           near_(a.height, b.height) && near_(a.clip_x, b.clip_x) && near_(a.clip_y, b.clip_y) &&
           near_(a.clip_width, b.clip_width) && near_(a.clip_height, b.clip_height);
}

bool operator!=(const world_params& a, const world_params& b) {
    return !(a == b);
}

pixel_point to_pixel_point(world_point point, const window_geometry& geometry,
                           const scale_function& scale) {
    float sx = scale(point.x - geometry.left);
    float sy = scale(geometry.top - point.y);
    std::int32_t nx = to_pixel_(sx);
    std::int32_t ny = to_pixel_(sy);
    long long px = static_cast<long long>(geometry.window_x) + nx;
    long long py = static_cast<long long>(geometry.window_y) + ny;
    // The sums are rounded values too: keep them inside 32 bits.
    return {boost::math::iround(static_cast<double>(px)),
            boost::math::iround(static_cast<double>(py))};
}

} // namespace pui

// Blending the content of layered windows over a picture, as the desktop
// composes them: premultiplied BGRA, the window's constant alpha scaling its
// pixels first. The in-memory desktop and the X11 back end (which composes
// a window's owned layered windows into its picture) use the same arithmetic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/win/desktop.h"

namespace platform::win {

inline int div255(int v) {
    return (v + 127) / 255;
}

// Source over destination, both premultiplied; `alpha_scale` scales the source.
inline void blend_over(std::uint8_t* d, const std::uint8_t* s, int alpha_scale) {
    int sb = div255(s[0] * alpha_scale), sg = div255(s[1] * alpha_scale),
        sr = div255(s[2] * alpha_scale), sa = div255(s[3] * alpha_scale);
    int inv = 255 - sa;
    d[0] = static_cast<std::uint8_t>(std::min(255, sb + div255(d[0] * inv)));
    d[1] = static_cast<std::uint8_t>(std::min(255, sg + div255(d[1] * inv)));
    d[2] = static_cast<std::uint8_t>(std::min(255, sr + div255(d[2] * inv)));
    d[3] = static_cast<std::uint8_t>(std::min(255, sa + div255(d[3] * inv)));
}

// The screen rectangle a layered window's content covers (its top-left
// content_w x content_h pixels).
inline rect layered_content_rect(const window_record& r) {
    rect w = desktop::screen_window_rect(r);
    return rect{w.left, w.top, w.left + r.content_w, w.top + r.content_h};
}

// A picture whose pixel (0, 0) lies at `origin` on the screen.
struct picture_view {
    std::uint8_t* bgra;
    int width;
    int height;
    point origin;
};

// Blends a layered window's content over the picture inside `clip` (screen
// coordinates).
inline void blend_layered(picture_view dst, const window_record& r, rect clip) {
    if (!r.has_content)
        return;
    rect w = layered_content_rect(r);
    int x0 = std::max({w.left, clip.left, dst.origin.x});
    int x1 = std::min({w.right, clip.right, dst.origin.x + dst.width});
    int y0 = std::max({w.top, clip.top, dst.origin.y});
    int y1 = std::min({w.bottom, clip.bottom, dst.origin.y + dst.height});
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* d =
            dst.bgra +
            (static_cast<std::size_t>(y - dst.origin.y) * dst.width + (x0 - dst.origin.x)) * 4;
        const std::uint8_t* s = r.content_row(y - w.top) + (x0 - w.left) * 4;
        for (int x = x0; x < x1; ++x, d += 4, s += 4)
            blend_over(d, s, r.constant_alpha);
    }
}

} // namespace platform::win

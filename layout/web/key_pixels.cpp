/*
 * Rewrites 32-bit pixels in place, bytes in the order blue, green, red, alpha. One pass sets each
 * pixel's alpha from the key colour or from the box's transparency; the other adds white under
 * whatever is not opaque. Neither calls the other, and no state is kept between calls.
 */
#include "layout/web/key_pixels.h"

#include <cstddef>
#include <cstdint>

namespace pui {

namespace {

std::uint8_t byte_of_(float value) {
    return static_cast<std::uint8_t>(static_cast<int>(value * 255.0f));
}

} // namespace

void key_pixels(platform::gdi::bitmap& bitmap, const image::color* key, float key_alpha,
                float alpha) {
    if (bitmap.width < 1 || bitmap.height < 1)
        return;
    const unsigned ka = byte_of_(key_alpha);
    const unsigned a = byte_of_(alpha);
    unsigned kr = 0, kg = 0, kb = 0;
    // Premultiplied once, before the loop: red 200 at alpha 127 becomes 127 * 200 / 255 = 99.
    if (key) {
        kr = ka * key->red / 255;
        kg = ka * key->green / 255;
        kb = ka * key->blue / 255;
    }
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (int x = 0; x < bitmap.width; ++x, p += 4) {
            // The key is tested first, so a key pixel changes even when the rest stays at 255; its
            // incoming alpha is not looked at.
            if (key && p[0] == key->blue && p[1] == key->green && p[2] == key->red) {
                p[0] = static_cast<std::uint8_t>(kb);
                p[1] = static_cast<std::uint8_t>(kg);
                p[2] = static_cast<std::uint8_t>(kr);
                p[3] = static_cast<std::uint8_t>(ka);
            } else if (a == 255) {
                p[3] = 255;
            } else {
                p[0] = static_cast<std::uint8_t>(p[0] * a / 255);
                p[1] = static_cast<std::uint8_t>(p[1] * a / 255);
                p[2] = static_cast<std::uint8_t>(p[2] * a / 255);
                p[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
}

void over_white_canvas(platform::gdi::bitmap& bitmap) {
    const std::size_t size = bitmap.pixels.size();
    std::uint8_t* p = bitmap.pixels.data();
    for (std::size_t i = 0; i + 3 < size; i += 4) {
        // No overflow while a colour byte stays at or below its alpha: blue 60 at alpha 100
        // becomes 60 + 155 = 215.
        const unsigned rest = 255u - p[i + 3];
        if (rest == 0)
            continue;
        // Premultiplied: the canvas adds its white where the page lets it through.
        p[i] = static_cast<std::uint8_t>(p[i] + rest);
        p[i + 1] = static_cast<std::uint8_t>(p[i + 1] + rest);
        p[i + 2] = static_cast<std::uint8_t>(p[i + 2] + rest);
        p[i + 3] = 255;
    }
}

} // namespace pui

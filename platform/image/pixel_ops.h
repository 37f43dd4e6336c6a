// Per-pixel conversions between the bitmap formats of platform/image. Pixels
// are 4 bytes B, G, R, A.
#pragma once

#include "platform/image/image.h"

#include <cstdint>
#include <string>

namespace platform::image {

// Records the text of a failure for last_error_text() and returns `s`.
status report_failure(status s, const std::string& text);

inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    if (a == 0)
        return 0;
    unsigned v = (c * 255u + a / 2u) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// The pixel as straight colour.
inline void read_straight(pixel_format f, const std::uint8_t* p, std::uint8_t* out) {
    switch (f) {
    case pixel_format::rgb32:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        return;
    case pixel_format::argb32:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        return;
    case pixel_format::pargb32:
        out[3] = p[3];
        if (p[3] == 255) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
        } else {
            out[0] = unpremultiply(p[0], p[3]);
            out[1] = unpremultiply(p[1], p[3]);
            out[2] = unpremultiply(p[2], p[3]);
        }
        return;
    }
}

// The pixel as premultiplied colour.
inline void read_premultiplied(pixel_format f, const std::uint8_t* p, std::uint8_t* out) {
    switch (f) {
    case pixel_format::rgb32:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        return;
    case pixel_format::argb32:
        out[3] = p[3];
        out[0] = premultiply(p[0], p[3]);
        out[1] = premultiply(p[1], p[3]);
        out[2] = premultiply(p[2], p[3]);
        return;
    case pixel_format::pargb32:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        return;
    }
}

// Stores a premultiplied pixel in the format; an rgb32 pixel keeps the
// straight colour and an alpha byte of 255.
inline void write_premultiplied(pixel_format f, const std::uint8_t* pm, std::uint8_t* o) {
    switch (f) {
    case pixel_format::pargb32:
        o[0] = pm[0], o[1] = pm[1], o[2] = pm[2], o[3] = pm[3];
        return;
    case pixel_format::argb32:
    case pixel_format::rgb32:
        o[0] = unpremultiply(pm[0], pm[3]);
        o[1] = unpremultiply(pm[1], pm[3]);
        o[2] = unpremultiply(pm[2], pm[3]);
        o[3] = f == pixel_format::rgb32 ? 255 : pm[3];
        if (pm[3] == 255)
            o[0] = pm[0], o[1] = pm[1], o[2] = pm[2];
        return;
    }
}

} // namespace platform::image

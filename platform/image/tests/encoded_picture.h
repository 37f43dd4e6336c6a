// A picture of one colour encoded as a file of the given type (for tests
// that need picture files of a given size).
#pragma once

#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

// `argb` is 0xAARRGGBB.
inline std::string encoded_picture(const std::string& mime_type, int width, int height,
                                   std::uint32_t argb) {
    platform::image::bitmap picture;
    EXPECT_EQ(
        platform::image::create(width, height, platform::image::pixel_format::argb32, picture),
        platform::image::status::ok);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = picture.pixel(x, y);
            px[0] = argb & 0xFF;
            px[1] = (argb >> 8) & 0xFF;
            px[2] = (argb >> 16) & 0xFF;
            px[3] = argb >> 24;
        }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::image::encode(picture, mime_type, bytes), platform::image::status::ok);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace image_test

// The pixel pass of page pictures: box alpha and key colour, byte for byte.
#include "layout/web/key_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using bgra = std::array<std::uint8_t, 4>;

// Runs the pass over a bitmap of one pixel, so a table row can state its input and result as four
// bytes in the order B, G, R, alpha.
bgra after(bgra pixel, const pui::image::color* key, float key_alpha, float alpha) {
    platform::gdi::bitmap b;
    b.width = 1;
    b.height = 1;
    b.stride = 4;
    b.pixels.assign(pixel.begin(), pixel.end());
    pui::key_pixels(b, key, key_alpha, alpha);
    return {b.pixels[0], b.pixels[1], b.pixels[2], b.pixels[3]};
}

TEST(key_pixels, AlphaAndKeyColour) {
    const pui::image::color key{255, 0, 255}; // magenta; bytes B, G, R = 255, 0, 255
    struct row {
        const char* name;
        bgra pixel;
        // Null turns key matching off; otherwise B, G and R must all equal the key's.
        const pui::image::color* key;
        // Replaces the box alpha on a key pixel, not multiplied with it: 0.5 beside a box alpha of
        // 0.25 still gives 127.
        float key_alpha;
        float alpha;
        // Colours come out premultiplied and rounded down: alpha 0.5 is 127.5, kept as 127, and
        // 200 * 127 / 255 = 99.6 becomes 99.
        bgra expected;
    } rows[] = {
        {"alpha 1 keeps the colour and makes it opaque",
         {50, 100, 200, 0},
         nullptr,
         0,
         1.0f,
         {50, 100, 200, 255}},
        {"alpha 0.5 gives 127 and halves the colours",
         {50, 100, 200, 255},
         nullptr,
         0,
         0.5f,
         {24, 49, 99, 127}},
        {"a key pixel takes the key alpha", {255, 0, 255, 255}, &key, 0.0f, 1.0f, {0, 0, 0, 0}},
        {"whatever the box alpha is", {255, 0, 255, 255}, &key, 0.5f, 0.25f, {127, 0, 127, 127}},
        {"one unit off is page content", {254, 0, 255, 255}, &key, 0.0f, 0.5f, {126, 0, 127, 127}},
        {"without a key the key colour is content",
         {255, 0, 255, 255},
         nullptr,
         0.0f,
         1.0f,
         {255, 0, 255, 255}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(after(r.pixel, r.key, r.key_alpha, r.alpha), r.expected);
    }
}

// An alpha below 1 asks for scaling, yet there is no first pixel to read.
TEST(key_pixels, AnEmptyBitmapIsLeftAlone) {
    platform::gdi::bitmap b;
    pui::key_pixels(b, nullptr, 0, 0.5f);
    EXPECT_TRUE(b.pixels.empty());
}

TEST(key_pixels, TheWhiteCanvasShowsWhereThePageIsTransparent) {
    platform::gdi::bitmap b;
    b.width = 3;
    b.height = 1;
    b.stride = 12;
    b.pixels = {0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 100, 128};
    pui::over_white_canvas(b);
    // Premultiplied colour gains the white its alpha leaves uncovered: for alpha 128 that is 255 -
    // 128 = 127, so red 100 becomes 227.
    EXPECT_EQ(b.pixels,
              (std::vector<std::uint8_t>{255, 255, 255, 255, 10, 20, 30, 255, 127, 127, 227, 255}));
}

} // namespace

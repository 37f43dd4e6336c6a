// The picture of a layered window and the windows composed into it, without
// an X server: composition, the pixels for either kind of desktop and the
// masks that say which pixels are the window's.
#include <gtest/gtest.h>

#include "platform/win/x11/x11_surface.h"

using namespace platform::win;
using namespace platform::win::x11;

namespace {

// A shown layered window at `at` filled with one premultiplied BGRA colour.
window_record layer(rect at, std::uint32_t argb, std::uint32_t ex_style = ws_ex_layered) {
    window_record r;
    r.ex_style = ex_style;
    r.rc = at;
    r.visible = true;
    r.has_content = true;
    r.content_w = at.width();
    r.content_h = at.height();
    r.pixels.resize(static_cast<std::size_t>(at.width()) * at.height() * 4);
    for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
        r.pixels[i] = static_cast<std::uint8_t>(argb);
        r.pixels[i + 1] = static_cast<std::uint8_t>(argb >> 8);
        r.pixels[i + 2] = static_cast<std::uint8_t>(argb >> 16);
        r.pixels[i + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return r;
}

std::uint32_t at(const std::vector<std::uint8_t>& bgra, int width, int x, int y) {
    const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

TEST(x11_surface, owned_layers_blend_over_their_owner_inside_the_rectangle_around_them) {
    window_record base = layer({10, 10, 14, 14}, 0xFF00FF00);
    window_record glass = layer({12, 12, 16, 13}, 0x80800000); // half red, sticking out
    surface s;
    EXPECT_TRUE(s.set_layers({&base, &glass}));
    EXPECT_EQ(s.area(), (rect{10, 10, 16, 14}));
    EXPECT_EQ(s.compose(), (rect{0, 0, 6, 4}));
    EXPECT_EQ(at(s.pixels(), 6, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(at(s.pixels(), 6, 2, 2), 0xFF807F00u); // red at half over green
    EXPECT_EQ(at(s.pixels(), 6, 5, 2), 0x80800000u); // over nothing of ours
    EXPECT_EQ(at(s.pixels(), 6, 5, 0), 0u);

    // For the X server: as they are under a compositing manager; without
    // one, opaque colours where the alpha is high enough and nothing else.
    std::vector<std::uint8_t> out(6 * 4 * 4);
    s.convert({0, 0, 6, 4}, true, out.data(), 6 * 4);
    EXPECT_EQ(at(out, 6, 5, 2), 0x80800000u);
    s.convert({0, 0, 6, 4}, false, out.data(), 6 * 4);
    EXPECT_EQ(at(out, 6, 5, 2), 0xFFFF0000u);
    EXPECT_EQ(at(out, 6, 2, 2), 0xFF807F00u);
    EXPECT_EQ(at(out, 6, 5, 0), 0u);

    // Only what was damaged is composed again.
    EXPECT_FALSE(s.set_layers({&base, &glass}));
    EXPECT_EQ(s.compose(), rect{});
    glass.constant_alpha = 0;
    s.damage({12, 12, 13, 13});
    EXPECT_EQ(s.compose(), (rect{2, 2, 3, 3}));
    EXPECT_EQ(at(s.pixels(), 6, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(at(s.pixels(), 6, 3, 2), 0xFF807F00u) << "outside the damage";
}

TEST(x11_surface, masks_keep_what_shows_and_what_takes_the_mouse) {
    window_record base = layer({0, 0, 4, 2}, 0xFF0000FF);
    base.pixels[3] = 0;  // a transparent corner
    base.pixels[7] = 64; // a faint pixel beside it
    window_record tip = layer({0, 2, 4, 3}, 0xFF202020, ws_ex_layered | ws_ex_transparent);
    surface s;
    s.set_layers({&base, &tip});
    s.compose();
    const struct {
        bool compositing;
        std::vector<rect> bounding;
        std::vector<rect> input;
    } cases[] = {
        {true, {{1, 0, 4, 1}, {0, 1, 4, 3}}, {{1, 0, 4, 1}, {0, 1, 4, 2}}},
        {false, {{2, 0, 4, 1}, {0, 1, 4, 3}}, {{2, 0, 4, 1}, {0, 1, 4, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.bounding_rects(c.compositing), c.bounding) << c.compositing;
        EXPECT_EQ(s.input_rects(c.compositing), c.input) << c.compositing;
    }
}

TEST(x11_surface, mask_rectangles_merge_rows_that_repeat) {
    const char* mask[] = {"..##", "..##", "#..#", "#..#", "...."};
    auto rects = mask_rects(4, 5, [&](int x, int y) { return mask[y][x] == '#'; });
    EXPECT_EQ(rects, (std::vector<rect>{{2, 0, 4, 2}, {0, 2, 1, 4}, {3, 2, 4, 4}}));
}

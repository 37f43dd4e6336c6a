/*
 * Pins down the bitmap and device context functions by their exact results: pixel bytes, return
 * values and error codes. Pixel tests write into small bitmaps through a helper that owns a memory
 * context, run one operation, and read the bytes back. Where a result comes from a longer path,
 * such as a row or a stretch, it is compared with simpler blends whose arithmetic a table fixes.
 * The object tests follow handles through selection, release and deletion, and injected failures
 * are shared state that each test has to use up or clear.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>

namespace gdi = platform::gdi;

namespace {

using px = std::array<int, 4>; // B, G, R, A

// A memory context with a w x h bitmap selected; everything released at the end.
struct surface {
    gdi::hdc dc = nullptr;
    gdi::hbitmap bmp = nullptr;
    gdi::hbitmap previous = nullptr;

    surface(int w, int h) {
        dc = gdi::create_compatible_dc(nullptr);
        bmp = gdi::create_compatible_bitmap(nullptr, w, h);
        // Keeps the stock bitmap that the new context held, so that the destructor can put it
        // back.
        previous = gdi::select_object(dc, bmp);
    }
    ~surface() {
        // The bitmap has to leave the context before delete_object, which refuses a bitmap that is
        // still selected.
        gdi::select_object(dc, previous);
        gdi::delete_dc(dc);
        gdi::delete_object(bmp);
    }
    // Writes straight into the pixel memory without clipping, so (x, y) must lie inside the bitmap
    // and each value within 0 to 255; the cast would drop higher bits.
    void set(int x, int y, px v) {
        for (int c = 0; c < 4; ++c)
            bmp->pixel(x, y)[c] = static_cast<std::uint8_t>(v[c]);
    }
    px get(int x, int y) const {
        const std::uint8_t* p = bmp->pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

// Comparing pixels as text makes a failed check print all four channels at once, for example
// "64,64,191,255".
std::string str(px v) {
    return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
           std::to_string(v[3]);
}

// One source pixel blended onto one destination pixel, with the bytes that must result.
struct blend_case {
    const char* name;
    std::uint8_t format; // ac_src_alpha or 0
    std::uint8_t constant;
    px src;
    px dst;
    px expected;
};

// Expected bytes follow the integer formulas given for alpha_blend, rounding included. In the
// first case the source alpha is 128, so red is 64 + (255 * 127 + 127) / 255 = 64 + 127 = 191. In
// the last case, without per-pixel alpha, blue is (100 * 128 + 0 * 127 + 127) / 255 = 50.
const blend_case blend_cases[] = {
    // Per-pixel alpha at full constant alpha: source over destination.
    {"half_grey_over_opaque_red",
     gdi::ac_src_alpha,
     255,
     {64, 64, 64, 128},
     {0, 0, 255, 255},
     {64, 64, 191, 255}},
    {"transparent_source_keeps_destination",
     gdi::ac_src_alpha,
     255,
     {0, 0, 0, 0},
     {10, 20, 30, 40},
     {10, 20, 30, 40}},
    {"opaque_source_replaces",
     gdi::ac_src_alpha,
     255,
     {1, 2, 3, 255},
     {200, 200, 200, 255},
     {1, 2, 3, 255}},
    // The constant alpha scales the source first (0.5 x 255 truncated = 127).
    {"white_at_127_on_transparent",
     gdi::ac_src_alpha,
     127,
     {255, 255, 255, 255},
     {0, 0, 0, 0},
     {127, 127, 127, 127}},
    {"white_at_127_on_black",
     gdi::ac_src_alpha,
     127,
     {255, 255, 255, 255},
     {0, 0, 0, 255},
     {127, 127, 127, 255}},
    {"white_at_254_on_transparent",
     gdi::ac_src_alpha,
     254,
     {255, 255, 255, 255},
     {0, 0, 0, 0},
     {254, 254, 254, 254}},
    {"constant_zero_keeps_destination",
     gdi::ac_src_alpha,
     0,
     {255, 255, 255, 255},
     {9, 8, 7, 6},
     {9, 8, 7, 6}},
    // A source that is not premultiplied saturates instead of wrapping.
    {"not_premultiplied_saturates",
     gdi::ac_src_alpha,
     255,
     {200, 200, 200, 100},
     {255, 255, 255, 255},
     {255, 255, 255, 255}},
    {"colour_without_alpha_is_added",
     gdi::ac_src_alpha,
     255,
     {10, 20, 30, 0},
     {100, 100, 100, 255},
     {110, 120, 130, 255}},
    // Constant alpha only: a plain mix of every channel, alpha included.
    {"constant_127_white_on_transparent",
     0,
     127,
     {255, 255, 255, 255},
     {0, 0, 0, 0},
     {127, 127, 127, 127}},
    {"constant_254_black_on_white", 0, 254, {0, 0, 0, 0}, {255, 255, 255, 255}, {1, 1, 1, 1}},
    {"constant_128_mix", 0, 128, {100, 0, 255, 255}, {0, 100, 0, 0}, {50, 50, 128, 128}},
};

TEST(gdi_alpha_blend, exact_bytes) {
    for (const auto& c : blend_cases) {
        SCOPED_TRACE(c.name);
        // New surfaces for each case, so no earlier result can serve as the destination.
        surface src(1, 1), dst(1, 1);
        src.set(0, 0, c.src);
        dst.set(0, 0, c.dst);
        gdi::blend_function bf;
        bf.source_constant_alpha = c.constant;
        bf.alpha_format = c.format;
        ASSERT_TRUE(gdi::alpha_blend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(str(dst.get(0, 0)), str(c.expected));
    }
}

// Blends twelve pixels in one call and again one by one; both ways must give the same bytes. The
// single-pixel blend acts as the reference, since exact_bytes checks its arithmetic. The pixel
// {10, 20, 30, 0} over the background must give {110, 130, 150, 130}, so testing alpha for zero is
// not enough to skip a pixel.
TEST(gdi_alpha_blend, a_row_of_runs_blends_as_single_pixels) {
    // Runs of opaque and empty pixels between partial ones, and a pixel of
    // colour without alpha, which is added and so must not be passed over.
    const px row[] = {{1, 2, 3, 255},    {4, 5, 6, 255},   {0, 0, 0, 0},      {0, 0, 0, 0},
                      {64, 64, 64, 128}, {10, 20, 30, 0},  {0, 0, 0, 0},      {7, 8, 9, 255},
                      {0, 0, 0, 0},      {200, 9, 9, 200}, {90, 90, 90, 255}, {0, 0, 0, 1}};
    const int n = static_cast<int>(std::size(row));
    const px under = {100, 110, 120, 130};
    surface src(n, 1), dst(n, 1);
    for (int i = 0; i < n; ++i) {
        src.set(i, 0, row[i]);
        dst.set(i, 0, under);
    }
    gdi::blend_function bf;
    bf.alpha_format = gdi::ac_src_alpha;
    ASSERT_TRUE(gdi::alpha_blend(dst.dc, 0, 0, n, 1, src.dc, 0, 0, n, 1, bf));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        surface one_src(1, 1), one_dst(1, 1);
        one_src.set(0, 0, row[i]);
        one_dst.set(0, 0, under);
        ASSERT_TRUE(gdi::alpha_blend(one_dst.dc, 0, 0, 1, 1, one_src.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(str(dst.get(i, 0)), str(one_dst.get(0, 0)));
    }
}

TEST(gdi_alpha_blend, clips_destination_and_refuses_source_outside) {
    surface src(2, 2), dst(3, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            src.set(x, y, {255, 255, 255, 255});
    gdi::blend_function bf;
    // Destination at (-1, 2): only the source pixel (1, 0) lands, at (0, 2).
    ASSERT_TRUE(gdi::alpha_blend(dst.dc, -1, 2, 2, 2, src.dc, 0, 0, 2, 2, bf));
    // A new bitmap is all zero and the source is opaque, so a nonzero alpha marks a painted pixel.
    // Counting over the whole bitmap also catches a pixel that landed in the wrong place.
    int painted = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            painted += dst.get(x, y)[3] != 0;
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(dst.get(0, 2)[3], 255);

    // The source rectangle would cover columns 1 and 2 of a bitmap two wide. Unlike the
    // destination it is not clipped: the call fails.
    EXPECT_FALSE(gdi::alpha_blend(dst.dc, 0, 0, 2, 2, src.dc, 1, 0, 2, 2, bf));
    EXPECT_EQ(gdi::get_last_error(), gdi::error_invalid_parameter);
    EXPECT_FALSE(gdi::alpha_blend(dst.dc, 0, 0, -1, 2, src.dc, 0, 0, 2, 2, bf));
}

TEST(gdi_alpha_blend, stretches_by_nearest_pixel) {
    surface src(2, 1), dst(4, 1);
    src.set(0, 0, {10, 10, 10, 255});
    src.set(1, 0, {20, 20, 20, 255});
    // Destination column x reads source column x * 2 / 4, that is 0, 0, 1, 1. The empty braces
    // give the default blend: full constant alpha with per-pixel alpha.
    ASSERT_TRUE(gdi::alpha_blend(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, {}));
    EXPECT_EQ(dst.get(0, 0)[0], 10);
    EXPECT_EQ(dst.get(1, 0)[0], 10);
    EXPECT_EQ(dst.get(2, 0)[0], 20);
    EXPECT_EQ(dst.get(3, 0)[0], 20);

    // Rows only repeated down (the width kept), at full and at half strength:
    // each destination row is its nearest source row, blended as a same-size
    // blend of that row blends it.
    for (const unsigned constant : {255u, 128u}) {
        SCOPED_TRACE(constant);
        // Two rows stretched to five do not divide evenly, so the rows repeat an unequal number of
        // times. The source mixes opaque, partial and empty pixels to reach the different blend
        // cases.
        surface rows(2, 2), tall(2, 5);
        rows.set(0, 0, {10, 20, 30, 255});
        rows.set(1, 0, {40, 40, 40, 128});
        rows.set(0, 1, {90, 0, 0, 255});
        rows.set(1, 1, {0, 0, 0, 0});
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 2; ++x)
                tall.set(x, y, {100, 100, 100, 255});
        gdi::blend_function bf;
        bf.alpha_format = gdi::ac_src_alpha;
        bf.source_constant_alpha = static_cast<std::uint8_t>(constant);
        ASSERT_TRUE(gdi::alpha_blend(tall.dc, 0, 0, 2, 5, rows.dc, 0, 0, 2, 2, bf));
        for (int y = 0; y < 5; ++y) {
            surface one(2, 1), under(2, 1);
            for (int x = 0; x < 2; ++x) {
                // The nearest source row, y * 2 / 5, is 0, 0, 0, 1, 1 for y from 0 to 4. At
                // constant 128 the blue of the first pixel becomes 5 + 50 = 55 in both blends.
                one.set(x, 0, rows.get(x, y * 2 / 5));
                under.set(x, 0, {100, 100, 100, 255});
            }
            ASSERT_TRUE(gdi::alpha_blend(under.dc, 0, 0, 2, 1, one.dc, 0, 0, 2, 1, bf));
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(str(tall.get(x, y)), str(under.get(x, 0))) << x << "," << y;
        }
    }
}

// Blue holds the column and green the row, so each copied pixel shows where it came from.
TEST(gdi_bit_blt, copies_with_clipping_and_overlap) {
    surface a(3, 2), b(3, 2);
    for (int x = 0; x < 3; ++x) {
        a.set(x, 0, {x, 0, 0, 255});
        a.set(x, 1, {x, 1, 0, 255});
    }
    // Source origin outside on the left: the first column is skipped.
    ASSERT_TRUE(gdi::bit_blt(b.dc, 0, 0, 3, 2, a.dc, -1, 0, gdi::srccopy));
    EXPECT_EQ(b.get(0, 0)[3], 0);
    EXPECT_EQ(str(b.get(1, 1)), str({0, 1, 0, 255}));
    EXPECT_EQ(str(b.get(2, 0)), str({1, 0, 0, 255}));

    // Overlapping copy inside one bitmap shifts right by one.
    ASSERT_TRUE(gdi::bit_blt(a.dc, 1, 0, 2, 2, a.dc, 0, 0, gdi::srccopy));
    EXPECT_EQ(a.get(1, 0)[0], 0);
    EXPECT_EQ(a.get(2, 0)[0], 1);

    EXPECT_FALSE(gdi::bit_blt(a.dc, 0, 0, 1, 1, b.dc, 0, 0, 0x00EE0086 /* not a copy */));
    EXPECT_EQ(gdi::get_last_error(), gdi::error_invalid_parameter);
}

TEST(gdi_objects, selection_rules_and_release) {
    // Counts are compared with this starting value, so objects that already exist do not matter.
    std::size_t before = gdi::live_objects();
    gdi::hdc screen = gdi::get_dc(0);
    ASSERT_NE(screen, nullptr);
    gdi::hdc dc1 = gdi::create_compatible_dc(screen);
    gdi::hdc dc2 = gdi::create_compatible_dc(screen);
    gdi::hbitmap bmp = gdi::create_compatible_bitmap(screen, 2, 3);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->stride, 8);
    EXPECT_EQ(bmp->pixels.size(), 24u);
    // The refused release must leave the context alive, because the next line releases it
    // successfully.
    EXPECT_EQ(gdi::release_dc(42, screen), 0); // not that window's context
    EXPECT_EQ(gdi::release_dc(0, screen), 1);

    EXPECT_EQ(gdi::select_object(dc1, bmp), gdi::stock_bitmap());
    EXPECT_EQ(gdi::current_bitmap(dc1), bmp);
    // One bitmap, one context at a time; a selected bitmap is not deleted.
    EXPECT_EQ(gdi::select_object(dc2, bmp), nullptr);
    EXPECT_FALSE(gdi::delete_object(bmp));
    // The stock bitmap is exempt from the one-context rule: dc2 still holds it while dc1 takes it
    // back. This frees bmp for dc2.
    EXPECT_EQ(gdi::select_object(dc1, gdi::stock_bitmap()), bmp);
    EXPECT_EQ(gdi::select_object(dc2, bmp), gdi::stock_bitmap());
    // Deleting the context frees the bitmap.
    EXPECT_TRUE(gdi::delete_dc(dc2));
    EXPECT_TRUE(gdi::delete_object(bmp));
    EXPECT_FALSE(gdi::delete_object(bmp));
    EXPECT_EQ(gdi::get_last_error(), gdi::error_invalid_handle);
    EXPECT_TRUE(gdi::delete_dc(dc1));
    // The screen context, both memory contexts and the bitmap must all be gone from the count.
    EXPECT_EQ(gdi::live_objects(), before);

    EXPECT_EQ(gdi::create_compatible_bitmap(nullptr, 0, 5), nullptr);
    EXPECT_EQ(gdi::get_last_error(), gdi::error_invalid_parameter);
}

TEST(gdi_objects, injected_failures_fail_once_with_their_code) {
    gdi::fail_next(gdi::operation::create_compatible_bitmap, gdi::error_not_enough_memory);
    EXPECT_EQ(gdi::create_compatible_bitmap(nullptr, 4, 4), nullptr);
    EXPECT_EQ(gdi::get_last_error(), gdi::error_not_enough_memory);
    // fail_next defaults to one failure, already used up above, so the same call now succeeds.
    gdi::hbitmap ok = gdi::create_compatible_bitmap(nullptr, 4, 4);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(gdi::delete_object(ok));

    // Failures are kept per operation, so creating the surfaces below does not consume them. Of
    // the two queued, one is spent on the first blend and clear_failures drops the other;
    // otherwise the last blend would fail.
    gdi::fail_next(gdi::operation::alpha_blend, 1234, 2);
    surface a(1, 1), b(1, 1);
    EXPECT_FALSE(gdi::alpha_blend(a.dc, 0, 0, 1, 1, b.dc, 0, 0, 1, 1, {}));
    EXPECT_EQ(gdi::get_last_error(), 1234u);
    gdi::clear_failures();
    EXPECT_TRUE(gdi::alpha_blend(a.dc, 0, 0, 1, 1, b.dc, 0, 0, 1, 1, {}));
}

TEST(gdi_fill, fills_clipped_rectangle) {
    surface s(2, 2);
    // The rectangle spans columns 1 to 5 and rows -1 to 0, which leaves only pixel (1, 0) inside
    // the 2 x 2 bitmap.
    ASSERT_TRUE(gdi::fill_rect(s.dc, {1, -1, 5, 2}, 1, 2, 3, 4));
    EXPECT_EQ(str(s.get(1, 0)), str({1, 2, 3, 4}));
    EXPECT_EQ(s.get(0, 0)[3], 0);
    EXPECT_EQ(s.get(1, 1)[3], 0);
}

} // namespace

namespace {

TEST(gdi_text, system_font_metrics) {
    gdi::hdc screen = gdi::get_dc(0);
    gdi::text_metrics m;
    ASSERT_TRUE(gdi::get_text_metrics(screen, m));
    // A range rather than an exact height, because the installed fonts decide which face "Sans"
    // resolves to. Ten points at 96 dpi are about 13.3 pixels.
    EXPECT_GE(m.height, 10);
    EXPECT_LE(m.height, 24);
    EXPECT_GE(m.height, m.ascent);
    gdi::fail_next(gdi::operation::get_text_metrics, 5);
    EXPECT_FALSE(gdi::get_text_metrics(screen, m));
    EXPECT_EQ(gdi::get_last_error(), 5u);
    EXPECT_EQ(gdi::release_dc(0, screen), 1);
    // With the injected failure used up, this one comes from the released context itself, hence
    // the different error code.
    EXPECT_FALSE(gdi::get_text_metrics(screen, m));
    EXPECT_EQ(gdi::get_last_error(), gdi::error_invalid_handle);
}

} // namespace

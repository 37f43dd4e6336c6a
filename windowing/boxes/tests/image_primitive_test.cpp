// Image composition: when the bitmap is made again, tiling and its phase,
// reuse of the tile and the previous bitmap, stretching and fitting, and the
// copy failures.
#include "windowing/boxes/tests/primitive_fixture.h"

#include "tests/fixtures/error_of.h"

#include <boost/function.hpp>

#include <functional>
#include <limits>
#include <stdexcept>

namespace gdi = platform::gdi;

namespace {

using namespace prim_test;
using test_fixtures::error_of;

const bgra transparent{0, 0, 0, 0};

// Every pixel of `c` is the tile pattern with the given phase, or
// transparent outside `filled_w` x `filled_h`.
void expect_tiled(const bmp_cache& c, int tile, int phase_x, int phase_y, int filled_w,
                  int filled_h) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            bgra want = x < filled_w && y < filled_h
                            ? pattern_pixel((x + phase_x) % tile, (y + phase_y) % tile)
                            : transparent;
            ASSERT_EQ(pixel(c, x, y), want) << "at " << x << "," << y;
        }
}

// A picture of w x h whose left half is red and right half blue.
std::shared_ptr<image> two_halves(unsigned w, unsigned h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        bool left = i % w < w / 2;
        rgba[i * 4] = left ? 255 : 0;
        rgba[i * 4 + 2] = left ? 0 : 255;
        rgba[i * 4 + 3] = 255;
    }
    return make_pixel_image(rgba, w, h);
}

struct image_test : stage {
    image_test() { g = group("", "g", place(10, 50, 40, 40)); }

    // A repeated 10 x 10 pattern, 25 x 12, directly under the root.
    image_primitive& tiled(const std::string& style = {}) {
        box = picture("", "i", place(0, 75, 25, 12), fixed_source(pattern(10, 10)), true);
        box->attributes.style = style;
        return img("i");
    }

    ref<group_box> g;
    ref<image_box> box;
};

TEST_F(image_test, a_repeated_tile_fills_the_box_from_its_top_left) {
    auto& p = tiled();
    p.prepare();
    ASSERT_TRUE(p.composed);
    EXPECT_EQ(p.composed->width, 25);
    EXPECT_EQ(p.composed->height, 12);
    EXPECT_EQ(p.tile->width, 10);
    // Columns of 10, 10 and 5, rows of 10 and 2, all from the tile's top-left.
    expect_tiled(*p.composed, 10, 0, 0, 25, 12);
}

TEST_F(image_test, a_pass_that_changes_nothing_keeps_the_bitmap) {
    auto& p = tiled();
    int rendered = 0;
    std::get<rendered_slot>(box->attributes.callbacks) = [&](const std::string&) { ++rendered; };
    p.prepare();
    EXPECT_EQ(rendered, 2); // once by the generation, once by the preparation
    const bmp_cache* first = p.composed.get();
    p.prepare();
    EXPECT_EQ(p.composed.get(), first);
    EXPECT_EQ(rendered, 2);
}

TEST_F(image_test, a_box_cut_on_the_left_keeps_its_tiles_anchored) {
    // 3 pixels of the box lie left of the group and are cut away.
    box = picture("g", "i", place(-3, 0, 25, 12), fixed_source(pattern(10, 10)), true);
    auto& p = img("i");
    p.prepare();
    EXPECT_EQ(p.width, 22);
    expect_tiled(*p.composed, 10, 3, 0, 22, 12);
}

TEST_F(image_test, scrolling_a_tiled_box_redraws_it_with_the_new_phase) {
    box = picture("g", "i", place(0, 0, 25, 12), fixed_source(pattern(10, 10)), true);
    auto& p = img("i");
    p.prepare();
    expect_tiled(*p.composed, 10, 0, 0, 25, 12);
    // Scrolled 3 pixels to the left: the box shrinks to 22, and the old
    // bitmap, tiled from another phase, must not be copied.
    box->attributes.bottom_left.x = -3;
    box->attributes.top_right.x = 22;
    p.prepare();
    ASSERT_EQ(p.width, 22);
    expect_tiled(*p.composed, 10, 3, 0, 22, 12);
}

TEST_F(image_test, one_direction_fills_only_one_tile_across) {
    auto& p = tiled("repeat_direction:vertical");
    p.prepare();
    expect_tiled(*p.composed, 10, 0, 0, 10, 12);

    auto& q = tiled("repeat_direction:horizontal");
    q.prepare();
    expect_tiled(*q.composed, 10, 0, 0, 25, 10);

    auto& r = tiled("repeat_direction:diagonal"); // anything else: both ways
    r.prepare();
    expect_tiled(*r.composed, 10, 0, 0, 25, 12);
}

TEST_F(image_test, one_direction_in_a_cut_box_shows_what_is_left_of_the_tile) {
    box = picture("g", "i", place(-3, 0, 25, 12), fixed_source(pattern(10, 10)), true);
    box->attributes.style = "repeat_direction:vertical";
    auto& p = img("i");
    p.prepare();
    // The picture's column lies at the box's left edge; 7 of its pixels show.
    expect_tiled(*p.composed, 10, 3, 0, 7, 12);

    box->attributes.bottom_left.x = -12; // the whole column cut away
    box->attributes.top_right.x = 13;
    p.prepare();
    expect_tiled(*p.composed, 10, 2, 0, 0, 0);
}

TEST_F(image_test, growing_copies_the_old_bitmap_and_draws_only_beyond_it) {
    box = picture("", "i", place(0, 80, 20, 20), fixed_source(pattern(10, 10)), true);
    auto& p = img("i");
    p.prepare();
    const bmp_cache* tile = p.tile.get();
    // Mark a pixel: it survives only if the old bitmap is copied and the
    // blocks inside the copy are not drawn again.
    p.composed->bitmap->pixel(0, 0)[0] = 1;
    p.composed->bitmap->pixel(15, 15)[0] = 1;

    box->attributes.top_right.x = 30;
    p.prepare();
    EXPECT_EQ(p.composed->width, 30);
    EXPECT_EQ(p.tile.get(), tile);
    EXPECT_EQ(pixel(*p.composed, 0, 0).b, 1);
    EXPECT_EQ(pixel(*p.composed, 15, 15).b, 1);
    EXPECT_EQ(pixel(*p.composed, 25, 5), pattern_pixel(5, 5));
    EXPECT_EQ(pixel(*p.composed, 29, 19), pattern_pixel(9, 9));

    // Shrinking to 15 x 15: the copy alone is the result.
    const bmp_cache* before = p.composed.get();
    box->attributes.top_right.x = 15;
    box->attributes.bottom_left.y = 85;
    p.prepare();
    EXPECT_NE(p.composed.get(), before);
    EXPECT_EQ(p.composed->width, 15);
    EXPECT_EQ(p.composed->height, 15);
    EXPECT_EQ(pixel(*p.composed, 0, 0).b, 1);
}

TEST_F(image_test, a_new_alpha_forces_a_new_tile) {
    box = picture("", "i", place(0, 80, 20, 20), fixed_source(pattern(10, 10)), true);
    auto& p = img("i");
    p.prepare();
    const bmp_cache* tile = p.tile.get();
    p.composed->bitmap->pixel(0, 0)[0] = 1;
    box->attributes.alpha = 0.5f;
    p.prepare();
    EXPECT_NE(p.tile.get(), tile);
    const bgra px = pixel(*p.composed, 0, 0);
    EXPECT_NEAR(px.a, 127.5, 0.6);
    EXPECT_NEAR(px.r, 0, 0.6);
    EXPECT_EQ(pixel(*p.composed, 5, 0).r, 25); // 50 at half strength
}

TEST_F(image_test, a_new_picture_object_forces_a_full_redraw) {
    auto current = std::make_shared<std::shared_ptr<image>>(pattern(10, 10));
    box = picture(
        "", "i", place(0, 80, 20, 20), [current](unsigned, unsigned) { return *current; }, true);
    auto& p = img("i");
    p.prepare();
    p.composed->bitmap->pixel(0, 0)[0] = 1;
    *current = pattern(10, 10); // same pixels, another object
    p.prepare();
    EXPECT_EQ(p.image, *current);
    EXPECT_EQ(pixel(*p.composed, 0, 0), pattern_pixel(0, 0));
}

TEST_F(image_test, a_picture_is_fitted_inside_keeping_its_proportions) {
    auto wide = make_color_image({0, 0, 255}, 200, 100, 1.0f);
    box = picture("", "i", place(0, 0, 100, 100), fixed_source(wide), false, true);
    auto& p = img("i");
    p.prepare();
    const auto& c = *p.composed;
    ASSERT_EQ(c.width, 100);
    // 100 x 50 at (0, 25), transparent bands above and below.
    EXPECT_EQ(pixel(c, 50, 24), transparent);
    EXPECT_EQ(pixel(c, 50, 25), (bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixel(c, 0, 50), (bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixel(c, 99, 74), (bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixel(c, 50, 75), transparent);

    // Without the aspect ratio the picture covers the whole bitmap.
    box->aspect_ratio = false;
    p.prepare();
    EXPECT_EQ(pixel(*p.composed, 50, 0), (bgra{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*p.composed, 50, 99), (bgra{255, 0, 0, 255}));
}

TEST_F(image_test, a_cut_scaled_picture_shows_its_own_visible_part) {
    // A 40-pixel picture in a 10-unit box, of which the left 5 are cut away:
    // what shows is the picture's right half (blue), stretched to 5 pixels.
    box = picture("g", "i", place(-5, 0, 10, 10), fixed_source(two_halves(40, 10)));
    auto& p = img("i");
    p.prepare();
    ASSERT_EQ(p.width, 5);
    for (int x = 0; x < 5; ++x) {
        const bgra px = pixel(*p.composed, x, 5);
        EXPECT_GT(px.b, px.r) << x;
        if (x > 0) {
            EXPECT_EQ(px, (bgra{255, 0, 0, 255})) << x;
        }
    }
}

TEST_F(image_test, a_sliver_of_a_large_box_shows_at_least_one_picture_pixel) {
    // 2 of 100 units show: 0.2 pixels of a 10-pixel picture, taken as 1.
    for (bool repeat : {false, true}) {
        const std::string id = repeat ? "tiled" : "single";
        box = picture("g", id, place(-98, 0, 100, 10), fixed_source(pattern(10, 10)), repeat, true);
        auto& p = img(id);
        p.prepare();
        ASSERT_EQ(p.width, 2) << id;
        ASSERT_TRUE(p.composed) << id;
        EXPECT_EQ(pixel(*p.composed, 0, 5).a, 255) << id;
    }
}

TEST_F(image_test, scaled_tiles_take_their_phase_modulo_the_tile) {
    // A 10 x 10 picture, repeated with the aspect ratio, in a box 12 high of
    // which the top 7 are cut away: the tile is the picture at 10 x 5, and the
    // visible part starts 2 rows into the second tile.
    box = picture("g", "i", place(0, 35, 25, 12), fixed_source(pattern(10, 10)), true, true);
    auto& p = img("i");
    p.prepare();
    ASSERT_EQ(p.height, 5);
    ASSERT_EQ(p.tile->width, 10);
    ASSERT_EQ(p.tile->height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 25; ++x)
            ASSERT_EQ(pixel(*p.composed, x, y), pixel(*p.tile, x % 10, (y + 2) % 5))
                << x << "," << y;
}

TEST_F(image_test, what_leaves_no_bitmap) {
    auto none = picture("", "none", place(0, 0, 10, 10),
                        [](unsigned, unsigned) { return std::shared_ptr<image>(); });
    auto flat = picture("", "flat", place(0, 0, 10, 10), fixed_source(make_pixel_image({}, 0, 5)));
    box_attributes hidden = place(0, 0, 10, 10);
    hidden.visible = false;
    picture("", "hidden", hidden, fixed_source(pattern(4, 4)));
    picture("", "zero", place(0, 0, 0, 10), fixed_source(pattern(4, 4)));
    box_attributes watched = hidden;
    std::get<rendered_slot>(watched.callbacks) = [](const std::string&) {};
    picture("", "watched", watched, fixed_source(pattern(4, 4)));
    pass1();
    for (const char* id : {"none", "flat", "hidden", "zero"})
        EXPECT_FALSE(img(id).composed) << id;
    EXPECT_TRUE(img("watched").composed); // someone waits for its pixels
}

TEST_F(image_test, a_key_colour_makes_its_pixels_transparent) {
    std::vector<std::uint8_t> rgba = {255, 0, 255, 255, 0, 255, 0, 255}; // magenta, green
    box = picture("", "i", place(0, 98, 2, 1), fixed_source(make_pixel_image(rgba, 2, 1)));
    box->key_color = std::make_shared<image::color>(image::color{255, 0, 255});
    auto& p = img("i");
    p.prepare();
    EXPECT_EQ(pixel(*p.composed, 0, 0), transparent);
    EXPECT_EQ(pixel(*p.composed, 1, 0), (bgra{0, 255, 0, 255}));
}

TEST_F(image_test, the_base_layer_covers_the_whole_layout) {
    picture("", "i", place(5, 5, 10, 10), fixed_source(pattern(10, 10)));
    base_layer_primitive p(&layout, "i");
    p.prepare();
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 100);
    ASSERT_TRUE(p.composed);
    EXPECT_EQ(p.composed->width, 200);
}

TEST_F(image_test, failed_copies_give_their_texts) {
    auto& p = tiled();
    gdi::fail_next(gdi::operation::bit_blt, 87, 1);
    EXPECT_EQ(error_of([&] { p.prepare(); }),
              "pui::image_primitive::generate_image BitBlt error px=0 py=0 "
              "dw=10 dh=10 sx=0 sy=0 bc.w=25 bc.h=12");

    box = picture("", "j", place(0, 80, 20, 20), fixed_source(pattern(10, 10)), true);
    auto& q = img("j");
    q.prepare();
    box->attributes.top_right.x = 30;
    gdi::fail_next(gdi::operation::bit_blt, 87, 1);
    EXPECT_EQ(error_of([&] { q.prepare(); }),
              "pui::image_primitive::generate_image BitBlt error err=87 "
              "oldw=20 oldh=20 bc.w=30 bc.h=20");
}

TEST_F(image_test, a_picture_that_cannot_be_drawn_is_an_error_with_its_text) {
    // An alpha that is not finite makes the image library refuse the draw.
    const float bad_alpha = std::numeric_limits<float>::infinity();
    struct row {
        const char* name;
        std::function<void()> prepare;
        const char* operation;
    };
    colour("", "c", place(0, 0, 10, 10, bad_alpha), {255, 0, 0});
    picture("", "single", place(0, 20, 10, 10, bad_alpha), fixed_source(pattern(10, 10)));
    picture("", "tiled", place(0, 40, 25, 12, bad_alpha), fixed_source(pattern(10, 10)), true);
    const row rows[] = {
        {"colour", [&] { col("c").prepare(); }, "pui::color_primitive::prepare"},
        {"single picture", [&] { img("single").prepare(); },
         "pui::image_primitive::generate_image"},
        {"tiled picture", [&] { img("tiled").prepare(); }, "pui::image_primitive::generate_image"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(test_fixtures::error_of(r.prepare),
                  std::string(r.operation) + " DrawImage error status=2 draw: alpha is not finite");
    }
    EXPECT_FALSE(img("tiled").tile) << "a blank tile would be reused by the next pass";
}

TEST_F(image_test, an_empty_source_function_is_an_error) {
    box = picture("", "i", place(0, 0, 10, 10), image_source());
    EXPECT_EQ(error_of<boost::bad_function_call>([&] { img("i").prepare(); }),
              "call to empty boost::function");
}

} // namespace

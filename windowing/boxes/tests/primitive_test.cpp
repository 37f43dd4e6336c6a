// The primitive base: style parameters, the update's pixel rectangle and
// change bits, the mouse entry; the colour primitive.
#include "windowing/boxes/tests/primitive_fixture.h"

#include "windowing/notus/displays.h"

#include "tests/fixtures/error_of.h"

#include <boost/function.hpp>

#include <map>
#include <type_traits>

namespace {

// A view's window is the window frame of the notus displays.
static_assert(std::is_same_v<pui::window_frame_ref,
                             std::shared_ptr<notus::displays::window_frame<notus::traits>>>);

using namespace prim_test;
using params = std::map<std::string, std::string>;

// Pieces end at ";" and split at ":", and empty sub-pieces drop out before the first is taken as
// name and the second as value. So "::a:::b:" leaves a and b, "flag" gets an empty value, and
// ";:;" has no name left and adds no entry.
TEST(parse_style_params, cuts_pieces_and_names) {
    struct row {
        const char* style;
        params expected;
    } rows[] = {
        {"", {}},
        {"repeat_direction:vertical;;flag", {{"repeat_direction", "vertical"}, {"flag", ""}}},
        {"a:1:2", {{"a", "1"}}},          // a second colon: only the first value
        {"a:1;a:2", {{"a", "2"}}},        // a later piece wins
        {"::a:::b:", {{"a", "b"}}},       // empty sub-pieces are dropped
        {" a : b ;;;", {{" a ", " b "}}}, // spaces belong to names and values
        {";:;", {}},
    };
    // The whole maps are compared, so a stray extra name fails a row just as a missing one does.
    for (const auto& r : rows)
        EXPECT_EQ(parse_style_params(r.style), r.expected) << r.style;
}

struct update_test : stage {
    // colour() stores the primitive under "c" in the layout's views, and only then can col() find
    // it. The raw pointer p is valid as long as that entry stays in place.
    update_test() {
        box = colour("", "c", place(10, 20, 30, 40), {200, 100, 50});
        p = &col("c");
    }
    ref<color_box> box;
    color_primitive* p;
};

TEST_F(update_test, first_update_finds_the_pixel_rectangle) {
    p->update(box);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 40); // 100 - (20 + 40)
    EXPECT_EQ(p->width, 30);
    EXPECT_EQ(p->height, 40);
    // The equality is exact: a first update of a visible, opaque box without style must not report
    // look_changed or visibility_changed.
    EXPECT_EQ(p->changes, primitive_base::size_changed | primitive_base::clip_moved |
                              primitive_base::moved | primitive_base::offset_changed |
                              primitive_base::clip_resized);
    EXPECT_FLOAT_EQ(p->world.clip_x, 10.f);
}

TEST_F(update_test, an_unchanged_update_keeps_the_bitmap_object) {
    p->prepare();
    ASSERT_TRUE(p->composed);
    const bmp_cache* first = p->composed.get();
    // The colour is given as red, green, blue and read back as blue, green, red, alpha.
    EXPECT_EQ(pixel(*p->composed, 0, 0), (bgra{50, 100, 200, 255}));
    // One row of the colour stands for the box's rows.
    EXPECT_TRUE(p->composed->one_row);
    // The bitmap holds one row while the cache's height stays the box's 40 pixels, so code that
    // walks the rows must check one_row first.
    EXPECT_EQ(p->composed->bitmap->height, 1);
    EXPECT_EQ(p->composed->height, 40);
    p->prepare();
    EXPECT_EQ(p->changes, 0u);
    EXPECT_EQ(p->composed.get(), first);
}

TEST_F(update_test, alpha_changes_below_epsilon_are_ignored) {
    p->update(box);
    box->attributes.alpha = 1.0f - 1e-8f;
    p->update(box);
    EXPECT_EQ(p->changes, 0u);
    // This is still a distinct float below 1, so it counts as a change, and the exact value is
    // stored.
    box->attributes.alpha = 1.0f - 1e-6f;
    p->update(box);
    EXPECT_EQ(p->changes, primitive_base::look_changed);
    EXPECT_EQ(p->alpha, 1.0f - 1e-6f);
}

TEST_F(update_test, visibility_and_style_are_look_changes) {
    p->update(box);
    box->attributes.visible = false;
    p->update(box);
    EXPECT_EQ(p->changes, primitive_base::look_changed | primitive_base::visibility_changed);
    p->update(box); // hidden still: no change
    EXPECT_EQ(p->changes, 0u);
    // The box is still hidden here; a new style is reported all the same, without the visibility
    // bit.
    box->attributes.style = "repeat_direction:horizontal";
    p->update(box);
    EXPECT_EQ(p->changes, primitive_base::look_changed);
    EXPECT_EQ(p->params, (params{{"repeat_direction", "horizontal"}}));
    // An emptied style must drop the old parameters, not leave them from the last update.
    box->attributes.style.clear();
    p->update(box);
    EXPECT_TRUE(p->params.empty());
}

// The box moves by 5 in the same step, yet no move bit may be left in changes after the redraw. A
// reader of changes can't conclude from look_changed alone that the box stayed in place.
TEST_F(update_test, a_colour_change_alone_sets_only_look_changed) {
    p->prepare();
    box->color = {1, 2, 3};
    box->attributes.bottom_left.x += 5; // moves the box as well
    box->attributes.top_right.x += 5;
    p->prepare();
    EXPECT_EQ(p->changes, primitive_base::look_changed);
    EXPECT_EQ(pixel(*p->composed, 0, 0), (bgra{3, 2, 1, 255}));
}

// Both corners shift by the same 5, so the size bits stay clear, and without look_changed the
// drawn bitmap is kept.
TEST_F(update_test, a_move_alone_keeps_the_bitmap) {
    p->prepare();
    const bmp_cache* first = p->composed.get();
    box->attributes.bottom_left.x += 5;
    box->attributes.top_right.x += 5;
    p->prepare();
    EXPECT_EQ(p->changes,
              primitive_base::moved | primitive_base::clip_moved | primitive_base::offset_changed);
    EXPECT_EQ(p->x, 15);
    EXPECT_EQ(p->composed.get(), first);
}

TEST_F(update_test, world_parameters_move_only_by_whole_pixels) {
    // The scale function reads this member at each call, so it has to be set before the first
    // update.
    pixels_per_unit = 2; // half a world unit a pixel
    p->update(box);
    // 0.4 units are 0.8 pixels, less than a whole one. The next step adds 0.2, and 0.6 units from
    // the remembered 10 make 1.2 pixels. Had the first step been remembered, the second would
    // count as 0.4 pixels and a slow drift would never be reported.
    box->attributes.bottom_left.x += 0.4f;
    box->attributes.top_right.x += 0.4f;
    p->update(box);
    EXPECT_EQ(p->changes & primitive_base::clip_moved, 0u);
    EXPECT_FLOAT_EQ(p->world.clip_x, 10.f); // not remembered
    box->attributes.bottom_left.x += 0.2f;  // 0.6 from the remembered place
    box->attributes.top_right.x += 0.2f;
    p->update(box);
    EXPECT_NE(p->changes & primitive_base::clip_moved, 0u);
}

TEST_F(update_test, fixed_edges_decide_where_a_rounding_pixel_goes) {
    // From 0.6 to 10.4: the corners give pixels 1 and 10 (9 wide), the clip
    // width 9.8 gives 10.
    struct row {
        bool left_fixed, right_fixed;
        int x, width;
    } rows[] = {{true, true, 1, 9}, {false, true, 1, 10}, {true, false, 0, 10}};
    // When the flags differ, the edge with the false flag keeps its rounded pixel and the other
    // takes the extra one: {false, true} covers pixels 1 to 11, {true, false} covers 0 to 10. With
    // both true, each corner keeps its own pixel and the width is 10 - 1 = 9.
    for (const auto& r : rows) {
        box->attributes.bottom_left.x = 0.6f;
        box->attributes.top_right.x = 10.4f;
        box->attributes.bottom_left.x_fixed = r.left_fixed;
        box->attributes.top_right.x_fixed = r.right_fixed;
        p->update(box);
        EXPECT_EQ(p->x, r.x) << r.left_fixed << r.right_fixed;
        EXPECT_EQ(p->width, r.width) << r.left_fixed << r.right_fixed;
    }
}

// The box itself is still 10 wide; it is the crop against the root's 200 that leaves nothing. The
// first prepare makes a bitmap, so the second has to let go of it.
TEST_F(update_test, a_clip_of_zero_width_empties_the_bitmap) {
    p->prepare();
    ASSERT_TRUE(p->composed);
    box->attributes.bottom_left.x = 250; // right of the root: cropped away
    box->attributes.top_right.x = 260;
    p->prepare();
    EXPECT_EQ(p->width, 0);
    EXPECT_FALSE(p->composed);
}

TEST_F(update_test, an_empty_scale_fails_the_update) {
    // Calling an empty boost::function throws, and update lets that exception through to its
    // caller.
    layout.scale.clear();
    EXPECT_EQ(test_fixtures::error_of<boost::bad_function_call>([&] { p->update(box); }),
              "call to empty boost::function");
}

// The callback runs on all three calls, though mouse returns false, true and false. The result
// depends on pass_mouse and visible, and even a hidden box's callback hears the event.
TEST_F(update_test, mouse_calls_slot_zero_whatever_the_result) {
    int calls = 0;
    std::get<mouse_slot>(box->attributes.callbacks) = [&](const mouse_event&) { ++calls; };
    p->update(box);
    EXPECT_FALSE(p->mouse({})); // passes the mouse by default
    box->attributes.pass_mouse = false;
    p->update(box);
    EXPECT_TRUE(p->mouse({}));
    box->attributes.visible = false;
    p->update(box);
    EXPECT_FALSE(p->mouse({}));
    EXPECT_EQ(calls, 3);
}

TEST_F(update_test, slot_seven_reports_a_redrawn_colour) {
    std::vector<std::string> seen;
    std::get<rendered_slot>(box->attributes.callbacks) = [&](const std::string& id) {
        seen.push_back(id);
    };
    // The callback is in place before the first prepare, since that is the one that draws.
    p->prepare();
    p->prepare(); // nothing changed: not drawn, not reported
    EXPECT_EQ(seen, std::vector<std::string>{"c"});
}

// The box given is the 30 x 40 one at (10, 20), but the rectangle comes out as the root's 200 x
// 100.
TEST_F(update_test, whole_world_primitives_take_the_roots_rectangle) {
    window_primitive w(&layout, "c");
    w.update(box);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 200);
    EXPECT_EQ(w.height, 100);
    EXPECT_FALSE(w.window());
}

// Constructing a primitive for an id the layout doesn't know must succeed, as that line lies
// outside the check; the error comes only with prepare.
TEST_F(update_test, a_primitive_without_a_box_is_an_error) {
    color_primitive lost(&layout, "gone");
    EXPECT_THROW(lost.prepare(), std::runtime_error);
}

} // namespace

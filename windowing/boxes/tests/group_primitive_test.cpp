// Group composition: constant and per-pixel alpha, clipping, kept and new
// bitmaps, virtual groups, what calls for a new composition, and the GDI
// wrappers' failures.
#include "windowing/boxes/tests/primitive_fixture.h"

#include "windowing/boxes/mem_dc.h"

#include "core/log/log.h"

#include "tests/fixtures/error_of.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace gdi = platform::gdi;

namespace {

using namespace prim_test;
using test_fixtures::error_of;

const image::color red{255, 0, 0};
const image::color blue{0, 0, 255};
const bgra transparent{0, 0, 0, 0};
const bgra opaque_red{0, 0, 255, 255};
const bgra opaque_blue{255, 0, 0, 255};

// A physical group "g" of 40 x 40 pixels at (10, 10) of the window.
struct group_test : stage {
    group_test() { g = group("", "g", place(10, 50, 40, 40)); }
    ref<group_box> g;
};

TEST_F(group_test, children_are_painted_in_order) {
    colour("g", "a", place(0, 0, 40, 40), red);
    colour("g", "b", place(10, 10, 10, 10), blue);
    pass1();
    const auto& c = *grp("g").composed;
    EXPECT_EQ(c.width, 40);
    EXPECT_EQ(pixel(c, 0, 0), opaque_red);
    EXPECT_EQ(pixel(c, 10, 20), opaque_blue); // b's top-left: 40 - (10 + 10) = 20
    EXPECT_EQ(pixel(c, 19, 29), opaque_blue);
    EXPECT_EQ(pixel(c, 20, 29), opaque_red);
}

TEST_F(group_test, a_group_at_half_alpha_blends_its_bitmap_at_127) {
    // Inside h the child is blended at 255; h itself is blended into g at
    // trunc(0.5 x 255) = 127.
    group("g", "h", place(0, 0, 20, 20, 0.5f));
    colour("h", "c", place(0, 0, 20, 20), red);
    pass1();
    EXPECT_EQ(pixel(*grp("h").composed, 5, 5), opaque_red);
    EXPECT_EQ(pixel(*grp("g").composed, 5, 25), (bgra{0, 0, 127, 127}));
}

TEST_F(group_test, box_alpha_is_in_the_childs_own_bitmap) {
    colour("g", "a", place(0, 0, 40, 40, 0.5f), red);
    pass1();
    const bgra in_child = pixel(*col("a").composed, 0, 0);
    EXPECT_EQ(in_child.a, 128); // the colour drawn at half alpha (rounded)
    EXPECT_EQ(pixel(*grp("g").composed, 0, 0), in_child); // blended at full strength
}

TEST_F(group_test, overhanging_children_are_blended_from_their_visible_part) {
    box_attributes over = place(-3, 35, 10, 10); // 3 to the left, 5 above
    over.crop = false;
    picture("g", "i", over, fixed_source(pattern(10, 10)));
    box_attributes out = place(60, 0, 10, 10); // wholly to the right
    out.crop = false;
    colour("g", "far", out, blue);
    pass1();
    const auto& c = *grp("g").composed;
    EXPECT_EQ(pixel(c, 0, 0), pattern_pixel(3, 5));
    EXPECT_EQ(pixel(c, 6, 4), pattern_pixel(9, 9));
    EXPECT_EQ(pixel(c, 7, 0), transparent);
    EXPECT_EQ(pixel(c, 0, 5), transparent);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(pixel(c, x, 20), transparent) << x;
}

TEST_F(group_test, a_shrinking_group_keeps_its_larger_bitmap_and_recomposes) {
    colour("g", "a", place(0, 0, 40, 40), red);
    pass1();
    const bmp_cache* first = grp("g").composed.get();
    // Shrink to 20 x 20 (the top-left corner stays), the child with it.
    g->attributes.bottom_left.y = 70;
    g->attributes.top_right.x = 30;
    pass1();
    auto& group = grp("g");
    EXPECT_EQ(group.width, 20);
    EXPECT_EQ(group.height, 20);
    ASSERT_EQ(group.composed.get(), first);
    EXPECT_EQ(group.composed->width, 40);
    EXPECT_EQ(pixel(*group.composed, 19, 19), opaque_red);
    EXPECT_EQ(pixel(*group.composed, 20, 0), transparent); // cleared, not left over
    EXPECT_EQ(pixel(*group.composed, 0, 39), transparent);

    // Growing back to the size of the bitmap that nothing else holds
    // reuses it, with a new picture; so does a new composition at the size.
    std::uint64_t stamp = grp("g").composed->stamp;
    g->attributes.bottom_left.y = 50;
    g->attributes.top_right.x = 50;
    pass1();
    EXPECT_EQ(grp("g").composed.get(), first);
    EXPECT_NE(grp("g").composed->stamp, stamp);
    EXPECT_EQ(pixel(*grp("g").composed, 39, 39), opaque_red);
    stamp = grp("g").composed->stamp;
    grp("g").recompose = true;
    pass1();
    EXPECT_EQ(grp("g").composed.get(), first);
    EXPECT_NE(grp("g").composed->stamp, stamp);

    // A bitmap held elsewhere (an image made of the picture) is left alone.
    const std::shared_ptr<bmp_cache> held = grp("g").composed;
    stamp = held->stamp;
    grp("g").recompose = true;
    pass1();
    EXPECT_NE(grp("g").composed.get(), first);
    EXPECT_EQ(held->stamp, stamp);

    // So is a larger one: a layered window showing the picture holds it
    // while the group shrinks.
    const std::shared_ptr<bmp_cache> shown = grp("g").composed;
    stamp = shown->stamp;
    g->attributes.bottom_left.y = 70;
    g->attributes.top_right.x = 30;
    pass1();
    EXPECT_NE(grp("g").composed.get(), shown.get());
    EXPECT_EQ(grp("g").composed->width, 20);
    EXPECT_EQ(shown->stamp, stamp);
    EXPECT_EQ(pixel(*shown, 39, 39), opaque_red);
    g->attributes.bottom_left.y = 50;
    g->attributes.top_right.x = 50;
    pass1();

    // Growing past the bitmap gives a new one.
    const bmp_cache* third = grp("g").composed.get();
    g->attributes.top_right.x = 60;
    pass1();
    EXPECT_NE(grp("g").composed.get(), third);
    EXPECT_EQ(grp("g").composed->width, 50);
}

TEST_F(group_test, a_group_whose_picture_a_window_holds_draws_into_two_bitmaps_in_turn) {
    colour("g", "a", place(0, 0, 40, 40), red);
    pass1();
    // A layered window holds the picture it shows: the group draws a new one.
    std::shared_ptr<bmp_cache> shown = grp("g").composed;
    const bmp_cache* first = shown.get();
    std::uint64_t stamp = first->stamp;
    grp("g").recompose = true;
    pass1();
    const bmp_cache* second = grp("g").composed.get();
    EXPECT_NE(second, first);
    EXPECT_EQ(first->stamp, stamp);
    EXPECT_EQ(pixel(*shown, 39, 39), opaque_red);

    // The window shows the second and lets the first go: the group draws
    // into the first again, and into the second once that one is free too.
    shown = grp("g").composed;
    grp("g").recompose = true;
    pass1();
    EXPECT_EQ(grp("g").composed.get(), first);
    EXPECT_NE(first->stamp, stamp);
    EXPECT_EQ(pixel(*grp("g").composed, 39, 39), opaque_red);
    shown = grp("g").composed;
    grp("g").recompose = true;
    pass1();
    EXPECT_EQ(grp("g").composed.get(), second);

    // With no window holding it, the group draws in place.
    shown.reset();
    grp("g").recompose = true;
    pass1();
    EXPECT_EQ(grp("g").composed.get(), second);
}

TEST_F(group_test, a_virtual_group_blends_its_children_into_the_physical_one) {
    colour("g", "a", place(0, 0, 40, 40), red);
    group("g", "v", place(0, 0, 40, 40), true);
    colour("v", "b", place(0, 0, 10, 10), blue);
    colour("v", "c", place(5, 0, 10, 10), red); // over b
    // A physical group inside the virtual one is blended like any child.
    group("v", "p", place(20, 20, 10, 10));
    colour("p", "d", place(0, 0, 10, 10), blue);
    pass1();
    EXPECT_FALSE(grp("v").composed);
    const auto& c = *grp("g").composed;
    EXPECT_EQ(pixel(c, 0, 39), opaque_blue);
    EXPECT_EQ(pixel(c, 5, 39), opaque_red);
    EXPECT_EQ(pixel(c, 30, 0), opaque_red);
    EXPECT_EQ(pixel(c, 25, 15), opaque_blue);

    // A change inside the virtual group recomposes the physical one.
    std::get<ref<color_box>>(layout.index.at("b"))->color = {0, 255, 0};
    const std::uint64_t before = grp("g").composed->stamp;
    pass1();
    EXPECT_NE(grp("g").composed->stamp, before);
    EXPECT_EQ(pixel(*grp("g").composed, 0, 39), (bgra{0, 255, 0, 255}));
}

TEST_F(group_test, what_makes_a_group_recompose) {
    auto a = colour("g", "a", place(0, 0, 20, 20), red);
    colour("g", "b", place(20, 0, 20, 20), blue);
    std::vector<std::string> rendered;
    std::get<rendered_slot>(g->attributes.callbacks) = [&](const std::string& id) {
        rendered.push_back(id);
    };
    pass1();
    const std::uint64_t first = grp("g").composed->stamp;
    EXPECT_TRUE(rendered.empty()); // the group's own change: no slot 7

    pass1(); // nothing changed
    EXPECT_EQ(grp("g").composed->stamp, first);

    a->attributes.bottom_left.y += 5; // the child moves inside the group:
    a->attributes.top_right.y += 5;   // its offset changed
    pass1();
    EXPECT_NE(grp("g").composed->stamp, first);
    EXPECT_EQ(rendered, std::vector<std::string>{"g"});

    // Moving the whole group moves its children too, but their offsets stay.
    const std::uint64_t second = grp("g").composed->stamp;
    g->attributes.bottom_left.x += 3;
    g->attributes.top_right.x += 3;
    pass1();
    EXPECT_EQ(grp("g").changes,
              primitive_base::moved | primitive_base::clip_moved | primitive_base::offset_changed);
    // The group's own offset is no reason; its children did not change.
    EXPECT_EQ(grp("g").composed->stamp, second);
}

TEST_F(group_test, a_hidden_child_without_a_picture_recomposes_its_group_only_as_it_hides) {
    colour("g", "a", place(20, 0, 20, 20), blue);
    auto i = picture("g", "i", place(0, 0, 10, 10), fixed_source(pattern(4, 4)));
    pass1();
    ASSERT_TRUE(img("i").composed);
    std::uint64_t stamp = grp("g").composed->stamp;

    i->attributes.visible = false; // hidden: its picture leaves the group's
    pass1();
    EXPECT_FALSE(img("i").composed);
    EXPECT_NE(grp("g").composed->stamp, stamp);
    EXPECT_EQ(pixel(*grp("g").composed, 0, 39), transparent);

    // Changed while hidden: nothing of it shows, the group stays as it is.
    stamp = grp("g").composed->stamp;
    i->attributes.bottom_left.y += 5;
    i->attributes.top_right.y += 5;
    i->attributes.alpha = 0.5f;
    pass1();
    EXPECT_EQ(grp("g").composed->stamp, stamp);

    i->attributes.visible = true;
    pass1();
    EXPECT_NE(grp("g").composed->stamp, stamp);
    EXPECT_FALSE(pixel(*grp("g").composed, 0, 34) == transparent);
}

TEST_F(group_test, recompose_flag_is_taken_once) {
    colour("g", "a", place(0, 0, 20, 20), red);
    pass1();
    grp("g").recompose = true;
    pass1();
    EXPECT_FALSE(grp("g").recompose);
    EXPECT_EQ(grp("g").changes, primitive_base::look_changed);
}

TEST_F(group_test, no_contributing_child_means_no_bitmap) {
    // A child with a window of its own, and an invisible picture (which has
    // no bitmap), contribute nothing.
    auto box = add("g", "w", make_box<color_box>(place(0, 0, 10, 10), red));
    layout.views["w"] = std::make_shared<windowed<color_primitive>>(&layout, "w");
    box_attributes hidden = place(0, 0, 10, 10);
    hidden.visible = false;
    picture("g", "i", hidden, fixed_source(pattern(4, 4)));
    pass1();
    EXPECT_TRUE(col("w").composed);
    EXPECT_FALSE(img("i").composed);
    EXPECT_FALSE(grp("g").composed);

    // A group that had a bitmap loses it when its last child stops showing.
    colour("g", "a", place(0, 0, 10, 10), red);
    pass1();
    ASSERT_TRUE(grp("g").composed);
    layout.views.erase("a");
    grp("g").recompose = true;
    pass1();
    EXPECT_FALSE(grp("g").composed);
}

TEST_F(group_test, an_invisible_group_without_slot_seven_has_no_bitmap) {
    colour("g", "a", place(0, 0, 10, 10), red);
    g->attributes.visible = false;
    pass1();
    EXPECT_FALSE(grp("g").composed);
    std::get<rendered_slot>(g->attributes.callbacks) = [](const std::string&) {};
    grp("g").recompose = true;
    pass1();
    EXPECT_TRUE(grp("g").composed);
}

TEST_F(group_test, a_group_step_on_another_kind_is_an_error) {
    colour("g", "a", place(0, 0, 10, 10), red);
    group_primitive wrong(&layout, "a");
    EXPECT_THROW(wrong.prepare(), std::bad_variant_access);
}

TEST_F(group_test, the_blank_bitmap_grows_with_a_margin) {
    blank_bitmap.reset();
    colour("g", "a", place(0, 0, 10, 10), red);
    pass1();
    ASSERT_TRUE(blank_bitmap);
    EXPECT_EQ(blank_bitmap->width, 140);
    EXPECT_EQ(blank_bitmap->height, 140);
    EXPECT_EQ(pixel(*blank_bitmap, 139, 139), transparent);
    const bmp_cache* blank = blank_bitmap.get();
    g->attributes.top_right.x += 60; // 100 wide: still fits
    pass1();
    EXPECT_EQ(blank_bitmap.get(), blank);
    g->attributes.top_right.x += 60; // 160 wide: a larger one
    pass1();
    EXPECT_EQ(blank_bitmap->width, 260);
}

TEST_F(group_test, an_injected_alpha_blend_failure_gives_the_whole_text) {
    colour("g", "a", place(0, 0, 40, 40), red);
    box_attributes over = place(-3, 0, 10, 10);
    over.crop = false;
    colour("g", "b", over, blue);
    pass1();
    grp("g").recompose = true;
    gdi::fail_next(gdi::operation::alpha_blend, 87, 1);
    const std::string failed = "AlphaBlend error, id=a error=87 x=0 y=0 w=40 h=40 bc.w=40 "
                               "bc.h=40 xsrc=0 ysrc=0 g_.bc.w=40 g_.bc.h=40";
    EXPECT_EQ(error_of([&] { pass1(); }), failed);
    grp("g").recompose = true;
    gdi::fail_next(gdi::operation::alpha_blend, 87, 2);
    EXPECT_EQ(error_of([&] { grp("g").prepare(); }), failed);
}

TEST_F(group_test, a_failed_blend_of_an_overhanging_child_reports_its_offsets) {
    box_attributes over = place(-3, 35, 10, 10);
    over.crop = false;
    colour("g", "b", over, blue);
    pass1();
    grp("g").recompose = true;
    gdi::fail_next(gdi::operation::alpha_blend, 6, 1);
    EXPECT_EQ(error_of([&] { grp("g").prepare(); }),
              "AlphaBlend error, id=b error=6 x=0 y=0 w=7 h=5 bc.w=10 bc.h=10 "
              "xsrc=3 ysrc=5 g_.bc.w=40 g_.bc.h=40");
}

// The GDI wrappers: every failure gives its text and leaves nothing behind.
TEST(gdi_wrappers, failures_release_what_they_took) {
    auto bitmap = std::make_shared<bmp_cache>(4, 4); // made before counting
    struct row {
        gdi::operation op;
        bool in_bitmap; // the bitmap constructor rather than the context's
        const char* text;
        std::size_t left; // a window context that refused to be released stays
    } rows[] = {
        {gdi::operation::get_dc, false, "GetDC error", 0},
        {gdi::operation::create_compatible_dc, false, "CreateCompatibleDC error", 0},
        {gdi::operation::select_object, false, "SelectObject error", 0},
        {gdi::operation::release_dc, false, "ReleaseDC error", 1},
        {gdi::operation::get_dc, true, "GetDC error", 0},
        {gdi::operation::create_compatible_bitmap, true, "CreateCompatibleBitmap error", 0},
    };
    for (const auto& r : rows) {
        const std::size_t before = gdi::live_objects();
        gdi::fail_next(r.op, 8, 1);
        EXPECT_EQ(error_of([&] {
                      if (r.in_bitmap)
                          bmp_cache made(3, 3);
                      else
                          mem_dc dc(bitmap->bitmap);
                  }),
                  r.text);
        gdi::clear_failures();
        EXPECT_EQ(gdi::live_objects(), before + r.left) << r.text;
        // The bitmap is free again: it can be selected.
        mem_dc dc(bitmap->bitmap);
        EXPECT_EQ(gdi::current_bitmap(dc.hdc), bitmap->bitmap);
    }
    EXPECT_THROW(bmp_cache(0, 5), std::runtime_error);
    EXPECT_EQ(error_of([] { bmp_cache(7, 0); }), "bad parameters");
}

TEST(gdi_wrappers, a_context_holds_its_bitmap_and_gives_it_back) {
    const std::size_t before = gdi::live_objects();
    {
        bmp_cache c(2, 2);
        EXPECT_EQ(pixel(c, 1, 1), (bgra{}));
        {
            mem_dc dc(c.bitmap);
            EXPECT_EQ(gdi::current_bitmap(dc.hdc), c.bitmap);
            EXPECT_EQ(dc.previous, gdi::stock_bitmap());
        }
        EXPECT_TRUE(delete_gdi_object(gdi::create_bitmap(1, 1)));
    }
    EXPECT_EQ(gdi::live_objects(), before);
}

TEST(gdi_wrappers, failures_are_logged_with_their_pieces) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("prim_log_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    init_logging((dir / "log.txt").string());
    EXPECT_THROW(bmp_cache(0, 5), std::runtime_error);
    gdi::fail_next(gdi::operation::create_compatible_bitmap, 8, 1);
    EXPECT_THROW(bmp_cache(3, 4), std::runtime_error);
    shutdown_logging();
    std::ifstream in(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    EXPECT_NE(text.find("ERROR  : pui:pui::bmp_cache::bmp_cache bad parameters  w=0 h=5"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("pui:pui::bmp_cache::bmp_cacheCreateCompatibleBitmap error= 8 w=3 h=4"),
              std::string::npos)
        << text;
}

TEST_F(group_test, a_failed_clearing_copy_is_logged_and_the_children_are_still_blended) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("group_log_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    init_logging((dir / "log.txt").string());
    colour("g", "a", place(0, 0, 10, 10), red);
    gdi::fail_next(gdi::operation::bit_blt, 87, 1);
    pass1();
    shutdown_logging();
    std::ifstream in(dir / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    EXPECT_NE(text.find("ERROR  : pui:pui::group_primitive::compose BitBlt error err=87 "
                        "bc.w=40 bc.h=40"),
              std::string::npos)
        << text;
    EXPECT_EQ(pixel(*grp("g").composed, 0, 39), opaque_red);
}

// The HTML box's primitive, with a page host that paints a solid page.
struct solid_page : web_page_host {
    void prepare(web_primitive& p) override {
        const box_variant e = p.element();
        p.update(e);
        if (!(p.changes & primitive_base::size_changed) && p.composed)
            return;
        p.composed = std::make_shared<bmp_cache>(p.width, p.height);
        mem_dc dc(p.composed->bitmap);
        EXPECT_TRUE(gdi::fill_rect(dc.hdc, {0, 0, p.width, p.height}, 0, 200, 0, 255));
        p.changes |= primitive_base::look_changed;
    }
    bool mouse(web_primitive& p, const mouse_event& e) override {
        ++clicks;
        return p.primitive_base::mouse(e);
    }
    void create_active(web_primitive&, window_frame_ref) override {}
    static inline int clicks = 0;
};

TEST_F(group_test, a_web_page_is_blended_at_full_strength) {
    web_page_host_registry::set({});
    EXPECT_THROW(web_primitive(&layout, "w"), std::runtime_error);

    web_page_host_registry::set([](web_primitive&) { return std::make_unique<solid_page>(); });
    web_box::content page;
    add("g", "w", make_box<web_box>(place(0, 0, 10, 10, 0.5f), page, false));
    layout.views["w"] = std::make_shared<web_primitive>(&layout, "w");
    pass1();
    EXPECT_EQ(pixel(*grp("g").composed, 0, 39), (bgra{0, 200, 0, 255}));
    auto& w = prim<web_primitive>("w");
    EXPECT_EQ(notus_layout::entry_bitmap(layout.views.at("w")), w.composed);
    EXPECT_FALSE(w.mouse({}));
    EXPECT_EQ(solid_page::clicks, 1);
    web_page_host_registry::set({});
}

} // namespace

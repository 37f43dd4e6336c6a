/*
 * Checks the box tree and the calculations made on it. Small trees of reference-counted boxes are
 * built with add_child, which sets each child's id and parent links, and then searched, cloned or
 * measured from a root box. The geometry tests follow a corner from its frame and unit to world
 * coordinates, a clip rectangle and finally screen pixels. The last test compares the contents of
 * web boxes. Apart from the shared tree of the fixture, which is rebuilt for each test, the tests
 * build their own boxes and keep no common state.
 */
#include "windowing/boxes/box_tree.h"

#include "tests/fixtures/error_of.h"

#include <boost/math/policies/error_handling.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

namespace {

using namespace pui;
using test_fixtures::error_of;

// In the cases below, frame 0 measures from the parent's bottom left and frame 1 from the world
// origin. Unit 0 is world units and unit 1 a fraction of the parent's size. One unit serves both
// axes here.
corner at(float x, float y, int frame = 0, int unit = 0) {
    corner c;
    c.frame = frame;
    c.x = x;
    c.y = y;
    c.x_unit = unit;
    c.y_unit = unit;
    return c;
}

box_attributes attrs(corner bl, corner tr) {
    return box_attributes(bl, tr, 1.0f);
}

// The default corners, fractions 0 and 1 of the parent, make the box fill its parent. The false
// makes a physical group rather than a virtual one.
ref<group_box> group(corner bl = at(0, 0, 0, 1), corner tr = at(1, 1, 0, 1)) {
    return make_box<group_box>(attrs(bl, tr), false);
}

ref<color_box> colour(corner bl = at(0, 0, 0, 1), corner tr = at(1, 1, 0, 1)) {
    return make_box<color_box>(attrs(bl, tr), image::color{1, 2, 3});
}

// Keeps the order of the children, so a comparison also catches a child that moved to another
// position.
std::vector<std::string> ids(const element& e) {
    std::vector<std::string> out;
    for (const auto& c : e.children)
        out.push_back(c.id);
    return out;
}

TEST(box_tree, add_child_sets_links_and_replaces_in_place) {
    auto root = group();
    // A root is never added to anything, so its id must be set by hand, and before add_child, for
    // the children to receive it as parent_id.
    root->id = "top";
    auto a = colour(), b = colour(), c = colour(), b2 = colour();
    root->add_child("a", a);
    root->add_child("b", b);
    root->add_child("c", c);
    EXPECT_EQ(b->id, "b");
    EXPECT_EQ(b->parent_id, "top");
    EXPECT_EQ(b->parent, root.get());

    // An id already in use replaces that child in its slot. Removing and appending would give a,
    // c, b and change the order of the siblings.
    root->add_child("b", b2);
    EXPECT_EQ(ids(*root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(element_of(root->children[1].box), b2.get());
    EXPECT_EQ(b2->parent, root.get());
    EXPECT_EQ(b->parent, nullptr); // the replaced box is detached
    EXPECT_EQ(b->parent_id, "");

    // The variant names a kind but its reference is null; add_child refuses it instead of storing
    // a child without a box.
    EXPECT_THROW(root->add_child("x", box_variant(ref<image_box>())), std::invalid_argument);
}

// The count lives in the box itself: one for the local reference, one more for the parent's child
// entry. The link back to the parent must not count, or parent and child would keep each other
// alive.
TEST(box_tree, counts_are_intrusive) {
    ref<color_box> held = colour();
    EXPECT_EQ(held->refs, 1);
    {
        auto root = group();
        root->add_child("c", held);
        EXPECT_EQ(held->refs, 2);
    }
    // The parent is gone: the child survives, detached.
    EXPECT_EQ(held->refs, 1);
    // The child outlives its parent here, so the parent's destruction has to clear this pointer;
    // otherwise it would dangle.
    EXPECT_EQ(held->parent, nullptr);
}

// root
// ├── a
// │   ├── b (deep)
// │   └── deep
// │       └── leaf
// └── b
struct sample : ::testing::Test {
    ref<group_box> root = group();
    ref<group_box> a = group();
    // Shares the id "b" with the root's direct child on purpose, to show which of the two a search
    // picks.
    ref<color_box> deep_b = colour();
    ref<group_box> deep = group();
    ref<color_box> leaf = colour();
    ref<color_box> b = colour();
    // The same root as a variant, the form that the entry, parent and clone functions take.
    box_variant root_box;
    void SetUp() override {
        root->id = "$$root";
        a->add_child("b", deep_b);
        a->add_child("deep", deep);
        deep->add_child("leaf", leaf);
        root->add_child("a", a);
        root->add_child("b", b);
        root_box = root;
    }
};

// Direct children are compared before any of them is entered. A plain depth-first walk would go
// into a first and return deep_b for "b".
TEST_F(sample, find_element_searches_descendants_children_first) {
    EXPECT_EQ(find_element(root.get(), "b"), b.get()); // direct child before the deeper one
    EXPECT_EQ(find_element(root.get(), "leaf"), leaf.get());
    EXPECT_EQ(find_element(a.get(), "b"), deep_b.get());
    EXPECT_EQ(find_element(root.get(), "$$root"), nullptr); // never the start itself
    EXPECT_EQ(find_element(root.get(), "none"), nullptr);

    // The entry form returns id and box together. A miss gives an empty entry, not an exception.
    child_entry e = find_element_entry(root_box, "leaf");
    EXPECT_EQ(e.id, "leaf");
    EXPECT_EQ(element_of(e.box), leaf.get());
    child_entry none = find_element_entry(root_box, "none");
    EXPECT_EQ(none.id, "");
    EXPECT_TRUE(box_empty(none.box));
}

// For a direct child of the root the id is empty although the root is called "$$root";
// find_parent_entry does return the root box. An empty id therefore means "under the root", and an
// unknown id has to be told apart by an exception.
TEST_F(sample, find_parent_id_and_its_failure) {
    EXPECT_EQ(find_parent_id(root_box, "a"), "");
    EXPECT_EQ(find_parent_id(root_box, "leaf"), "deep");
    EXPECT_EQ(find_parent_id(root_box, "b"), "");
    child_entry p = find_parent_entry(root_box, "leaf");
    EXPECT_EQ(p.id, "deep");
    EXPECT_EQ(element_of(p.box), deep.get());
    EXPECT_EQ(element_of(find_parent_entry(root_box, "a").box), root.get());
    EXPECT_EQ(error_of([&] { find_parent_id(root_box, "nope"); }),
              "pui, element parent not found: nope");
}

TEST_F(sample, clone_is_deep_and_independent) {
    auto web = make_box<web_box>(attrs(at(0, 0), at(1, 1)),
                                 web_box::content{1, "<p/>", "", "", "", ""}, true);
    // These fields are set after construction, so a clone that only repeated the constructor call
    // would lose them.
    web->pagination = std::make_shared<pagination_info::pagination>();
    web->pagination->page = 4;
    web->key_color = std::make_shared<image::color>(image::color{9, 9, 9});
    web->zoom = 1.5f;
    int calls = 0;
    std::get<mouse_slot>(web->attributes.callbacks) = [&](const mouse_event&) { ++calls; };
    deep->add_child("web", web);

    box_variant copy = clone_box(root_box);
    element* c = element_of(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, root.get());
    EXPECT_EQ(c->id, "$$root");
    // A cloned root belongs to no tree, while the links below it must lead to boxes of the copy,
    // never back into the original.
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(ids(*c), (std::vector<std::string>{"a", "b"}));
    element* cdeep = find_element(c, "deep");
    ASSERT_NE(cdeep, nullptr);
    EXPECT_NE(cdeep, deep.get());
    EXPECT_EQ(cdeep->parent, find_element(c, "a"));
    EXPECT_EQ(cdeep->parent_id, "a");

    child_entry we = find_element_entry(copy, "web");
    ASSERT_EQ(we.box.index(), web_kind);
    auto& cw = *std::get<ref<web_box>>(we.box);
    EXPECT_EQ(cw.parent, cdeep);
    EXPECT_EQ(cw.pagination->page, 4);
    cw.pagination->page = 7;
    EXPECT_EQ(web->pagination->page, 4);                 // a copy of the record
    EXPECT_EQ(cw.key_color.get(), web->key_color.get()); // the colour is shared
    EXPECT_EQ(cw.zoom, 1.5f);
    EXPECT_TRUE(cw.active);
    // The callback is copied with the attributes: calling the clone's slot raises the same
    // captured counter.
    std::get<mouse_slot>(cw.attributes.callbacks)(mouse_event{});
    EXPECT_EQ(calls, 1);

    // Each kind keeps its kind and fields.
    auto layer = make_box<base_layer>(attrs(at(0, 0, 1), at(2, 1, 1)), image_source(), nullptr,
                                      true, false, "Quarlo");
    layer->window_x = 10;
    layer->icon = 7;
    box_variant lc = clone_box(layer);
    ASSERT_EQ(lc.index(), base_layer_kind);
    EXPECT_EQ(std::get<ref<base_layer>>(lc)->window_x, 10);
    EXPECT_EQ(box_title(lc), "Quarlo");
    EXPECT_EQ(box_icon_id(lc), 7);
    EXPECT_TRUE(std::get<ref<base_layer>>(lc)->repeat);
    // A null reference clones to an empty box instead of failing.
    EXPECT_TRUE(box_empty(clone_box(box_variant(ref<group_box>()))));
}

TEST(world_params_test, root_and_relative_child) {
    auto root = make_box<group_box>(attrs(at(0, 0, 0), at(1, 0.5f, 0)), false);
    // With unit 1 the child spans 0.5 to 1 of the root's width 1, so 0.5 wide, and all of its
    // height 0.5.
    auto child = make_box<color_box>(attrs(at(0.5f, 0, 0, 1), at(1, 1, 0, 1)), image::color{});
    root->add_child("c", child);
    box_variant rb = root;

    // A null target means the root itself, the same result as passing the root's own pointer.
    world_params r = get_world_params(rb, nullptr);
    EXPECT_EQ(r.x, 0.f);
    EXPECT_EQ(r.y, 0.f);
    EXPECT_EQ(r.width, 1.f);
    EXPECT_EQ(r.height, 0.5f);
    EXPECT_EQ(r.clip_width, 1.f);
    EXPECT_EQ(r.clip_height, 0.5f);

    world_params c = get_world_params(rb, child.get());
    EXPECT_FLOAT_EQ(c.x, 0.5f);
    EXPECT_FLOAT_EQ(c.width, 0.5f);
    EXPECT_FLOAT_EQ(c.height, 0.5f);
    EXPECT_FLOAT_EQ(c.offset_x, 0.5f);
    EXPECT_FLOAT_EQ(c.offset_y, 0.f);
    EXPECT_TRUE(get_world_params(rb, root.get()) == r);
}

// The parent covers 2 to 6 in the world. A child from -1 to 5 inside it covers 1 to 7: cropped,
// its clip shrinks to 2 to 6; uncropped, the clip stays 1 to 7.
TEST(world_params_test, cropping_and_degenerate_boxes) {
    auto root = make_box<group_box>(attrs(at(0, 0, 1), at(10, 10, 1)), false);
    auto parent = make_box<group_box>(attrs(at(2, 2), at(6, 6)), false);
    auto cropped = make_box<color_box>(attrs(at(-1, -1), at(5, 5)), image::color{});
    auto loose = make_box<color_box>(attrs(at(-1, -1), at(5, 5)), image::color{});
    loose->attributes.crop = false;
    auto reversed = make_box<color_box>(attrs(at(3, 0), at(1, 1)), image::color{});
    auto absolute = make_box<color_box>(attrs(at(7, 7, 1), at(8, 9, 1)), image::color{});
    root->add_child("p", parent);
    parent->add_child("cropped", cropped);
    parent->add_child("loose", loose);
    parent->add_child("reversed", reversed);
    parent->add_child("abs", absolute);
    box_variant rb = root;

    world_params p = get_world_params(rb, parent.get());
    world_params c = get_world_params(rb, cropped.get());
    EXPECT_FLOAT_EQ(c.clip_x, p.clip_x);
    EXPECT_FLOAT_EQ(c.clip_y, p.clip_y);
    EXPECT_FLOAT_EQ(c.clip_width, p.clip_width);
    EXPECT_FLOAT_EQ(c.clip_height, p.clip_height);
    EXPECT_FLOAT_EQ(c.width, 6.f); // the box itself keeps its size

    world_params l = get_world_params(rb, loose.get());
    EXPECT_FLOAT_EQ(l.clip_x, 1.f);
    EXPECT_FLOAT_EQ(l.clip_width, 6.f);
    EXPECT_FLOAT_EQ(l.offset_x, -1.f);

    // The right edge 1 lies left of the left edge 3; the width of -2 becomes 0 instead of staying
    // negative.
    world_params r = get_world_params(rb, reversed.get());
    EXPECT_EQ(r.width, 0.f);
    EXPECT_EQ(r.clip_width, 0.f);

    world_params a = get_world_params(rb, absolute.get());
    EXPECT_FLOAT_EQ(a.x, 7.f);
    EXPECT_FLOAT_EQ(a.height, 2.f);
    EXPECT_FLOAT_EQ(a.clip_width, 0.f); // wholly outside its parent: nothing visible
}

// A difference of one FLT_EPSILON still counts as equal and four do not, so rounding noise alone
// does not look like a change.
TEST(world_params_test, equality_ignores_offsets_and_epsilon) {
    world_params a;
    a.width = 1.f;
    world_params b = a;
    b.offset_x = 5.f;
    EXPECT_TRUE(a == b);
    b.width = 1.f + FLT_EPSILON;
    EXPECT_TRUE(a == b);
    b.width = 1.f + 4 * FLT_EPSILON;
    EXPECT_FALSE(a == b);
}

// World y grows upwards and screen y downwards, so y is measured from the window's top: (1 - 0.5)
// x 1000 + 50 = 550. For x it is 0.25 x 1000 + 100 = 350.
TEST(to_pixel_point_test, converts_and_rounds) {
    scale_function times1000 = [](float v) { return v * 1000.f; };
    window_geometry g{100, 50, 0.f, 1.f};
    pixel_point p = to_pixel_point({0.25f, 0.5f}, g, times1000);
    EXPECT_EQ(p.x, 350);
    EXPECT_EQ(p.y, 550);
    p = to_pixel_point({-0.0012f, 1.f}, g, times1000);
    EXPECT_EQ(p.x, 99);
    EXPECT_EQ(p.y, 50);
    // 0.46875 pixels: rounded to tenths first (0.5), then to 1.
    scale_function same = [](float v) { return v; };
    // Rounding straight to whole pixels would give 0 and so 100.
    p = to_pixel_point({0.46875f, 1.f}, g, same);
    EXPECT_EQ(p.x, 101);

    // Not a number, and 1e7 x 1000 = 1e10, which does not fit an int, throw instead of yielding a
    // meaningless pixel. An empty scale function throws when it is called.
    EXPECT_THROW(to_pixel_point({NAN, 0.f}, g, times1000), boost::math::rounding_error);
    EXPECT_THROW(to_pixel_point({1e7f, 0.f}, g, times1000), boost::math::rounding_error);
    EXPECT_THROW(to_pixel_point({0.f, 0.f}, g, scale_function()), boost::bad_function_call);
}

// A window box directly under the root supplies its own screen position, left and top edge; for
// any other id the root's are used. Top is the upper y, 2.5 for the popup, because y grows
// upwards.
TEST(window_geometry_test, from_window_boxes_and_the_root) {
    auto root = make_box<base_layer>(attrs(at(0, 0, 1), at(2, 3, 1)), image_source(), nullptr,
                                     false, false, "main");
    root->window_x = 40;
    root->window_y = 30;
    auto win = make_box<window_box>(attrs(at(0.5f, 0.25f, 1), at(1.5f, 2.5f, 1)), "popup");
    win->window_x = 400;
    win->window_y = 300;
    auto inner = make_box<color_box>(attrs(at(0, 0), at(1, 1)), image::color{});
    auto other = make_box<color_box>(attrs(at(0, 0), at(1, 1)), image::color{});
    win->add_child("inner", inner);
    root->add_child("win", win);
    root->add_child("other", other);
    box_variant rb = root;

    window_geometry w = find_window_geometry(rb, "win");
    EXPECT_EQ(w.window_x, 400);
    EXPECT_EQ(w.window_y, 300);
    EXPECT_FLOAT_EQ(w.left, 0.5f);
    EXPECT_FLOAT_EQ(w.top, 2.5f);
    window_geometry o = find_window_geometry(rb, "other");
    EXPECT_EQ(o.window_x, 40);
    EXPECT_FLOAT_EQ(o.top, 3.f);
    EXPECT_EQ(find_window_geometry(rb, "inner").window_x, 40); // only direct children count
    EXPECT_EQ(box_title(box_variant(win)), "popup");
    EXPECT_EQ(box_icon_id(rb), 102);
    EXPECT_EQ(box_icon_id(box_variant(win)), 0);

    // A plain group as root has no window position, so the geometry is all zeros.
    auto plain = group();
    plain->add_child("x", colour());
    window_geometry z = find_window_geometry(box_variant(plain), "x");
    EXPECT_EQ(z.window_x, 0);
    EXPECT_EQ(z.top, 0.f);
}

TEST(web_content_test, equality_and_same_source) {
    using content = web_box::content;
    // Equality covers the whole content; same_source looks only at the kind and the location or
    // text, so a different style or base still counts as the same source. Slash direction is
    // ignored in locations and bases but matters in text.
    struct row {
        const char* name;
        content a;
        content b;
        bool equal;
        bool same_source;
    };
    const row rows[] = {
        {"location_slashes",
         {0, "C:\\books\\a.html", "", "file:///b/", "", ""},
         {0, "C:/books/a.html", "", "file:\\\\\\b\\", "", ""},
         true,
         true},
        {"location_slash_removed",
         {0, "books/a.html", "", "", "", ""},
         {0, "booksa.html", "", "", "", ""},
         false,
         false},
        {"text_slashes",
         {1, "<p>a/b</p>", "", "", "", ""},
         {1, "<p>a\\b</p>", "", "", "", ""},
         false,
         false},
        {"style_differs", {1, "<p/>", "p{}", "", "", ""}, {1, "<p/>", "", "", "", ""}, false, true},
        {"kind_differs", {0, "x", "", "", "", ""}, {1, "x", "", "", "", ""}, false, false},
        {"base_differs", {0, "x", "", "a", "", ""}, {0, "x", "", "b", "", ""}, false, true},
    };
    for (const auto& r : rows) {
        // Names the row in a failure message, since the rows share the same two checks.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.a == r.b, r.equal);
        EXPECT_EQ(content::same_source(r.a, r.b), r.same_source);
    }
}

} // namespace

// The layout on the headless desktop: installing trees, the composed screen,
// views kept across trees, mouse routing and system commands.
#include <algorithm>
#include <map>

#include "windowing/boxes/box_views.h"
#include "windowing/boxes/composition.h"
#include "windowing/boxes/tests/layout_fixture.h"

#include "tests/fixtures/test_paths.h"

using namespace layout_test;

namespace {

struct fill {
    int left, top, right, bottom;
    std::uint32_t color;
};

// The screen the scene must give: painted in z-order.
w::headless::image expected_scene(int width, int height) {
    w::headless::image img;
    img.width = width;
    img.height = height;
    img.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
    std::vector<fill> fills = {
        {0, 0, width, height, desktop},   {50, 40, 350, 240, argb(backdrop)},
        {70, 60, 170, 140, argb(red)},    {130, 100, 230, 180, argb(yellow)},
        {280, 80, 330, 130, argb(green)},
    };
    auto put = [&](int x, int y, std::uint32_t c) {
        std::uint8_t* p = &img.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = c >> 24;
    };
    for (const auto& f : fills)
        for (int y = f.top; y < f.bottom; ++y)
            for (int x = f.left; x < f.right; ++x)
                put(x, y, f.color);
    // The picture's transparent corner shows the red box below it.
    for (int y = 100; y < 110; ++y)
        for (int x = 130; x < 140; ++x)
            put(x, y, argb(red));
    return img;
}

struct snapshot {
    std::map<std::string, primitive_base*> prims;
    std::map<std::string, std::shared_ptr<bmp_cache>> bitmaps;
    std::vector<w::hwnd> windows;
};

snapshot take(notus_layout& l) {
    snapshot s;
    for (const auto& kv : l.views) {
        s.prims[kv.first] = entry_primitive(kv.second);
        s.bitmaps[kv.first] = composed_of(*entry_primitive(kv.second));
    }
    s.windows = w::top_level_windows();
    std::sort(s.windows.begin(), s.windows.end());
    return s;
}

} // namespace

TEST_F(stage, the_scene_is_composed_on_screen_and_a_second_pass_changes_nothing) {
    auto root = scene();
    install(root);
    ASSERT_TRUE(fatal.empty()) << fatal.front();

    // Which boxes got windows: the base layer, the group directly under it
    // and the forced pop-up; the boxes inside the group are plain.
    EXPECT_NE(window_of("$$root"), nullptr);
    EXPECT_NE(window_of("group"), nullptr);
    EXPECT_NE(window_of("pop"), nullptr);
    EXPECT_EQ(window_of("red"), nullptr);
    EXPECT_EQ(window_of("picture"), nullptr);
    EXPECT_EQ(w::top_level_windows().size(), 3u);

    auto screen = w::headless::screen();
    auto expected = expected_scene(screen.width, screen.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            std::uint32_t got = screen.pixel(x, y), want = expected.pixel(x, y);
            if (got != want && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y) + " got " +
                        std::to_string(got) + " want " + std::to_string(want);
        }
    if (wrong) {
        w::headless::save_png(screen, test_paths::binary_dir() + "/layout_scene_got.png");
        w::headless::save_png(expected, test_paths::binary_dir() + "/layout_scene_expected.png");
    }
    EXPECT_EQ(wrong, 0) << "first difference at " << first;

    // The same tree again, as a fresh copy: nothing is created or redrawn.
    snapshot before = take(*layout);
    install(clone_box(box_variant(root)));
    snapshot after = take(*layout);
    EXPECT_EQ(before.prims, after.prims);
    EXPECT_EQ(before.bitmaps, after.bitmaps);
    EXPECT_EQ(before.windows, after.windows);
    for (const auto& kv : layout->views)
        EXPECT_EQ(entry_primitive(kv.second)->changes & primitive_base::look_changed, 0u)
            << kv.first;
    EXPECT_TRUE(fatal.empty());
}

TEST_F(stage, the_roots_view_has_no_parent_and_its_children_hang_below_it) {
    install(scene());
    w::hwnd root = window_of("$$root");
    EXPECT_EQ(w::get_parent(root), nullptr);
    EXPECT_EQ(w::get_parent(window_of("group")), root);
    // The pop-up's nearest ancestor with a window is the group.
    EXPECT_EQ(w::get_parent(window_of("pop")), window_of("group"));
    EXPECT_EQ(layout->find_view("group"), prim("$$root")->window());
    EXPECT_EQ(layout->find_view("red"), prim("group")->window());
    EXPECT_FALSE(layout->find_view("$$root"));
    EXPECT_FALSE(layout->find_view(""));
    EXPECT_FALSE(layout->find_view("nowhere"));
    EXPECT_EQ(layout->find_group_entry("red", false).index(), group_entry);
    EXPECT_EQ(layout->find_group_entry("group", true).index(), empty_entry);

    // A base layer below the root sets the layer window handle; destroying
    // it clears the handle.
    EXPECT_EQ(layer_window_handle, 0u);
    auto root2 = scene();
    auto inner = make_box<base_layer>(place(0, 0, 10, 10), fixed(picture(10, 10, green)),
                                      shared_color(), false, false, "inner");
    root2->add_child("inner", inner);
    install(root2);
    EXPECT_EQ(layer_window_handle, reinterpret_cast<platform::gdi::window_ref>(window_of("inner")));
    install(scene());
    EXPECT_EQ(layer_window_handle, 0u);
}

TEST_F(stage, views_are_kept_reused_or_destroyed_across_trees) {
    install(scene());
    w::hwnd pop = window_of("pop");
    primitive_base* red_before = prim("red");
    primitive_base* group_before = prim("group");

    // The next tree: no pop-up, the red box kept, a blue box added.
    auto next = scene();
    auto& children = element_of(next->children[0].box)->children;
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const child_entry& c) { return c.id == "pop"; }),
                   children.end());
    element_of(next->children[0].box)
        ->add_child("blue", make_box<color_box>(place(150, 0, 40, 20), image::color{0, 0, 255}));
    install(next);

    EXPECT_FALSE(w::is_window(pop));
    EXPECT_EQ(prim("pop"), nullptr);
    EXPECT_EQ(layout->index.count("pop"), 0u);
    EXPECT_EQ(prim("red"), red_before);
    EXPECT_EQ(prim("group"), group_before);
    ASSERT_NE(prim("blue"), nullptr);
    EXPECT_EQ(w::headless::screen().pixel(300, 100), argb(backdrop)); // where the pop-up was
    EXPECT_EQ(w::headless::screen().pixel(225, 215), 0xFF0000FFu);    // the blue box

    // A new root of the same kind keeps the root's view; dropping the group
    // drops everything below it.
    auto bare = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    install(bare);
    EXPECT_EQ(layout->views.size(), 1u);
    EXPECT_EQ(layout->index.size(), 1u);
    EXPECT_EQ(w::top_level_windows().size(), 1u);
}

TEST_F(stage, a_removed_box_gets_its_group_recomposed) {
    auto first = scene();
    install(first);
    // The same tree without the red box: nothing else changed below the group.
    box_variant next = clone_box(box_variant(first));
    auto& children = element_of(element_of(next)->children[0].box)->children;
    children.erase(children.begin());
    install(next);
    // The red box no longer shows; the desktop-coloured backdrop is below.
    EXPECT_EQ(w::headless::screen().pixel(80, 70), argb(backdrop));
}

TEST_F(stage, a_tree_arriving_during_an_update_is_installed_when_it_ends) {
    auto first = scene();
    auto second = scene();
    element_of(second->children[0].box)->children.clear();
    bool sent = false;
    // The red box's rendered callback runs inside pass 1 of the first tree.
    auto* r = find_element(first.get(), "red");
    std::get<rendered_slot>(r->attributes.callbacks) = [&](const std::string&) {
        if (sent)
            return;
        sent = true;
        EXPECT_TRUE(layout_busy());
        update_layout(*layout, second, unit_scale());
    };
    install(first);
    EXPECT_TRUE(sent);
    EXPECT_FALSE(layout_busy());
    EXPECT_EQ(element_of(layout->root), element_of(box_variant(second)));
    EXPECT_EQ(prim("red"), nullptr);
    EXPECT_EQ(w::headless::screen().pixel(80, 70), argb(backdrop));
}

TEST_F(stage, of_two_trees_arriving_during_an_update_the_newer_is_installed) {
    auto first = scene();
    auto older = scene();
    element_of(older->children[0].box)->children.clear();
    auto newer = scene();
    element_of(newer->children[0].box)->children.pop_back(); // no pop-up
    int sent = 0;
    auto* r = find_element(first.get(), "red");
    std::get<rendered_slot>(r->attributes.callbacks) = [&](const std::string&) {
        if (sent++)
            return;
        update_layout(*layout, older, unit_scale());
        update_layout(*layout, newer, unit_scale());
    };
    install(first);
    EXPECT_FALSE(layout_busy());
    EXPECT_EQ(element_of(layout->root), element_of(box_variant(newer)));
    EXPECT_NE(prim("red"), nullptr);
    EXPECT_EQ(prim("pop"), nullptr);
}

TEST_F(stage, a_failing_update_leaves_the_layout_usable) {
    install(scene());
    auto bad = make_box<color_box>(place(0, 0, 10, 10), red); // the root changes its kind
    EXPECT_THROW(install(bad), std::bad_variant_access);
    EXPECT_FALSE(layout_busy());
    install(scene());
    EXPECT_NE(window_of("$$root"), nullptr);
}

TEST_F(stage, pass_step_failures_are_reported_and_the_walk_goes_on) {
    platform::gdi::fail_next(platform::gdi::operation::create_compatible_bitmap, 8, 1);
    install(scene());
    platform::gdi::clear_failures();
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0].rfind("pui: ", 0), 0u) << fatal[0];
    EXPECT_NE(window_of("pop"), nullptr);
}

TEST_F(stage, invisibility_reaches_the_descendants_unless_the_parent_renders) {
    auto root = scene();
    auto* group = find_element(root.get(), "group");
    group->attributes.visible = false;
    install(root);
    EXPECT_FALSE(box("red")->attributes.visible);
    EXPECT_FALSE(box("pop")->attributes.visible);
    EXPECT_EQ(w::headless::screen().pixel(300, 100), argb(backdrop)); // the pop-up shows nothing

    auto root2 = scene();
    auto* group2 = find_element(root2.get(), "group");
    group2->attributes.visible = false;
    std::get<rendered_slot>(group2->attributes.callbacks) = [](const std::string&) {};
    install(root2);
    EXPECT_TRUE(box("red")->attributes.visible);
}

TEST_F(stage, element_image_is_the_boxes_composed_bitmap) {
    install(scene());
    auto img = element_image(*layout, "group");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), 200u);
    EXPECT_EQ(img->height(), 160u);
    EXPECT_FALSE(element_image(*layout, "pop")); // colour entries hand out none
    EXPECT_FALSE(element_image(*layout, "missing"));
}

TEST_F(stage, box_alpha_on_screen_for_image_and_group_views) {
    auto root =
        make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, image::color{0, 0, 0})),
                             shared_color(), false, false, "Quarlo");
    root->window_x = 50;
    root->window_y = 40;
    // An image view at alpha 0.5: its bitmap already carries the alpha, and
    // the window adds it once more.
    root->add_child("img", make_box<image_box>(place(0, 0, 50, 50, 0.5f),
                                               fixed(picture(50, 50, {255, 255, 255})),
                                               shared_color(), false, false));
    // A group view at alpha 0.5: its children are composed at full strength.
    auto group = make_box<group_box>(place(100, 0, 50, 50, 0.5f), false);
    root->add_child("group", group);
    group->add_child("white",
                     make_box<color_box>(place(0, 0, 50, 50), image::color{255, 255, 255}));
    install(root);
    auto screen = w::headless::screen();
    int image_level = static_cast<int>(screen.pixel(60, 230) & 0xFF);
    int group_level = static_cast<int>(screen.pixel(160, 230) & 0xFF);
    EXPECT_NEAR(image_level, 64, 2);  // about a quarter
    EXPECT_NEAR(group_level, 127, 2); // about a half
}

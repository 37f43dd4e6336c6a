// Which window each box kind gets, and the views' state right after they
// were made.
#include "windowing/boxes/box_views.h"
#include "windowing/boxes/tests/layout_fixture.h"

using namespace layout_test;

namespace {

std::uint32_t style_of(w::hwnd h) {
    return static_cast<std::uint32_t>(w::get_window_long(h, w::gwl_style));
}
std::uint32_t ex_style_of(w::hwnd h) {
    return static_cast<std::uint32_t>(w::get_window_long(h, w::gwl_exstyle));
}

} // namespace

TEST_F(stage, window_styles_by_box_kind) {
    auto root = scene();
    auto win = make_box<window_box>(place(0, 0, 100, 50), "Notes");
    root->add_child("notes", win);
    auto glass = make_box<color_box>(place(0, 0, 10, 10), green);
    glass->attributes.activate = false;
    root->add_child("glass", glass);
    install(root);

    w::hwnd main = window_of("$$root");
    EXPECT_TRUE(ex_style_of(main) & w::ws_ex_layered);
    EXPECT_TRUE(ex_style_of(main) & w::ws_ex_appwindow);
    EXPECT_TRUE(style_of(main) & w::ws_minimizebox); // no parent: a minimise box
    EXPECT_EQ(w::get_window_text(main), "Quarlo");

    w::hwnd notes = window_of("notes");
    EXPECT_FALSE(ex_style_of(notes) & w::ws_ex_layered);
    EXPECT_TRUE(style_of(notes) & w::ws_child); // a framed window made with a parent is its child
    EXPECT_EQ(w::get_parent(notes), main);
    EXPECT_EQ(w::get_window_text(notes), "Notes");
    EXPECT_EQ(layer_window_handle, reinterpret_cast<platform::gdi::window_ref>(notes));

    w::hwnd g = window_of("group");
    EXPECT_TRUE(style_of(g) & w::ws_popup);
    EXPECT_FALSE(style_of(g) &
                 w::ws_child); // a layered view is a top-level window owned by its parent
    EXPECT_FALSE(ex_style_of(g) & w::ws_ex_transparent);
    EXPECT_TRUE(ex_style_of(window_of("glass")) & w::ws_ex_transparent);

    // Destroying the window view clears the handle.
    install(scene());
    EXPECT_FALSE(w::is_window(notes));
    EXPECT_EQ(layer_window_handle, 0u);
}

TEST_F(stage, a_fresh_view_is_shown_empty_with_its_hidden_flag_set) {
    auto root = scene();
    layout->root = root;
    layout->scale = unit_scale();
    layout->index["$$root"] = root;
    color_view v(layout.get(), "$$root");
    EXPECT_TRUE(w::is_window_visible(v.view.native_window()));
    EXPECT_TRUE(v.view.strategy<0>().hidden);
    EXPECT_FALSE(v.composed);
    EXPECT_EQ(layer_window_handle, 0u); // only views made with a parent set it
}

TEST_F(stage, boxes_inside_groups_are_plain_unless_forced_and_nested_groups_get_windows) {
    auto root = scene();
    auto* group = find_element(root.get(), "group");
    // An image box holding a group, both inside the outer group.
    auto holder = make_box<image_box>(place(0, 0, 20, 20), fixed(picture(20, 20, green)),
                                      shared_color(), false, false);
    group->add_child("holder", holder);
    holder->add_child("inner", make_box<group_box>(place(0, 0, 10, 10), false));
    holder->add_child("leaf", make_box<color_box>(place(0, 0, 5, 5), red));
    install(root);
    EXPECT_EQ(window_of("holder"), nullptr);
    EXPECT_EQ(window_of("leaf"), nullptr);  // the outer group is found further up
    EXPECT_NE(window_of("inner"), nullptr); // a group box looks at its direct parent only
    EXPECT_EQ(w::get_parent(window_of("inner")), window_of("group"));
}

TEST_F(stage, a_virtual_group_outside_any_physical_group_leaves_its_children_windows_of_their_own) {
    // Screen pixels: the base layer covers (50, 40)-(350, 240). The virtual
    // group "shelf" directly under it holds a red box and a physical group
    // with a yellow box; the virtual group "slot" inside the green card holds
    // a blue box.
    constexpr image::color blue{20, 60, 220};
    auto root = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    root->window_x = 50;
    root->window_y = 40;
    auto shelf = make_box<group_box>(place(20, 20, 120, 100), true);
    shelf->add_child("red", make_box<color_box>(place(0, 60, 40, 40), red));
    auto panel = make_box<group_box>(place(60, 40, 60, 60), false);
    panel->add_child("yellow", make_box<color_box>(place(0, 30, 30, 30), yellow));
    shelf->add_child("panel", panel);
    root->add_child("shelf", shelf);
    auto card = make_box<color_box>(place(160, 20, 120, 100), green);
    auto slot = make_box<group_box>(place(10, 40, 60, 60), true);
    slot->add_child("blue", make_box<color_box>(place(0, 30, 30, 30), blue));
    card->add_child("slot", slot);
    root->add_child("card", card);
    install(root);
    ASSERT_TRUE(fatal.empty()) << fatal.front();

    // With no physical group above them to be blended into, the boxes are
    // placed as if they were the virtual group's parent's own children.
    for (const char* id : {"red", "panel", "blue"})
        EXPECT_NE(window_of(id), nullptr) << id;
    EXPECT_EQ(window_of("yellow"), nullptr); // painted into the panel
    const auto screen = w::headless::screen();
    EXPECT_EQ(screen.pixel(90, 140), argb(red));
    EXPECT_EQ(screen.pixel(145, 135), argb(yellow));
    EXPECT_EQ(screen.pixel(235, 135), argb(blue));
    EXPECT_EQ(screen.pixel(300, 200), argb(green));
}

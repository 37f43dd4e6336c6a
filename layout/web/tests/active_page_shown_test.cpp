// A live page on the screen only while its box shows: the framed window of
// the active view and the page's own layered window both go off the screen
// when the box, or a group above it, is hidden or left out of the tree, and
// come back with it.
#include "layout/web/tests/web_page_fixture.h"

#include "layout/web/page_window.h"

namespace {

using namespace web_test;

using shown_stage = page_stage;

constexpr image::color page_colour{200, 100, 50};

// The page box (active, with a window of its own) at (10, 10), 100 x 60 (or
// at `left`, `width` wide), in a group "panel" at (20, 20) of the base layer
// (places count from the bottom-left): on the screen from (80, 150) to
// (180, 210).
struct panel_scene {
    ref<base_layer> root;
    ref<group_box> group;
    ref<web_box> page;
};

panel_scene panel_with_page(int left = 10, int width = 100) {
    panel_scene s;
    s.root = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                  shared_color(), false, false, "Quarlo");
    s.root->window_x = 50;
    s.root->window_y = 40;
    s.group = make_box<group_box>(place(20, 20, 200, 160), false);
    s.page = make_box<web_box>(
        place(left, 10, width, 60),
        html_page("<html><body style=\"margin:0;background:#C86432\"></body></html>"), true);
    s.page->attributes.force_window = true;
    s.group->add_child("page", s.page);
    s.root->add_child("panel", s.group);
    return s;
}

TEST_F(shown_stage, a_live_pages_windows_leave_the_screen_while_its_box_does_not_show) {
    const w::point inside{100, 170};
    const auto page_shown = [&] {
        pump();
        return w::headless::screen().pixel(inside.x, inside.y) == argb(page_colour);
    };
    install(panel_with_page().root);
    ASSERT_TRUE(page_shown());

    // How the tree the layout gets next leaves the page out of sight.
    struct hiding {
        const char* what;
        void (*apply)(panel_scene&);
        bool left_out; // the page's view goes with its windows
    };
    const hiding cases[] = {
        {"the page box hidden", [](panel_scene& s) { s.page->attributes.visible = false; }, false},
        {"the group hidden", [](panel_scene& s) { s.group->attributes.visible = false; }, false},
        {"the group hidden, drawn for its rendered report",
         [](panel_scene& s) {
             s.group->attributes.visible = false;
             std::get<rendered_slot>(s.group->attributes.callbacks) = [](const std::string&) {};
         },
         false},
        {"the page box left out (suppressed)", [](panel_scene& s) { s.group->children.clear(); },
         true},
    };
    for (const hiding& c : cases) {
        SCOPED_TRACE(c.what);
        panel_scene hidden = panel_with_page();
        c.apply(hidden);
        install(hidden.root);
        EXPECT_FALSE(page_shown());
        if (c.left_out) {
            EXPECT_EQ(prim("page"), nullptr);
        } else {
            const web_page& h = host();
            ASSERT_TRUE(h.site && h.site->page);
            EXPECT_FALSE(w::is_window_visible(h.site->page->native()));
            EXPECT_FALSE(w::is_window_visible(prim("page")->window()->native_window()));
        }
        install(panel_with_page().root);
        EXPECT_TRUE(page_shown());
    }
}

// The window of the page's view grows or shrinks from its far side and the
// page box, kept to that side, only moves: the page's own window goes with
// it. A box left with no size (the window made smaller than its place)
// takes the page's window off the screen, and a size again brings it back.
TEST_F(shown_stage, a_live_pages_window_follows_its_box_and_goes_while_it_has_no_size) {
    const auto shows_page_at = [&](w::point at) {
        pump();
        return w::headless::screen().pixel(at.x, at.y) == argb(page_colour);
    };
    install(panel_with_page().root);
    ASSERT_TRUE(shows_page_at({100, 170}));

    install(panel_with_page(60).root); // 50 pixels to the right
    EXPECT_TRUE(shows_page_at({150, 170}));
    EXPECT_FALSE(shows_page_at({85, 170}));

    install(panel_with_page(60, 0).root);
    const web_page& h = host();
    ASSERT_TRUE(h.site && h.site->page);
    EXPECT_FALSE(w::is_window_visible(h.site->page->native()));

    install(panel_with_page(60).root);
    EXPECT_TRUE(shows_page_at({150, 170}));
}

} // namespace

// The book cover frame: the model's thickness, the cover-ready report, the
// fade, the options, the drags, and a registry without the model.
#include "cover3d/frames/tests/cover_stage.h"

#include "layout/bcf/node_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

using cover_test::stage;
namespace fs = std::filesystem;
using vqm::frame::book_cover;

TEST(book_cover_scene, page_num_grows_with_the_page_count_and_stays_below_800) {
    const std::pair<std::int32_t, std::string> cases[] = {
        {-5, "100"},  {0, "100"},    {100, "100"},   {150, "135"},    {200, "167"},
        {500, "307"}, {1000, "440"}, {10000, "738"}, {1000000, "799"}};
    for (const auto& [pages, text] : cases)
        EXPECT_EQ(vqm::frame::page_num_text(pages), text) << pages;
}

using cover_frame = stage;

TEST_F(cover_frame, describes_the_scene_once_the_front_is_settled_and_reports_ready_once) {
    const auto f = make(book_cover::option_wheel_zoom | book_cover::option_fade_in);
    EXPECT_TRUE(status_shown(*f));
    EXPECT_EQ(f->view()->scene_element->tag.state, bat::node_state::preparing);
    const auto pages = page_boxes(*f);
    ASSERT_EQ(pages.size(), 1u); // the front's page, shown hidden
    drawn(pages[0]);
    f->on_cover_snapshot(true, picture(500, 835));
    drain();
    grap::scene& s = *f->view()->get_scene();
    EXPECT_EQ(s.name, "book_cover");
    EXPECT_EQ(param(*f, "page_num"), "135");
    EXPECT_EQ(param(*f, "background"), "100 100 100 0.0");
    EXPECT_EQ(s.objects["model"].name, "obj");
    for (const char* key : {"tex_front", "tex_side", "tex_back", "tex_binding"})
        EXPECT_TRUE(fs::exists(s.textures[key].source)) << key;
    EXPECT_EQ(s.textures["tex_face_cover"].source, bat::bc::get_attribute_or(pages[0], "id", ""));
    EXPECT_EQ(f->view()->scene_element->tag.state, bat::node_state::ready);

    const auto scene = bat::bc::find_box(f->element, "scene");
    drawn(scene);
    drawn(scene);
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(status_shown(*f));
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(f->element, "menu_button")));
}

TEST_F(cover_frame, the_fade_ends_exactly_at_the_layout_alpha) {
    const auto definition = bat::bc::find_box(layout, "_book_cover_view");
    const auto alpha =
        bat::bc::find_box(definition, "scene")->find_child(bat::bc::bcf_name("alpha"));
    vqm::frame::set_node_text(alpha, "0.7");
    const auto f = make(5);
    const auto scene_alpha =
        bat::bc::find_box(f->element, "scene")->find_child(bat::bc::bcf_name("alpha"));
    EXPECT_EQ(scene_alpha->text(), "0");
    drawn(bat::bc::find_box(f->element, "scene"));
    std::vector<float> written;
    for (int step = 0; step < 100; ++step) {
        advance(5);
        const float now = vqm::frame::string_to_float(scene_alpha->text());
        if (written.empty() || written.back() != now)
            written.push_back(now);
    }
    // 90 steps of a ninetieth, and one more where their sum in floats falls
    // short of the end.
    EXPECT_GE(written.size(), 90u);
    EXPECT_LE(written.size(), 91u);
    EXPECT_LT(written.front(), 0.01f);
    EXPECT_EQ(scene_alpha->text(), "0.7");
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
}

TEST_F(cover_frame, options_choose_the_fade_the_wheel_and_the_right_button) {
    struct option_case {
        std::int32_t options;
        bool fades;
        bool zooms;
    };
    for (const option_case c :
         {option_case{5, true, true}, option_case{1, false, true}, option_case{4, true, false}}) {
        SCOPED_TRACE(c.options);
        covers.clear();
        const auto f = make(c.options);
        const auto alpha =
            bat::bc::find_box(f->element, "scene")->find_child(bat::bc::bcf_name("alpha"));
        EXPECT_EQ(alpha->text(), c.fades ? "0" : "1");
        pui::mouse_event wheel;
        wheel.action = pui::mouse_event::act_wheel;
        wheel.wheel = 2;
        f->on_mouse(wheel);
        EXPECT_EQ(param(*f, "translation") != "0 0 -4.2", c.zooms);
        pui::mouse_event release;
        release.action = pui::mouse_event::act_up;
        release.button = 2;
        f->on_mouse(release);
        EXPECT_FALSE(f->popup_shown);
        EXPECT_FALSE(f->find_child("popup_move_rotate"));
    }
}

TEST_F(cover_frame, a_right_release_ends_a_left_drag) {
    const auto f = make(5);
    pui::mouse_event e;
    e.world.width = 200.f;
    e.world.height = 300.f;
    e.action = pui::mouse_event::act_down;
    f->on_mouse(e);
    EXPECT_TRUE(f->dragging);
    const std::string before = param(*f, "rotation");
    e.action = pui::mouse_event::act_move;
    for (const float x : {100.f, 140.f}) {
        e.local_x = x;
        e.local_y = 120.f;
        f->on_mouse(e);
    }
    const std::string turned = param(*f, "rotation");
    EXPECT_NE(turned, before);
    e.action = pui::mouse_event::act_up;
    e.button = 2;
    f->on_mouse(e);
    EXPECT_FALSE(f->dragging);
    EXPECT_FALSE(f->view()->rotation.dragging);
    e.action = pui::mouse_event::act_move;
    e.button = 0;
    e.local_x = 20.f;
    f->on_mouse(e);
    EXPECT_EQ(param(*f, "rotation"), turned);
}

// A drag over the book as the user makes it, from the middle of a 200 x 300
// box (the event's y grows upwards): the front follows the pointer by 2.5
// times the trackball's angle, and a pan moves the book the pointer's way
// (a translation's x moves the book right, its y down: the renderer's test
// holds that). Each drag starts from the book face-on at its first place.
TEST_F(cover_frame, drags_turn_and_move_the_book_the_pointers_way) {
    const auto f = make(5);
    const float w = 200.f, h = 300.f;
    auto drag = [&](std::int32_t mode, float dx, float dy) {
        f->drag_mode = mode;
        f->view()->rotation.orientation = grap::identity_matrix;
        f->view()->move.position = {0.f, 0.f, -4.2f};
        pui::mouse_event e;
        e.world.width = w;
        e.world.height = h;
        e.local_x = w / 2;
        e.local_y = h / 2;
        e.action = pui::mouse_event::act_down;
        f->on_mouse(e);
        e.action = pui::mouse_event::act_move;
        for (const float step : {0.f, 0.5f, 1.f}) {
            e.local_x = w / 2 + dx * step;
            e.local_y = h / 2 + dy * step;
            f->on_mouse(e);
        }
        e.action = pui::mouse_event::act_up;
        f->on_mouse(e);
    };
    auto numbers = [&](const std::string& key) {
        std::istringstream in(param(*f, key));
        std::vector<float> values;
        for (float v; in >> v;)
            values.push_back(v);
        return values;
    };
    struct turn_case {
        const char* what;
        float dx, dy;
        float nx, ny, nz; // where the front's normal (0, 0, 1) points after the drag
    };
    // A quarter of the box from the middle is 30 degrees on the trackball,
    // 75 on the book; a twentieth of the width is asin(0.1) there.
    const float q = 0.96592583f, r = 0.25881905f;
    const float small = std::sin(2.5f * std::asin(0.1f)),
                small_z = std::cos(2.5f * std::asin(0.1f));
    const turn_case turns[] = {
        {"right", w / 4, 0.f, q, 0.f, r},
        {"left", -w / 4, 0.f, -q, 0.f, r},
        {"up", 0.f, h / 4, 0.f, q, r},
        {"down", 0.f, -h / 4, 0.f, -q, r},
        {"a little right", w / 20, 0.f, small, 0.f, small_z},
        {"a little up", 0.f, h / 20, 0.f, small, small_z},
    };
    for (const turn_case& c : turns) {
        SCOPED_TRACE(c.what);
        drag(book_cover::drag_rotate, c.dx, c.dy);
        const std::vector<float> m = numbers("rotation");
        ASSERT_EQ(m.size(), 16u);
        // Column-major: the third column is where the z axis goes.
        EXPECT_NEAR(m[8], c.nx, 1e-4f);
        EXPECT_NEAR(m[9], c.ny, 1e-4f);
        EXPECT_NEAR(m[10], c.nz, 1e-4f);
        EXPECT_EQ(f->view()->rotation.orientation, f->view()->rotation.pending);
    }
    struct pan_case {
        const char* what;
        float dx, dy;
        float tx, ty;
    };
    // A twentieth of the box is asin(0.1) on the trackball, two thirds of
    // it in the pan.
    const float pan = std::asin(0.1f) / 1.5f;
    const pan_case pans[] = {
        {"right", w / 20, 0.f, pan, 0.f},
        {"left", -w / 20, 0.f, -pan, 0.f},
        {"up", 0.f, h / 20, 0.f, -pan},
        {"down", 0.f, -h / 20, 0.f, pan},
    };
    for (const pan_case& c : pans) {
        SCOPED_TRACE(std::string("pan ") + c.what);
        drag(book_cover::drag_move, c.dx, c.dy);
        const std::vector<float> t = numbers("translation");
        ASSERT_EQ(t.size(), 3u);
        EXPECT_NEAR(t[0], c.tx, 1e-4f);
        EXPECT_NEAR(t[1], c.ty, 1e-4f);
        EXPECT_FLOAT_EQ(t[2], -4.2f);
    }
}

// The press is the drag's start: one 40 px step of the pointer after it,
// the button held, already turns (or moves) the book and redraws it.
TEST_F(cover_frame, the_first_move_after_the_press_turns_the_book) {
    for (const std::int32_t mode : {book_cover::drag_rotate, book_cover::drag_move}) {
        SCOPED_TRACE(mode);
        const auto f = make(5);
        f->drag_mode = mode;
        const char* key = mode == book_cover::drag_rotate ? "rotation" : "translation";
        pui::mouse_event e;
        e.world.width = 200.f;
        e.world.height = 300.f;
        e.local_x = 100.f;
        e.local_y = 150.f;
        e.action = pui::mouse_event::act_down;
        f->on_mouse(e);
        const std::string before = param(*f, key);
        e.action = pui::mouse_event::act_move;
        e.local_x += 40.f;
        f->on_mouse(e);
        EXPECT_NE(param(*f, key), before);
    }
}

TEST_F(cover_frame, a_box_of_no_size_starts_no_drag) {
    const auto f = make(5);
    pui::mouse_event e;
    e.action = pui::mouse_event::act_down;
    e.world.width = 200.f;
    f->on_mouse(e);
    EXPECT_FALSE(f->dragging);
}

TEST_F(cover_frame, without_the_model_in_the_registry_no_scene_is_described_and_the_status_stays) {
    auto& registry = dynamic_cast<vqm::cover_resources&>(*controller->resources);
    registry.resources.erase("model/cover/default/obj");
    const auto f = make(5);
    f->build_scene();
    EXPECT_NE(log().find("get_resources undefined cover style: default"), std::string::npos);
    EXPECT_EQ(f->view()->get_scene()->name, "");
    EXPECT_EQ(f->view()->scene_element->tag.state, bat::node_state::preparing);
    EXPECT_TRUE(status_shown(*f));
}

} // namespace

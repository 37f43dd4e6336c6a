// The 3D book on the headless screen: moby-dick's cover over the reading
// frame, rendered off-screen with the program's own registrations, once
// it has faded in. What a picture shows and a unit test cannot: the model
// turned and placed, its front dressed with the book's own picture; and a
// click on the cover menu through the screen's own mouse routing.
#include "cover3d/cover_resources.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_popup.h"
#include "platform/win/headless/headless_desktop.h"
#include "windowing/boxes/box_tree.h"

#include "cover3d/register_cover3d.h"
#include "layout/tests/expect_screen.h"
#include "platform/gl/gl_context.h"
#include "reading/frames/book_cover.h"
#include "reading/tests/reading_stage.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;

struct cover_screen : reading_test::stage {
    void SetUp() override {
        reading_test::stage::SetUp();
        context = std::make_unique<platform::gl::context>();
        vqm::register_cover3d();
        controller->resources = std::make_unique<vqm::cover_resources>(
            "en-us", fs::path(test_paths::binary_dir()) / "res", controller->own_queue, false,
            "http://127.0.0.1:1/", nullptr);
        controller->user_config = std::make_shared<vqm::user_config>();
        live = true;
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(root, layout, record);
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        vqm::frame::book_cover_registry::set({});
        reading_test::stage::TearDown();
        context.reset(); // the scenes' GL objects went with the layout
    }

    test_fixtures::scoped_env no_display{"DISPLAY", nullptr};
    std::unique_ptr<platform::gl::context> context;
};

TEST_F(cover_screen, moby_dicks_cover_fades_in_over_the_reading_frame) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return f->position && f->find_child("book_page"); }));
    settle();
    f->on_show_cover();
    auto* cover = f->find_child<vqm::frame::book_cover>("book_cover");
    ASSERT_TRUE(cover);
    // Once drawn, the book fades in on the queue clock; the screen is
    // composed again once the fade is over.
    ASSERT_TRUE(run_until([&] { return cover->scene_ready; }));
    live = false;
    for (int step = 0; step < 100; ++step)
        advance(5);
    EXPECT_EQ(cover->current_alpha, cover->target_alpha);
    live = true;
    show();
    settle();
    screen_test::expect_screen(platform::win::headless::screen(),
                               fs::path(test_paths::source_dir()) / "cover3d" / "screen" / "tests" /
                                   "fixtures",
                               "moby_dick_cover.png", screen_test::match::text);
}

// A click on the cover menu's front button, as the user's: the menu stays
// open and shows the commands. The model's mouse area lies beneath the
// menu; a press it took would count as one outside the menu and close it.
TEST_F(cover_screen, a_click_on_the_cover_menus_front_button_opens_its_commands) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return f->position && f->find_child("book_page"); }));
    settle();
    f->on_show_cover();
    auto* cover = f->find_child<vqm::frame::book_cover>("book_cover");
    ASSERT_TRUE(cover);
    ASSERT_TRUE(run_until([&] { return cover->scene_ready; }));
    cover->on_menu();
    settle();
    auto* menu = cover->find_child<vqm::frame::cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    const auto box = bat::bc::find_box(menu->find_child<vqm::frame::active>("main")->element,
                                       "change_front_cover_button");
    ASSERT_TRUE(box);
    const pui::element* root = pui::element_of(record.root_box);
    const pui::element* e = pui::find_element(root, box->tag.id);
    ASSERT_TRUE(e);
    const pui::world_params w = pui::get_world_params(record.root_box, e);
    const platform::win::point at{static_cast<int>(w.x + w.width / 2),
                                  screen_height - static_cast<int>(w.y + w.height / 2)};
    platform::win::headless::mouse_move({at.x - 30, at.y});
    settle();
    platform::win::headless::mouse_move(at);
    settle();
    platform::win::headless::click(at);
    settle();
    ASSERT_EQ(cover->find_child("cover_popup"), menu);
    EXPECT_FALSE(menu->main_shown);
    EXPECT_EQ(menu->current_type, 0);
}

} // namespace

// The 3D book on the headless screen: moby-dick's cover over the reading
// frame, rendered off-screen with the program's own registrations, once
// it has faded in. What a picture shows and a unit test cannot: the model
// turned and placed, its front dressed with the book's own picture.
#include "cover3d/cover_resources.h"
#include "cover3d/frames/book_cover_frame.h"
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

} // namespace

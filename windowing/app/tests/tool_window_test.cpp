// The tool window as the UI thread sees it: private messages through the
// real window procedure, on the headless desktop.
#include "windowing/app/tool_window.h"

#include "platform/gl/gl_context.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "tests/fixtures/gl_driver_mapped.h"
#include "windowing/app/tests/test_support.h"
#include "windowing/notus/winobj.h"
#include "windowing/scene/mapper.h"
#include "windowing/scene/scene_loader.h"
#include "windowing/uiproxy/uiproxy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace w = platform::win;

namespace {

struct tool_window_test : ::testing::Test {
    app_test::scoped_env no_fault{"QUARLO_GL_FAULT", nullptr};
    void SetUp() override {
        w::headless::activate();
        w::headless::clear_message_boxes();
        fatal_message_shown = false;
    }
    void TearDown() override {
        fatal_message_shown = false;
        w::headless::activate();
    }
};

TEST_F(tool_window_test, is_a_hidden_popup_with_a_surface_and_opens_the_queue) {
    bool ran = false;
    post_ui_call(false, [&] { ran = true; }); // no tool window yet: dropped
    const bool driver_before = test_fixtures::gl_driver_mapped();
    {
        tool_window tool;
        EXPECT_TRUE(tool.surface_ready());
        // The start-up check made its context in another process: no
        // surface is kept and the driver is not loaded here; a 3D scene
        // makes the surface when it first needs it.
        EXPECT_FALSE(tool.view().strategy<0>().surface);
        EXPECT_EQ(test_fixtures::gl_driver_mapped(), driver_before);
        grap::surface* scene = tool.scene_surface();
        EXPECT_NE(scene, nullptr);
        EXPECT_TRUE(test_fixtures::gl_driver_mapped());
        EXPECT_EQ(tool.scene_surface(), scene);
        EXPECT_EQ(tool_view.load(), &tool.view());
        const w::hwnd window = tool.view().native_window();
        EXPECT_FALSE(w::is_window_visible(window));
        EXPECT_EQ(static_cast<std::uint32_t>(w::get_window_long(window, w::gwl_style)) &
                      w::ws_popup,
                  w::ws_popup);
        EXPECT_TRUE(w::headless::message_boxes().empty());
    }
    EXPECT_EQ(tool_view.load(), nullptr);
    post_ui_call(false, [&] { ran = true; }); // torn down: dropped
    EXPECT_FALSE(ran);
}

// The program draws its 3D scenes in the tool window's context: the UI
// proxy's first scene makes the scene surface, current on the UI thread
// when the renderer is made.
TEST_F(tool_window_test, the_first_scene_makes_the_scene_surface_current_for_the_renderer) {
    struct no_loader : grap::scene_loader {
        void load(const std::shared_ptr<grap::scene>&) override {}
    };
    struct no_mapper : grap::mapper {
        void map(grap::scene_loader&, const completion&) override {}
    };
    std::string version = "never made";
    grap::scene_loader_registry::set([](const std::shared_ptr<grap::scene>&) {
        return std::unique_ptr<grap::scene_loader>(new no_loader);
    });
    grap::mapper_registry::set([&version](unsigned, unsigned) -> std::shared_ptr<grap::mapper> {
        version = platform::gl::current_version_string();
        return std::make_shared<no_mapper>();
    });
    {
        tool_window tool;
        bat::uiproxy proxy;
        static_cast<void>(proxy.render_scene("book", grap::scene(), 8, 8));
        EXPECT_TRUE(tool.view().strategy<0>().surface);
        EXPECT_NE(version, "never made");
        EXPECT_FALSE(version.empty()); // a context was current
    }
    grap::scene_loader_registry::set({});
    grap::mapper_registry::set({});
}

// The start-up check passed, but the scene surface cannot be made later
// (here: the driver offers no framebuffer objects by then): the scene gets
// no picture, nothing of the renderer is made in a context that is not
// there, and the surface is not tried again at the next render.
TEST_F(tool_window_test, a_scene_surface_that_fails_renders_nothing_and_is_not_tried_again) {
    struct no_loader : grap::scene_loader {
        void load(const std::shared_ptr<grap::scene>&) override {}
    };
    struct no_mapper : grap::mapper {
        void map(grap::scene_loader&, const completion&) override {}
    };
    int mappers = 0;
    grap::scene_loader_registry::set([](const std::shared_ptr<grap::scene>&) {
        return std::unique_ptr<grap::scene_loader>(new no_loader);
    });
    grap::mapper_registry::set([&mappers](unsigned, unsigned) -> std::shared_ptr<grap::mapper> {
        ++mappers;
        return std::make_shared<no_mapper>();
    });
    {
        tool_window tool;
        ASSERT_TRUE(tool.surface_ready());
        bat::uiproxy proxy;
        {
            app_test::scoped_env fault("QUARLO_GL_FAULT", "no_fbo");
            EXPECT_EQ(proxy.render_scene("book", grap::scene(), 8, 8), nullptr);
        }
        EXPECT_TRUE(tool.view().strategy<0>().surface_failed);
        // The driver would do now; the surface is not asked for again.
        EXPECT_EQ(proxy.render_scene("book", grap::scene(), 8, 8), nullptr);
        EXPECT_EQ(proxy.render_scene("book", grap::scene(), 9, 9), nullptr);
        EXPECT_FALSE(tool.view().strategy<0>().surface);
        EXPECT_EQ(tool.scene_surface(), nullptr);
        EXPECT_EQ(mappers, 0);
        EXPECT_TRUE(proxy.scenes.empty());
    }
    grap::scene_loader_registry::set({});
    grap::mapper_registry::set({});
}

TEST_F(tool_window_test, of_1100_posts_while_busy_the_first_1024_run_in_order) {
    tool_window tool;
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 1100; ++i)
            post_ui_call(false, [&ran, i] { ran.push_back(i); });
    });
    worker.join();
    w::post_quit_message(0); // seen once the 1100 messages are handled
    notus::impl::message_loop();
    ASSERT_EQ(ran.size(), 1024u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST_F(tool_window_test, waited_calls_from_workers_return_also_when_they_throw) {
    tool_window tool;
    int runs = 0;
    std::thread worker([&] {
        post_ui_call(true, [&] { ++runs; });
        post_ui_call(true, [] { throw std::runtime_error("lost connection"); });
        post_ui_call(true, [&] { ++runs; });
        post_ui_call(false, [] { w::post_quit_message(0); });
    });
    notus::impl::message_loop();
    worker.join();
    EXPECT_EQ(runs, 2);
}

TEST_F(tool_window_test, opengl_failure_is_shown_once_and_stops_queued_calls) {
    app_test::scoped_env fault("QUARLO_GL_FAULT", "no_fbo");
    tool_window tool;
    EXPECT_FALSE(tool.surface_ready());
    EXPECT_EQ(tool.scene_surface(), nullptr);
    ASSERT_EQ(w::headless::message_boxes().size(), 1u);
    const auto box = w::headless::message_boxes()[0];
    EXPECT_EQ(box.caption, "quarlo");
    EXPECT_EQ(box.text,
              "OpenGL support for FBO is required, try updating you graphic card drivers.");
    EXPECT_EQ(box.flags, w::mb_ok | w::mb_taskmodal);
    EXPECT_EQ(box.owner, nullptr);
    bool ran = false;
    post_ui_call(false, [&] { ran = true; });
    notus::impl::message_loop(); // ends on the quit message the box posted
    EXPECT_FALSE(ran);
    show_message("Quarlo", "a second failure");
    EXPECT_EQ(w::headless::message_boxes().size(), 1u);
}

} // namespace

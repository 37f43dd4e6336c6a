// The skin frame on the tests' skin: resolved on the resolver's own thread
// while the test thread plays the controller's thread and the UI thread.
#include "shell/frames/tests/skin_stage.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using shell_test::skin_stage;

TEST_F(skin_stage, TheResolvedLayoutIsShownWithItsStyleSheet) {
    open();
    EXPECT_EQ(skin->resolver->name, "startup_screen/resolver");
    ASSERT_TRUE(serve_until([this] { return skin->shown > 0; }));
    settle();
    EXPECT_EQ(skin->shown, 1);
    EXPECT_FALSE(skin->resolver);
    EXPECT_EQ(proxy.style_sheet,
              test_fixtures::read_file(shell_test::skin_folder() / "common.css"));
    EXPECT_TRUE(installed("/hover"));
    EXPECT_TRUE(installed("/logo"));

    // A completion with no resolver running is stale.
    skin->on_resolved(skin->resolutions, [this] { ++skin->shown; });
    settle();
    EXPECT_EQ(skin->shown, 1);
}

TEST_F(skin_stage, TheCompletionOfAResolverLetGoIsStale) {
    cache->held = "common.css";
    open();
    ASSERT_TRUE(serve_until([this] { return cache->holding(); }));
    {
        std::lock_guard<std::mutex> lock(cache->mutex);
        cache->held.clear();
    }
    // A second resolution replaces the first, which still reports its end.
    int second = 0;
    skin->resolve([&] { ++second; }, nullptr, layout_item(),
                  [this](const bat::update_info& info) { skin->update(info); }, load_layout(),
                  cache);
    ASSERT_TRUE(serve_until([&] { return second > 0; }));
    settle();
    EXPECT_EQ(skin->shown, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(skin->resolver);
}

TEST_F(skin_stage, AFrameGoneWhileItsLayoutResolvesRunsNoContinuation) {
    cache->held = "common.css";
    int ran = 0;
    skin = std::make_shared<shell_test::test_skin>(*owner_queue, proxy);
    skin->controller = std::make_shared<shell_test::test_controller>(skin->queue, nullptr, "");
    skin->resolve([&] { ++ran; }, [&] { ++ran; }, layout_item(), nullptr, load_layout(), cache);
    ASSERT_TRUE(serve_until([this] { return cache->holding(); }));
    skin.reset();
    settle();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(test_fixtures::queue_tree_idle(*owner_queue), true);
    EXPECT_TRUE(owner_queue->children.empty() || !owner_queue->children.front()->active);
}

} // namespace

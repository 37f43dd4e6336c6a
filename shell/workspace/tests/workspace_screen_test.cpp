// The program's main window with the default skin, on the headless
// desktop: the skin resolved from its archive, composed by the chrome
// controller and shown through the UI proxy; then dragged by its title bar.
#include "shell/workspace/workspace.h"

#include "core/text/string_table.h"
#include "layout/bcf/layout_file.h"
#include "layout/tests/expect_screen.h"
#include "layout/tests/skin_fixture.h"
#include "layout/web/web_page.h"
#include "shell/controller/central.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

struct workspace_screen : uiproxy_test::stage {
    void SetUp() override {
        stage::SetUp();
        w::headless::activate({640, 503, 0xFF000000}); // 480 pixels of full screen
        clock.install();
        pui::install_web_page_host();
        skin_fixture::zip_folder(fs::path(test_paths::source_dir()) / "resources/skins/default",
                                 archive);
        init_logging((dir / "log.txt").string());
        std::ifstream strings(fs::path(test_paths::source_dir()) / "resources/res/strings.rsd");
        ASSERT_TRUE(vqm::string_table::load(strings));
        controller =
            std::make_unique<vqm::central>([this] { ++closes; }, nullptr, *owner_queue, proxy);
        controller->user_config = std::make_shared<vqm::user_config>();
        frame = std::make_unique<vqm::frame::workspace>(*controller, proxy);
    }
    void TearDown() override {
        frame.reset();
        controller.reset();
        stage::TearDown();
        vqm::string_table::clear();
        shutdown_logging();
        fs::remove_all(dir);
    }

    void open() {
        // Without a data manager the title bar would show "connecting..."
        // once its page has loaded, which happens on the page host's thread
        // at no fixed time; the chrome is compared without a status text.
        frame->status_text.clear();
        const fs::path copy = dir / "layout" / "layout.bcf";
        ASSERT_TRUE(skin_fixture::extract_entry(archive.string(), "layout.bcf", copy));
        frame->set_bcf([this] { ++closes; }, copy.parent_path().string(),
                       bat::item_path("", archive.string(), 0, 1),
                       bat::bc::load_bcf_file(copy.string()), cache);
        ASSERT_TRUE(
            serve_until([this] { return !frame->resolver && installed("/main_window/body"); }));
        settle();
    }
    // A drag with the left button from `from` to `to` in a few moves.
    void drag(w::point from, w::point to) {
        w::headless::mouse_move(from);
        pump();
        settle();
        w::headless::mouse_down(from);
        pump();
        settle();
        for (int i = 1; i <= 4; ++i) {
            w::headless::mouse_move(
                {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
            pump();
            settle();
        }
        w::headless::mouse_up(to);
        pump();
        settle();
    }
    // The window's rectangle, as the configuration keeps it and as the
    // screen shows it: drawn inside, the black desktop around it.
    void expect_view(int left, int top, int width, int height) {
        const auto& config = *controller->user_config;
        EXPECT_EQ(config.left, left);
        EXPECT_EQ(config.top, top);
        EXPECT_EQ(config.width, width);
        EXPECT_EQ(config.height, height);
        const auto screen = w::headless::screen();
        auto drawn = [&](int x, int y) { return screen.pixel(x, y) != 0xFF000000u; };
        const int mid_x = left + width / 2, mid_y = top + height / 2;
        EXPECT_TRUE(drawn(left, mid_y) && drawn(left + width - 1, mid_y));
        EXPECT_TRUE(drawn(mid_x, top) && drawn(mid_x, top + height - 1));
        // Pages and pictures placed in pixels may round a pixel over.
        EXPECT_FALSE(drawn(left - 2, mid_y) || drawn(left + width + 1, mid_y));
        EXPECT_FALSE(drawn(mid_x, top - 2) || drawn(mid_x, top + height + 1));
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_workspace_");
    fs::path archive = dir / "default.zip";
    std::shared_ptr<skin_fixture::zip_cache> cache =
        std::make_shared<skin_fixture::zip_cache>(dir / "cache");
    std::unique_ptr<vqm::central> controller;
    std::unique_ptr<vqm::frame::workspace> frame;
    int closes = 0;
};

TEST_F(workspace_screen, TheMainWindowDraggedByItsTitleBar) {
    open();
    // 2.5 % in from the corner, 95 % of the 640 x 480 full-screen area.
    expect_view(16, 12, 607, 455);
    screen_test::expect_screen(w::headless::screen(),
                               fs::path(test_paths::source_dir()) / "shell/tests/fixtures",
                               "workspace_chrome.png");

    // The title bar, right of its text, 10 pixels left and 8 up.
    drag({16 + 520, 12 + 15}, {6 + 520, 4 + 15});
    expect_view(6, 4, 607, 455);
    EXPECT_EQ(closes, 0);
}

TEST_F(workspace_screen, TheWindowsCloseEndsTheProgram) {
    open();
    const w::hwnd window = w::window_from_point({300, 200});
    w::send_message(window, w::wm_syscommand, w::sc_close, 0);
    settle();
    EXPECT_EQ(closes, 1);
}

// A main button pressed where its label shows the button's look through
// (clear of the text) and let go off the button: the press reaches the look's
// window, which must stay under the label's, so the label is still there when
// the button is up again.
TEST_F(workspace_screen, AMainButtonKeepsItsLabelAfterAPress) {
    open();
    // The "Library" button's rectangle, and a spot in it left of its text.
    const w::rect button{28, 48, 140, 74};
    const w::point clear_of_text{40, 52};
    auto text_pixels = [&] {
        const auto screen = w::headless::screen();
        int dark = 0;
        for (int y = button.top; y < button.bottom; ++y)
            for (int x = button.left; x < button.right; ++x)
                dark += (screen.pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
        return dark;
    };
    const int before = text_pixels();
    ASSERT_GT(before, 50);

    drag(clear_of_text, {300, 300});
    EXPECT_EQ(w::headless::screen().pixel(button.left + 4, button.top + 2), 0xFFE4DBC6u); // up
    EXPECT_EQ(text_pixels(), before);
}

} // namespace

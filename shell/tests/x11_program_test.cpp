// The built program on a real (virtual) X server, as a new user starts it:
// an empty data folder, the site and the back-end host at a closed port.
// The test waits until the main window with its five buttons matches the
// expected screen, saves it under QUARLO_SCREENSHOT_DIR, and closes the
// program with an XTest click on the title bar's close button. Runs only
// when the x11 back end is asked for; the build registers it on
// a virtual X server.
#include "layout/tests/expect_screen.h"
#include "platform/win/window_api.h"
#include "platform/win/x11/x11_desktop.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

// The largest difference of one channel between the screen and the picture
// (their sizes must agree), text edges allowed a little.
int worst_difference(const w::headless::image& screen, const platform::image::bitmap& expected) {
    if (expected.width != screen.width || expected.height != screen.height)
        return 256;
    int worst = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const std::uint8_t* a = expected.pixel(x, y);
            const std::uint8_t* b =
                &screen.bgra[(static_cast<std::size_t>(y) * screen.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(a[c] - b[c]));
        }
    return worst;
}

// Screenshots of the root window a tenth of a second apart until `ready`
// holds for one or `limit` is over; the last one.
w::headless::image screen_when(const std::function<bool(const w::headless::image&)>& ready,
                               std::chrono::seconds limit) {
    w::headless::image shot;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shot = w::x11::screenshot();
    } while (!ready(shot) && std::chrono::steady_clock::now() < end);
    return shot;
}

fs::path main_window_picture() {
    return fs::path(test_paths::source_dir()) / "shell/tests/fixtures/x11_main_window.png";
}

class x11_smoke : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!w::x11::activate())
            GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        x11_program::stop(pid);
        fs::remove_all(dir);
        if (w::x11::active())
            w::headless::activate();
    }

    void start() {
        pid = x11_program::start(dir);
        ASSERT_GT(pid, 0);
    }
    // The exit code, or -1000 when the program does not end within seconds.
    int wait_exit() { return x11_program::wait_exit(pid, std::chrono::seconds(20)); }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_x11_program_");
    pid_t pid = -1;
};

TEST_F(x11_smoke, the_program_shows_its_main_window_and_closes_from_its_title_bar) {
    start();
    const fs::path golden = main_window_picture();
    const bool update = std::getenv("QUARLO_UPDATE_GOLDEN") != nullptr;
    platform::image::bitmap expected;
    if (!update) {
        ASSERT_EQ(platform::image::load_file(golden.string(), expected),
                  platform::image::status::ok);
    }
    // The main window as the user sees it, its account text and pages in.
    int worst = 256;
    const w::headless::image shot = screen_when(
        [&](const w::headless::image& s) {
            return !update && (worst = worst_difference(s, expected)) <= 24;
        },
        std::chrono::seconds(update ? 8 : 120));
    if (const char* folder = std::getenv("QUARLO_SCREENSHOT_DIR"))
        w::headless::save_png(shot, (fs::path(folder) / "x11_main_window.png").string());
    if (update)
        ASSERT_TRUE(w::headless::save_png(shot, golden.string()));
    else
        EXPECT_LE(worst, 24);

    // The window sits 2.5 % in from the full-screen area's corner and takes
    // 95 % of it; its close button 20 pixels in from its right edge.
    const int cx = w::get_system_metrics(w::sm_cxfullscreen);
    const int cy = w::get_system_metrics(w::sm_cyfullscreen);
    const int left = static_cast<int>(cx * 0.025f);
    const int top = static_cast<int>(cy * 0.025f);
    const int width = static_cast<int>(static_cast<double>(cx) * static_cast<double>(0.95f));
    const w::point close{left + width - 20, top + 18};
    w::x11::fake_motion(close);
    w::x11::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    w::x11::fake_button(0, true);
    w::x11::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w::x11::fake_button(0, false);
    w::x11::sync();
    EXPECT_EQ(wait_exit(), 0);
}

using x11_program::text_of;
using x11_program::window_of;

// A drag of the size grip at the window's bottom-right corner as a user
// makes it: outward and inward, in quick steps and in slow ones, released
// where the pointer ends, inside the window or outside it. While the button
// is held the window takes the size the pointer gives it; after the release
// the pointer moves over the window and it stays as it is. The picture the
// program draws fills the X window (with and without a compositing
// manager).
TEST_F(x11_smoke, the_size_grip_resizes_the_window_while_it_is_dragged) {
    // The pointer off the window, as in the picture.
    w::x11::fake_motion({2, 2});
    start();
    // The window with its whole picture, as the test above expects it: the
    // skin is laid out and its size grip takes presses.
    platform::image::bitmap expected;
    ASSERT_EQ(platform::image::load_file(main_window_picture().string(), expected),
              platform::image::status::ok);
    const w::headless::image drawn = screen_when(
        [&](const w::headless::image& s) { return worst_difference(s, expected) <= 24; },
        std::chrono::seconds(120));
    ASSERT_LE(worst_difference(drawn, expected), 24) << "the main window never showed";
    w::rect r = window_of(pid);
    ASSERT_GT(r.width(), 0) << "the main window has no X window";
    const w::rect start_rect = r;
    // Drags the grip by `steps` moves of (dx, dy), `pause_ms` apart, then
    // checks the size while the button is still held and releases it there.
    const auto drag = [&](int steps, int dx, int dy, int pause_ms, const w::rect& expected) {
        SCOPED_TRACE("steps of " + std::to_string(dx) + "," + std::to_string(dy) + " every " +
                     std::to_string(pause_ms) + " ms from " + text_of(r));
        w::point at{r.right - 6, r.bottom - 6};
        w::x11::fake_motion({at.x - 30, at.y - 30});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        w::x11::fake_motion(at);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        w::x11::fake_button(0, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < steps; ++i) {
            at.x += dx;
            at.y += dy;
            w::x11::fake_motion(at);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        }
        const w::rect held = window_of(pid, &expected);
        EXPECT_EQ(text_of(held), text_of(expected)) << "while the button is held";
        w::x11::fake_button(0, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The pointer goes over the window and away: nothing follows it.
        w::x11::fake_motion({expected.left + 40, expected.top + 40});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        w::x11::fake_motion({expected.left + expected.width() / 2, expected.top + 30});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r = window_of(pid);
        EXPECT_EQ(text_of(r), text_of(expected)) << "after the release";
        // The picture fills the X window, once it is drawn in the new size:
        // its grip shows at the corner, and nothing past it.
        const auto root = [](const w::headless::image& s) {
            return s.pixel(s.width - 2, s.height - 2);
        };
        const auto corner_shown = [&](const w::headless::image& s) {
            return r.right < s.width - 4 && r.bottom < s.height - 4;
        };
        const auto fills = [&](const w::headless::image& s) {
            return !corner_shown(s) || (s.pixel(r.right - 3, r.bottom - 3) != root(s) &&
                                        s.pixel(r.right + 2, r.bottom + 2) == root(s));
        };
        const w::headless::image shot = screen_when(fills, std::chrono::seconds(20));
        if (corner_shown(shot)) {
            EXPECT_NE(shot.pixel(r.right - 3, r.bottom - 3), root(shot))
                << "no picture at the corner";
            EXPECT_EQ(shot.pixel(r.right + 2, r.bottom + 2), root(shot))
                << "a picture past the corner";
        }
    };
    const auto sized = [&](int width, int height) {
        return w::rect{r.left, r.top, r.left + width, r.top + height};
    };
    // Inward in quick steps, then slowly; outward slowly, then quickly.
    drag(5, -20, -20, 50, sized(r.width() - 100, r.height() - 100));
    drag(3, -10, -10, 300, sized(r.width() - 30, r.height() - 30));
    drag(3, 10, 10, 300, sized(r.width() + 30, r.height() + 30));
    drag(5, 20, 12, 50, sized(r.width() + 100, r.height() + 60));
    // Inward past the smallest size: the window stops at 64 x 64 and the
    // button is released outside it, above and left of the window.
    drag(1, -(r.width() + 40), -(r.height() + 40), 300, sized(64, 64));
    // And out again to where it started.
    drag(4, (start_rect.width() - 64) / 4, (start_rect.height() - 64) / 4, 100,
         sized(64 + (start_rect.width() - 64) / 4 * 4, 64 + (start_rect.height() - 64) / 4 * 4));
}

} // namespace

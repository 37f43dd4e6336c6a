// The built program on a virtual X server, read as a new user reads a book:
// a fresh data folder whose defaults say one page at a time at 80 % (so that
// the page with its controls fits the reading frame), a stand-in `zenity`
// first on PATH that answers the file dialog with moby-dick.epub, xdotool for
// the pointer and the wheel, and screenshots of the root window. The user clicks the main window's
// open-file button, sees page 1, turns the wheel toward the reader, sees page 2, turns the wheel
// back to page 1, turns to page 2 again by the next-page button under the
// page and closes the program with its close button.
// Each screen is waited for until it shows its expected picture (a poll of
// screenshots, bounded generously: on a loaded machine the book may take
// minutes) and compared with it; the screenshots are also saved under
// QUARLO_SCREENSHOT_DIR. Runs only when the x11 back end is asked for; the
// build registers it on a virtual X server with a 1280x800 screen.
#include "core/log/log.h"
#include "data/manager/tests/manager_stage.h"
#include "layout/tests/expect_screen.h"
#include "reading/tests/program_script.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace headless = platform::win::headless;
using x11_program::click;
using x11_program::in_path;
using x11_program::move_to;
using x11_program::pause_ms;
using x11_program::run;
using x11_program::spot;

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

// Where the default skin puts things on a 1280x800 screen without a window
// manager: the main window 2.5 % in from the corner, 95 % of the screen.
constexpr spot open_file_button{453, 67};
constexpr spot beside_open_file_button{423, 107};
constexpr spot close_button{1228, 38};
constexpr spot page_middle{screen_width / 2, screen_height / 2};
// The next-page button at the foot of the single page, and a spot beside it
// on the page.
constexpr spot next_page_button{776, 672};
constexpr spot beside_next_page_button{746, 712};
// The page action button at the foot of the single page, and a spot beside
// it on the page.
constexpr spot page_action_button{727, 672};
constexpr spot beside_page_action_button{697, 712};
// The title line's link that adds the book opened from the disk to the
// library, and the folder chooser's "Select this folder".
constexpr spot add_to_library_link{570, 107};
constexpr spot beside_add_to_library_link{570, 130};
constexpr spot select_this_folder{912, 234};
constexpr spot beside_select_this_folder{900, 260};
// The main window's rectangle on the screen.
constexpr int window_left = 32;
constexpr int window_top = 20;
constexpr int window_right = 1248;
constexpr int window_bottom = 780;
// The row of the five main buttons.
constexpr int buttons_top = 52;
constexpr int buttons_bottom = 84;
constexpr int buttons_right = 632;

std::string book_path() {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" /
                                              "moby-dick.epub");
}

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "reading" / "tests" / "fixtures";
}

// Where the screen shows a block of 6 x 6 pure black pixels inside the main
// window ("x,y"), or "" when it shows none: glyphs are thinner than that.
std::string black_block(const headless::image& s) {
    constexpr int side = 6;
    for (int y = window_top; y + side <= window_bottom && y + side <= s.height; y += side / 2)
        for (int x = window_left; x + side <= window_right && x + side <= s.width; x += side / 2) {
            bool black = true;
            for (int dy = 0; dy < side && black; ++dy)
                for (int dx = 0; dx < side && black; ++dx)
                    black = (s.pixel(x + dx, y + dy) & 0xFFFFFFu) == 0;
            if (black)
                return std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

class reading_x11 : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        if (!in_path("xdotool"))
            GTEST_SKIP() << "xdotool is missing";
        make_zenity();
        store_defaults();
    }
    void TearDown() override {
        stop();
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // The stand-in file dialog: it prints the book's path, as zenity prints
    // the file the user picked.
    void make_zenity() {
        const std::string book = book_path();
        ASSERT_FALSE(book.empty());
        ASSERT_TRUE(x11_program::write_stand_in_dialog(dir / "bin", book));
    }

    // Books without settings of their own are read one page at a time, at
    // 80 %: the defaults under "0" in the anonymous account's book history,
    // written through the user's data manager before the program first
    // starts.
    void store_defaults() {
        test_fixtures::scoped_env data_home("XDG_DATA_HOME", (dir / "data").string());
        test_fixtures::scoped_env key("QUARLO_ANONYMOUS_KEY", nullptr);
        struct local_data : vqm::appdata_manager {
            using appdata_manager::appdata_manager;
            void start_services() override {}
            void restore_session() override {}
            void signin_() override {}
        };
        tb::aqueue central{"central_manager"};
        vqm::appdata_manager::user_mode anonymous;
        anonymous.mode = vqm::appdata_manager::user_mode::anonymous;
        auto data = std::make_unique<local_data>(central, anonymous, false,
                                                 vqm::appdata_manager::callbacks());
        test_fixtures::drain(central);
        const bool stored =
            data->store().write_book_history("0", {{"single_page", "1"}, {"page_size", "80"}});
        data.reset();
        test_fixtures::drain(central);
        // The data manager opened its user's log in this process.
        shutdown_logging();
        ASSERT_TRUE(stored);
    }

    void start() {
        pid = x11_program::start(dir, dir / "bin");
        ASSERT_GT(pid, 0);
    }
    void stop() { x11_program::stop(pid); }
    // The exit code, or -1000 when the program does not end within 30 s.
    int wait_exit() { return x11_program::wait_exit(pid); }

    // The main window with its five buttons: the button row as it is on the
    // expected second page (no button under the pointer there).
    void wait_for_main_buttons() {
        platform::image::bitmap expected;
        const bool have =
            platform::image::load_file((fixtures() / "moby_dick_x11_page2.png").string(),
                                       expected) == platform::image::status::ok;
        bool ready = false;
        screens.wait_for([&](const headless::image& s) {
            if (!have || s.width != expected.width || s.height != expected.height)
                return ready = s.width > 0;
            for (int y = buttons_top; y < buttons_bottom; ++y)
                for (int x = 0; x < buttons_right; ++x) {
                    const std::uint8_t* a = expected.pixel(x, y);
                    const std::uint8_t* b =
                        &s.bgra[(static_cast<std::size_t>(y) * s.width + x) * 4];
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(a[c] - b[c]) > 40)
                            return false;
                }
            return ready = true;
        });
        EXPECT_TRUE(ready) << "the main window's buttons never showed";
    }

    // Opens the book with the open-file button and waits for its page.
    headless::image open_book(const std::string& expected) {
        wait_for_main_buttons();
        const headless::image before = screens.screenshot();
        click(beside_open_file_button, open_file_button);
        return screens.expect_screen_of(expected, before);
    }

    void close_program() {
        click(page_middle, close_button);
        EXPECT_EQ(wait_exit(), 0);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_reading_x11_");
    x11_program::screens screens{fixtures()};
    pid_t pid = -1;
};

TEST_F(reading_x11, ANewUserOpensMobyDickAndTurnsThePageWithTheWheelAndTheButton) {
    start();
    const headless::image first = open_book("moby_dick_x11_page1.png");

    // A turn of the wheel toward the reader over the page.
    move_to(page_middle);
    pause_ms(300);
    run({"xdotool", "click", "5"});
    const headless::image second = screens.expect_screen_of("moby_dick_x11_page2.png", first);

    // Back to the first page by the wheel, then on by the next-page button.
    // The page is compared with the expected first page, whose running head,
    // page number and page controls are all in: on a loaded machine the
    // first page may have matched that picture (as whole screens are
    // compared, up to one pixel in 500 off) before all of them were, and
    // the complete page it turns back to is then further from that early
    // screen than one pixel in 500 of the page. Where it does not turn back,
    // the screen is kept for a look.
    const headless::image expected_first =
        screen_test::load_screen(fixtures() / "moby_dick_x11_page1.png");
    const auto first_page = [&](const headless::image& s) {
        return program_script::same_page(s, expected_first) || program_script::same_page(s, first);
    };
    run({"xdotool", "click", "4"});
    const headless::image again = screens.wait_for(first_page);
    if (!first_page(again) && !screens.saved.empty())
        headless::save_png(again, (screens.saved / "moby_dick_x11_not_turned_back.png").string());
    ASSERT_TRUE(first_page(again)) << "the wheel did not turn back";
    click(beside_next_page_button, next_page_button);
    const headless::image turned =
        screens.expect_screen_of("moby_dick_x11_page2_button.png", again);

    // The page's action menu: the skin has no black anywhere, with or
    // without a compositing manager.
    click(beside_page_action_button, page_action_button);
    const headless::image menu =
        screens.wait_for([&](const headless::image& s) { return s.bgra != turned.bgra; }, 60);
    if (!screens.saved.empty())
        headless::save_png(menu, (screens.saved / "moby_dick_x11_action_menu.png").string());
    ASSERT_NE(menu.bgra, turned.bgra) << "the action menu did not open";
    EXPECT_EQ(black_block(menu), "");
    close_program();
}

// Pixels of the page area in the colour of a text selection (a light blue).
int selected_pixels(const headless::image& s) {
    int n = 0;
    const auto& a = program_script::page_area;
    for (int y = a.top; y < a.bottom && y < s.height; ++y)
        for (int x = a.left; x < a.right && x < s.width; ++x) {
            const std::uint32_t p = s.pixel(x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            n += b > 200 && r < 120 && g > 110 && g < 200;
        }
    return n;
}

// Pixels of the 60 x 16 area around `at` that differ between the screens.
int changed_around(const headless::image& a, const headless::image& b, spot at) {
    if (a.width != b.width || a.height != b.height)
        return 60 * 16;
    int changed = 0;
    for (int y = std::max(at.y - 8, 0); y < at.y + 8 && y < a.height; ++y)
        for (int x = std::max(at.x - 30, 0); x < at.x + 30 && x < a.width; ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

// The book opened from the disk is added to the library through its title
// line's link: the folder chooser, "Select this folder", and the book opens
// again from the library. The loader that imported it leaves nothing behind
// over the page: the wheel still turns the page and a drag over the text
// still selects it.
TEST_F(reading_x11, ABookAddedThroughItsTitleLineStillTurnsAndSelects) {
    start();
    const headless::image first = open_book("moby_dick_x11_page1.png");
    click(beside_add_to_library_link, add_to_library_link);
    // The folder chooser, its "Select this folder" drawn where the ground
    // beside the page was (the pointer leaving the open-file button changes
    // the screen already).
    const auto chooser_shown = [&](const headless::image& s) {
        return changed_around(s, first, select_this_folder) > 20;
    };
    const headless::image chooser = screens.wait_for(chooser_shown, 4);
    if (!screens.saved.empty())
        headless::save_png(chooser, (screens.saved / "moby_dick_x11_folder_chooser.png").string());
    ASSERT_TRUE(chooser_shown(chooser)) << "the folder chooser never opened";
    click(beside_select_this_folder, select_this_folder);
    // The book again, from the library: the same page under another title
    // line, the link gone.
    const headless::image expected_first =
        screen_test::load_screen(fixtures() / "moby_dick_x11_page1.png");
    const auto reopened_from_library = [&](const headless::image& s) {
        return program_script::same_page(s, expected_first) &&
               changed_around(s, first, add_to_library_link) > 20;
    };
    const headless::image reopened = screens.wait_for(reopened_from_library, 8);
    if (!screens.saved.empty())
        headless::save_png(reopened, (screens.saved / "moby_dick_x11_added.png").string());
    ASSERT_TRUE(reopened_from_library(reopened)) << "the book did not reopen from the library";

    // Two turns of the wheel over the page: the second page, then the third,
    // which is text.
    const headless::image expected_second =
        screen_test::load_screen(fixtures() / "moby_dick_x11_page2.png");
    move_to(page_middle);
    pause_ms(300);
    run({"xdotool", "click", "5"});
    const headless::image second = screens.wait_for(
        [&](const headless::image& s) { return program_script::same_page(s, expected_second); });
    ASSERT_TRUE(program_script::same_page(second, expected_second)) << "the wheel did not turn";
    run({"xdotool", "click", "5"});
    const headless::image third = screens.wait_for(
        [&](const headless::image& s) { return !program_script::same_page(s, second); }, 4);
    ASSERT_FALSE(program_script::same_page(third, second)) << "the wheel did not turn again";

    // A drag across the text selects it.
    move_to({495, 470});
    pause_ms(300);
    run({"xdotool", "mousedown", "1"});
    pause_ms(100);
    move_to({600, 480});
    pause_ms(100);
    move_to({780, 500});
    pause_ms(200);
    run({"xdotool", "mouseup", "1"});
    const headless::image selected =
        screens.wait_for([&](const headless::image& s) { return selected_pixels(s) > 200; });
    if (!screens.saved.empty())
        headless::save_png(selected, (screens.saved / "moby_dick_x11_added_selected.png").string());
    EXPECT_GT(selected_pixels(selected), 200) << "no text selected";
}

} // namespace

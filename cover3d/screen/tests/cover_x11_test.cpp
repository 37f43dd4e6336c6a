// The built program on a virtual X server, as a new user first looks at a
// book in 3D: a fresh data folder, a stand-in `zenity` first on PATH that
// answers the file dialog with moby-dick.epub, xdotool for the pointer and
// the wheel, and screenshots of the root window.
// The user clicks the main window's open-file button and sees the book's
// first pages, opens the book menu with its menu button and clicks the
// menu's Cover item: the book fades in as a 3D model dressed with its own
// cover picture. A turn of the wheel over it zooms it, and the cover's close
// button brings the pages back.
// Each screen is waited for until it shows its expected picture (a poll of
// screenshots, bounded generously: on a loaded machine the book may take
// minutes) and compared with it; the screenshots are also saved under
// QUARLO_SCREENSHOT_DIR. Runs only when the x11 back end is asked for; the
// build registers it on a virtual X server with a 1600x1000 screen, openbox and no
// compositing manager.
#include "reading/tests/program_script.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace headless = platform::win::headless;
using x11_program::click;
using x11_program::move_to;
using x11_program::pause_ms;
using x11_program::run;
using x11_program::spot;

// Where the default skin puts things on a 1600x1000 screen with openbox: the
// main window 2.5 % in from the corner, 95 % of the screen.
constexpr spot open_file_button{461, 72};
constexpr spot beside_open_file_button{431, 112};
// The reading frame's menu button, and the book menu's Cover item below it.
constexpr spot menu_button{1499, 112};
constexpr spot beside_menu_button{1469, 142};
constexpr spot cover_item{1361, 198};
constexpr spot beside_cover_item{1331, 198};
// The middle of the 3D book, and the cover's close button, in the place of
// the reading frame's.
constexpr spot book_middle{800, 500};
constexpr spot close_button{1529, 112};
constexpr spot beside_close_button{1499, 142};
// A spot on the main window's background beside the pages, where the
// pointer rests while the pages are looked at (a button under it would
// show its hover colour).
constexpr spot beside_the_pages{150, 500};

// The rectangle around the book in the cover's picture.
struct area {
    int left, top, right, bottom;
};
constexpr area book_area{650, 300, 950, 700};

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "cover3d" / "screen" / "tests" / "fixtures";
}

// How many different colours the screen shows in `a`: a picture of the book
// has hundreds, an empty or black box one or two.
std::size_t colours_in(const headless::image& s, area a) {
    std::set<std::uint32_t> seen;
    for (int y = a.top; y < a.bottom && y < s.height; ++y)
        for (int x = a.left; x < a.right && x < s.width; ++x)
            seen.insert(s.pixel(x, y) & 0xFFFFFFu);
    return seen.size();
}

class cover_x11 : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display";
        ASSERT_TRUE(x11_program::in_path("xdotool"))
            << "xdotool is missing (tools/setup-deps installs it)";
        const std::string book = program_script::book_at_fixed_path(
            fs::path(test_paths::testdata_dir()) / "epub" / "moby-dick.epub");
        ASSERT_FALSE(book.empty());
        ASSERT_TRUE(x11_program::write_stand_in_dialog(dir / "bin", book));
    }
    void TearDown() override {
        x11_program::stop(pid);
        if (!HasFailure())
            fs::remove_all(dir);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_cover_x11_");
    x11_program::screens screens{fixtures()};
    pid_t pid = -1;
};

TEST_F(cover_x11, ANewUserLooksAtMobyDickInThreeDimensionsAndZoomsIt) {
    pid = x11_program::start(dir, dir / "bin");
    ASSERT_GT(pid, 0);
    const headless::image start =
        screens.expect_screen_of("cover_x11_start.png", headless::image());

    click(beside_open_file_button, open_file_button);
    move_to(beside_the_pages);
    const headless::image page = screens.expect_screen_of("cover_x11_page.png", start);

    click(beside_menu_button, menu_button);
    const headless::image menu = screens.expect_screen_of("cover_x11_book_menu.png", page);

    click(beside_cover_item, cover_item);
    const headless::image book = screens.expect_screen_of("cover_x11_book.png", menu);
    EXPECT_GT(colours_in(book, book_area), 200u) << "the book does not show";

    // A turn of the wheel toward the user (X button 5) over the book brings
    // it nearer.
    move_to(book_middle);
    pause_ms(300);
    run({"xdotool", "click", "5"});
    const headless::image nearer = screens.expect_screen_of("cover_x11_book_nearer.png", book);
    EXPECT_NE(nearer.bgra, book.bgra) << "the wheel did not change the book";

    click(beside_close_button, close_button);
    move_to(beside_the_pages);
    screens.expect_screen_of("cover_x11_page.png", nearer);
}

} // namespace

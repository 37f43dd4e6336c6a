// The built program on a virtual X server, as a new user first looks at a
// book in 3D: a fresh data folder, a stand-in `zenity` first on PATH that
// answers the file dialog with moby-dick.epub (and the image dialog with a
// picture of coloured cells), xdotool for the pointer and the wheel, and
// screenshots of the root window.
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
#include "cover3d/screen/tests/grid_picture.h"
#include "reading/tests/program_script.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
// The whole of the turned book.
constexpr area whole_book{600, 180, 1040, 830};

// The cover's menu button (where the reading frame's was), the cover menu's
// front item and the sub menu's custom picture item below it.
constexpr spot cover_menu_button{1499, 112};
constexpr spot beside_cover_menu_button{1469, 142};
constexpr spot front_item{1440, 148};
constexpr spot beside_front_item{1410, 148};
// The sub menu's first item, "Custom image...", takes the front item's place.
constexpr spot custom_item = front_item;
constexpr spot beside_custom_item = beside_front_item;
// The main window's Library button, the document grid's add button and
// the loader panel's close button.
constexpr spot library_button{107, 72};
constexpr spot beside_library_button{107, 112};
constexpr spot add_button{523, 896};
constexpr spot beside_add_button{553, 866};
constexpr spot loader_close_button{1229, 194};
constexpr spot beside_loader_close_button{1200, 224};
// The first tile of the document grid.
constexpr area first_tile{515, 170, 620, 305};

// A stand-in `zenity` in `bin` that answers the book for a dialog that
// offers EPUB files and the picture for any other (the image dialog).
bool write_answering_dialog(const fs::path& bin, const std::string& book,
                            const std::string& picture) {
    std::error_code error;
    fs::create_directories(bin, error);
    const fs::path script = bin / "zenity";
    std::ofstream(script) << "#!/bin/sh\ncase \"$*\" in\n  *epub*) printf '%s\\n' '" << book
                          << "' ;;\n  *) printf '%s\\n' '" << picture << "' ;;\nesac\n";
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error && fs::exists(script);
}

// Where the pixels nearest to a cell's colour lie in `a` of the screen:
// their count and mean place.
struct colour_spot {
    std::size_t count = 0;
    double x = 0, y = 0;
};
colour_spot spot_of(const headless::image& s, area a, std::uint32_t colour) {
    colour_spot found;
    auto channel = [](std::uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    for (int y = a.top; y < a.bottom && y < s.height; ++y)
        for (int x = a.left; x < a.right && x < s.width; ++x) {
            const std::uint32_t p = s.pixel(x, y);
            std::uint32_t best = 0;
            long best_distance = -1;
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column) {
                    const std::uint32_t c = grid_picture::cell(column, row);
                    long d = 0;
                    for (int shift : {0, 8, 16})
                        d += long(channel(p, shift) - channel(c, shift)) *
                             (channel(p, shift) - channel(c, shift));
                    if (best_distance < 0 || d < best_distance) {
                        best = c;
                        best_distance = d;
                    }
                }
            // Shaded by the light, but plainly the cell's colour.
            if (best == colour && colour != 0 && best_distance < 60 * 60 * 3) {
                ++found.count;
                found.x += x;
                found.y += y;
            }
        }
    if (found.count) {
        found.x /= double(found.count);
        found.y /= double(found.count);
    }
    return found;
}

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
        ASSERT_TRUE(grid_picture::save(picture));
        ASSERT_TRUE(write_answering_dialog(dir / "bin", book, picture.string()));
    }
    void TearDown() override {
        x11_program::stop(pid);
        if (!HasFailure())
            fs::remove_all(dir);
    }

    // Starts the program, opens the book with the open-file button and shows
    // it in 3D with the book menu's Cover item; the screen of the book.
    headless::image show_the_book() {
        pid = x11_program::start(dir, dir / "bin");
        EXPECT_GT(pid, 0);
        const headless::image start =
            screens.expect_screen_of("cover_x11_start.png", headless::image());
        click(beside_open_file_button, open_file_button);
        move_to(beside_the_pages);
        page = screens.expect_screen_of("cover_x11_page.png", start);
        click(beside_menu_button, menu_button);
        const headless::image menu = screens.expect_screen_of("cover_x11_book_menu.png", page);
        click(beside_cover_item, cover_item);
        return screens.expect_screen_of("cover_x11_book.png", menu);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_cover_x11_");
    fs::path picture = dir / "grid.png"; // the custom front picture
    x11_program::screens screens{fixtures()};
    headless::image page; // the book's first pages
    pid_t pid = -1;
};

TEST_F(cover_x11, ANewUserLooksAtMobyDickInThreeDimensionsAndZoomsIt) {
    const headless::image book = show_the_book();
    ASSERT_GT(pid, 0);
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

// A new user's custom front picture: the cover menu's front item, then
// "Custom image..." answered with a picture of 3 x 3 coloured cells. The
// menu goes, and the whole picture covers the book's front the right way
// round (its corners' colours where the front's corners are, turned with
// the book). Imported into the library afterwards, the book's tile shows
// the same picture.
TEST_F(cover_x11, ANewUserPutsACustomPictureOnTheFrontAndSeesItWholeInTheLibrary) {
    const headless::image shown = show_the_book();
    ASSERT_GT(pid, 0);

    click(beside_cover_menu_button, cover_menu_button);
    const headless::image cover_menu = screens.expect_screen_of("cover_x11_cover_menu.png", shown);
    click(beside_front_item, front_item);
    const headless::image sub_menu =
        screens.expect_screen_of("cover_x11_cover_submenu.png", cover_menu);
    click(beside_custom_item, custom_item);
    move_to(beside_the_pages);
    const headless::image custom = screens.expect_screen_of("cover_x11_custom_front.png", sub_menu);

    // The five coloured cells, each plainly there, where the book turned
    // a little about its vertical and then its horizontal axis puts them.
    const colour_spot top_left = spot_of(custom, whole_book, grid_picture::cell(0, 0));
    const colour_spot top_right = spot_of(custom, whole_book, grid_picture::cell(2, 0));
    const colour_spot bottom_left = spot_of(custom, whole_book, grid_picture::cell(0, 2));
    const colour_spot bottom_right = spot_of(custom, whole_book, grid_picture::cell(2, 2));
    const colour_spot middle = spot_of(custom, whole_book, grid_picture::cell(1, 1));
    for (const colour_spot* s : {&top_left, &top_right, &bottom_left, &bottom_right, &middle})
        ASSERT_GT(s->count, 2000u) << "a cell of the picture does not show";
    EXPECT_LT(top_left.x, middle.x);
    EXPECT_LT(top_left.y, middle.y);
    EXPECT_GT(bottom_right.x, middle.x);
    EXPECT_GT(bottom_right.y, middle.y);
    EXPECT_LT(bottom_left.x, middle.x);
    EXPECT_GT(bottom_left.y, middle.y);
    EXPECT_GT(top_right.x, middle.x);
    EXPECT_LT(top_right.y, middle.y);
    // The bottom cells lie in the lower half of the book, not in a strip
    // at its top.
    EXPECT_GT(bottom_left.y, (whole_book.top + whole_book.bottom) / 2.0);

    click(beside_close_button, close_button);
    move_to(beside_the_pages);
    const headless::image again = screens.expect_screen_of("cover_x11_page.png", custom);
    click(beside_library_button, library_button);
    move_to(beside_the_pages);
    const headless::image library = screens.wait_for(
        [&](const headless::image& s) { return s.width > 0 && s.bgra != again.bgra; }, 12);
    click(beside_add_button, add_button);
    // The loader's panel, once it has settled, closed by its button.
    screens.wait_for(
        [&](const headless::image& s) { return s.width > 0 && s.bgra != library.bgra; }, 12);
    click(beside_loader_close_button, loader_close_button);
    move_to(beside_the_pages);
    const headless::image grid = screens.expect_screen_of("cover_x11_custom_library.png", library);
    const colour_spot tile_top_left = spot_of(grid, first_tile, grid_picture::cell(0, 0));
    const colour_spot tile_bottom_right = spot_of(grid, first_tile, grid_picture::cell(2, 2));
    ASSERT_GT(tile_top_left.count, 500u);
    ASSERT_GT(tile_bottom_right.count, 500u);
    EXPECT_LT(tile_top_left.x, tile_bottom_right.x);
    EXPECT_LT(tile_top_left.y, tile_bottom_right.y);
}

} // namespace

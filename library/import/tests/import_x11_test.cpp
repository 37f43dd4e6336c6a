// The built program on a virtual X server, as a new user imports a book: a
// fresh data folder, a stand-in `zenity` first on PATH that answers the file
// dialog with moby-dick.epub, xdotool for the pointer and screenshots of
// the root window. The user clicks the main
// window's Library button and the document grid's add button; the loader's
// panel shows the book being added, its close button shows the grid with
// the entry and its cover, whose click opens the book's first page. Closed
// by its close button and started again on the same data folder, the
// program's Library shows the entry with its cover.
// Each screen is waited for until it shows its expected picture (bounded
// generously) and compared with it; while the expected pictures are made
// anew, the program's log line of each step is waited for first. Runs only
// when the x11 back end is asked for; the build registers it on
// a virtual X server with a 1280x800 screen.
#include "layout/tests/expect_screen.h"
#include "reading/tests/program_script.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace headless = platform::win::headless;
using clock_type = std::chrono::steady_clock;
using x11_program::click;
using x11_program::pause_ms;
using x11_program::run;
using x11_program::spot;

// Where the default skin puts things on a 1280x800 screen: the main window
// 2.5 % in from the corner, 95 % of the screen.
constexpr spot library_button{99, 67};
constexpr spot beside_library_button{99, 107};
constexpr spot add_button{423, 702};
constexpr spot beside_add_button{453, 672};
constexpr spot loader_close_button{978, 170};
constexpr spot beside_loader_close_button{948, 200};
constexpr spot first_cover{468, 232};
constexpr spot beside_first_cover{600, 400};
constexpr spot close_button{1228, 38};
constexpr spot beside_close_button{1198, 78};

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "library/import/tests/fixtures";
}

class import_x11 : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        update = std::getenv("QUARLO_UPDATE_GOLDEN") != nullptr;
        if (const char* folder = std::getenv("QUARLO_SCREENSHOT_DIR"))
            screenshots = folder;
        // The stand-in file dialog prints the book's path, as zenity prints
        // the file the user picked.
        const std::string book = program_script::book_at_fixed_path(
            fs::path(test_paths::testdata_dir()) / "epub" / "moby-dick.epub");
        ASSERT_FALSE(book.empty());
        ASSERT_TRUE(x11_program::write_stand_in_dialog(dir / "bin", book));
    }
    void TearDown() override {
        stop();
        if (!HasFailure())
            fs::remove_all(dir);
    }

    void start() {
        for (const char* step : steps)
            marks[step] = logged(step);
        pid = x11_program::start(dir, dir / "bin");
        ASSERT_GT(pid, 0);
    }
    void stop() { x11_program::stop(pid); }
    // The exit code, or -1000 when the program does not end within 30 s.
    int wait_exit() { return x11_program::wait_exit(pid); }

    // How often the program's logs hold `text` (both runs write to them):
    // its own log and each user's, <data>/quarlo/log/ and
    // <data>/quarlo/<user>/log/. Folders the program removes while they are
    // looked at (its temporary ones) are passed over.
    std::size_t logged(const std::string& text) const {
        const fs::path top = dir / "data" / "quarlo";
        std::vector<fs::path> logs = {top / "log" / "log.txt"};
        std::error_code error;
        for (fs::directory_iterator it(top, error), end; !error && it != end; it.increment(error))
            logs.push_back(it->path() / "log" / "log.txt");
        std::size_t n = 0;
        for (const fs::path& file : logs) {
            const std::string log = test_fixtures::read_file(file);
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
                ++n;
        }
        return n;
    }
    // Waits for one more line holding `text` than there were at the start.
    bool wait_logged(const std::string& text) const {
        const std::size_t before = marks.count(text) ? marks.at(text) : 0;
        const auto end = clock_type::now() + std::chrono::seconds(240);
        while (logged(text) <= before && clock_type::now() < end)
            pause_ms(100);
        return logged(text) > before;
    }

    headless::image screenshot() { return platform::win::x11::screenshot_of_display(); }

    // Waits for the screen of the expected picture `name` (while the
    // pictures are made anew: for the log line `step`, then for a screen
    // that has stayed the same for three seconds), saves it and compares.
    void expect_screen_of(const std::string& name, const std::string& step) {
        platform::image::bitmap expected;
        if (update) {
            EXPECT_TRUE(wait_logged(step)) << step;
        } else if (platform::image::load_file((fixtures() / name).string(), expected) !=
                   platform::image::status::ok) {
            ADD_FAILURE() << "no expected picture " << name;
            return;
        }
        const auto end = clock_type::now() + std::chrono::seconds(240);
        headless::image last = screenshot();
        int same = 0;
        while (clock_type::now() < end) {
            if (update ? same >= 12
                       : screen_test::screen_matches(last, expected, screen_test::match::text))
                break;
            pause_ms(250);
            headless::image now = screenshot();
            same = !now.bgra.empty() && now.bgra == last.bgra ? same + 1 : 0;
            last = std::move(now);
        }
        if (!screenshots.empty()) {
            fs::create_directories(screenshots);
            headless::save_png(last, (screenshots / name).string());
        }
        screen_test::expect_screen(last, fixtures(), name, screen_test::match::text);
    }

    // Does `act` until the program logs `step` once more, at most
    // `attempts` times, waiting up to ten seconds after each.
    bool until_logged(const std::string& step, int attempts, const std::function<void()>& act) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const std::size_t before = logged(step);
            act();
            const auto end = clock_type::now() + std::chrono::seconds(10);
            while (logged(step) <= before && clock_type::now() < end)
                pause_ms(100);
            if (logged(step) > before)
                return true;
        }
        return false;
    }

    // Clicks until the program logs `step` once more (a click that comes
    // before the button is drawn goes unanswered): at most five times.
    bool click_until_logged(spot from, spot at, const std::string& step) {
        return until_logged(step, 5, [from, at] { click(from, at); });
    }

    // Presses Enter in the form that has the keyboard until the program
    // logs `step` once more: at most three times.
    bool submit_until_logged(const std::string& step) {
        return until_logged(step, 3, [] { run({"xdotool", "key", "Return"}); });
    }

    void open_library() {
        // The main window's buttons come with the home page.
        ASSERT_TRUE(wait_logged("vqm::doc::library::on_load_library"));
        ASSERT_TRUE(click_until_logged(beside_library_button, library_button,
                                       "vqm::frame::workspace::on_open_library"));
    }

    void close_program() {
        click(beside_close_button, close_button);
        EXPECT_EQ(wait_exit(), 0);
    }

    // The log lines of the steps waited for, and how many each run found.
    static constexpr const char* steps[] = {
        "vqm::doc::library::on_load_library",           "vqm::frame::workspace::on_open_library",
        "vqm::frame::library::on_document_cover_ready", "vqm::frame::library::on_loader_close",
        "vqm::frame::library::on_add_document",         "vqm::frame::book::process_tool_extent"};
    std::map<std::string, std::size_t> marks;
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_import_x11_");
    fs::path screenshots;
    bool update = false;
    pid_t pid = -1;
};

TEST_F(import_x11, ANewUserImportsMobyDickAndFindsItAfterARestart) {
    start();
    open_library();
    ASSERT_TRUE(
        click_until_logged(beside_add_button, add_button, "vqm::frame::library::on_add_document"));
    expect_screen_of("import_x11_loader.png", "vqm::frame::library::on_document_cover_ready");
    ASSERT_TRUE(click_until_logged(beside_loader_close_button, loader_close_button,
                                   "vqm::frame::library::on_loader_close"));
    expect_screen_of("import_x11_grid.png", "vqm::frame::library::on_loader_close");
    click(beside_first_cover, first_cover);
    expect_screen_of("import_x11_page.png", "vqm::frame::book::process_tool_extent");
    close_program();

    start();
    open_library();
    expect_screen_of("import_x11_grid_again.png", "vqm::frame::workspace::on_open_library");
    close_program();
}

// Where the grids' items and the dialogs show on the 1280x800 screen (the
// library's two panes; the documents sorted by title: Moby-Dick first, The
// Waste Land second).
constexpr spot folder_add_button{66, 702};
constexpr spot beside_folder_add_button{96, 672};
constexpr spot name_field{627, 389};

constexpr spot second_menu_button{653, 177};
constexpr spot move_item{715, 195};
constexpr spot chooser_folder{330, 362};
constexpr spot chooser_select{912, 234};
constexpr spot message_ok{227, 524};
constexpr spot folder_menu_button{170, 267};
constexpr spot rename_item{209, 285};

// A stand-in `zenity` that answers the first open with `first` and every
// later one with `then`, as a user picks one book and then another.
bool write_stand_in_dialogs(const fs::path& bin, const std::string& first,
                            const std::string& then) {
    std::error_code error;
    fs::create_directories(bin, error);
    const fs::path script = bin / "zenity";
    std::ofstream(script) << "#!/bin/sh\n"
                             "count=\"$0.count\"\n"
                             "n=$(cat \"$count\" 2>/dev/null || echo 0)\n"
                             "echo $((n + 1)) > \"$count\"\n"
                             "if [ \"$n\" = 0 ]; then printf '%s\\n' '"
                          << first << "'; else printf '%s\\n' '" << then << "'; fi\n";
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace, error);
    return !error && fs::exists(script);
}

// Types `text` into the field that has the keyboard.
void type(const std::string& text) {
    run({"xdotool", "type", "--delay", "60", text});
}

// A new user imports two books, makes a folder, opens a book tile's menu by
// its menu button, moves the book into the folder through the chooser and
// renames the folder through its tile's menu with a name of markers and
// markup, which shows as typed, also after a restart. The grids show their
// menu buttons and the folder its picture.
TEST_F(import_x11, ANewUserFilesABookIntoAFolderThroughTheTilesMenus) {
    const std::string wasteland = program_script::book_at_fixed_path(
        fs::path(test_paths::testdata_dir()) / "epub" / "wasteland.epub");
    const std::string moby = program_script::book_at_fixed_path(
        fs::path(test_paths::testdata_dir()) / "epub" / "moby-dick.epub");
    ASSERT_TRUE(write_stand_in_dialogs(dir / "bin", moby, wasteland));
    const x11_program::screens screens{fixtures()};
    start();
    open_library();
    for (int book = 1; book <= 2; ++book) {
        SCOPED_TRACE(book);
        const std::size_t added = logged("vqm::frame::library::on_document_cover_ready");
        ASSERT_TRUE(click_until_logged(beside_add_button, add_button,
                                       "vqm::frame::library::on_add_document"));
        const auto end = clock_type::now() + std::chrono::seconds(240);
        while (logged("vqm::frame::library::on_document_cover_ready") <= added &&
               clock_type::now() < end)
            pause_ms(100);
        ASSERT_TRUE(click_until_logged(beside_loader_close_button, loader_close_button,
                                       "vqm::frame::library::on_loader_close"));
    }
    // A folder through the folder grid's add button and the name form.
    ASSERT_TRUE(click_until_logged(beside_folder_add_button, folder_add_button,
                                   "vqm::frame::library::on_create_folder"));
    auto shot = screens.expect_screen_of("library_x11_new_folder.png", screenshot());
    click(beside_first_cover, name_field);
    type("Travel");
    ASSERT_TRUE(submit_until_logged("vqm::frame::library::create_folder name: Travel"));
    shot = screens.expect_screen_of("library_x11_grids.png", shot);

    // The second book's menu, by its button (it opens over the empty part
    // of the grid); its move goes through the chooser into the folder.
    click(beside_first_cover, second_menu_button);
    shot = screens.expect_screen_of("library_x11_book_menu.png", shot);
    ASSERT_TRUE(click_until_logged(second_menu_button, move_item,
                                   "vqm::frame::library_documents::on_popup_menu: move_document"));
    shot = screens.expect_screen_of("library_x11_chooser.png", shot);
    click(beside_first_cover, chooser_folder);
    shot = screens.expect_screen_of("library_x11_chooser_folder.png", shot);
    click(chooser_folder, chooser_select);
    shot = screens.expect_screen_of("library_x11_moved.png", shot);
    click(beside_first_cover, message_ok);

    // The folder's menu renames it: the name of markers and markup shows
    // as typed.
    click(beside_first_cover, folder_menu_button);
    shot = screens.expect_screen_of("library_x11_folder_menu.png", shot);
    ASSERT_TRUE(
        click_until_logged(folder_menu_button, rename_item, "vqm::frame::library::on_edit_folder"));
    click(beside_first_cover, name_field);
    run({"xdotool", "key", "End"});
    for (int i = 0; i < 6; ++i)
        run({"xdotool", "key", "BackSpace"});
    const std::string typed = "[bc:x] <b>bold</b> & \"q\" [bc:content:no_folders]";
    type(typed);
    ASSERT_TRUE(submit_until_logged("vqm::frame::library::on_edit_folder_done"));
    shot = screens.expect_screen_of("library_x11_renamed.png", shot);
    close_program();

    start();
    open_library();
    screens.expect_screen_of("library_x11_renamed_again.png", headless::image{});
    close_program();
}

} // namespace

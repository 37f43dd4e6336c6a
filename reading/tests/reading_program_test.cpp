// A book read as a new user reads it: the program's real entry, controller,
// main window and default skin in a child process, with a fresh data folder
// on the headless desktop. The books are read one page at a time (the
// default settings say so, at 80 % so that the page with its controls
// fits the reading frame of the 1280 x 800 screen); the file dialog answers
// with moby-dick.epub. A script thread in the child clicks the open-file
// button, saves the first page, turns the wheel toward the reader and saves
// the second page, turns the wheel back to the first page and then the page
// by the next-page button under it, and saves that second page. The child
// reports to a file what it saw.
#include "windowing/app/entry.h"

#include "data/manager/tests/manager_stage.h"
#include "documents/library/library.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_screens.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

const char* const role_name = "read_moby_dick";

using test_fixtures::report;
using test_fixtures::report_folder;

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "reading" / "tests" / "fixtures";
}

std::string book_path() {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" /
                                              "moby-dick.epub");
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
using program_script::click;
using program_script::on_ui;

headless::image screen() {
    headless::image shot;
    on_ui([&shot] { shot = headless::screen(); });
    return shot;
}

// Waits for the expected picture `golden` of the fixtures and saves the
// screen as `name` in the report folder.
bool wait_and_save(const std::string& golden, const headless::image& before,
                   const std::string& name) {
    return program_script::wait_and_save(fixtures() / golden, before, report_folder() / name);
}

// The main window's open-file button, and the next-page button under the
// single page, on the screen.
constexpr w::point open_file_button{453, 67};
constexpr w::point next_page_button{776, 672};

void read_book();

// Plays the reader, then closes the main window.
void play() {
    read_book();
    program_script::close_main_window({screen_width / 2, screen_height / 2});
}

void read_book() {
    if (!program_script::wait_for_main_buttons())
        return;
    report("main window");
    const headless::image before = screen();
    click(open_file_button);
    if (!wait_and_save("moby_dick_program_page1.png", before, "page1.png")) {
        report("no book");
        return;
    }
    report("page 1");
    const headless::image first = screen();
    const w::point page{screen_width / 2, screen_height / 2};
    on_ui([page] { headless::mouse_move(page); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    on_ui([page] { headless::wheel(page, -120); });
    if (!wait_and_save("moby_dick_program_page2.png", first, "page2.png")) {
        report("no turn");
        return;
    }
    report("page 2");

    // Back by the wheel: the first page as it was shown (the buttons above
    // it may show the pointer elsewhere).
    on_ui([page] { headless::wheel(page, 120); });
    if (!program_script::wait_for_screen(
            [&](const headless::image& s) { return program_script::same_page(s, first); })) {
        report("no turn back");
        return;
    }
    report("page 1 again");
    const headless::image again = screen();
    click(next_page_button);
    if (!wait_and_save("moby_dick_program_page2_button.png", again, "page2_button.png")) {
        report("no turn by the button");
        return;
    }
    report("page 2 by the button");
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        if (test_fixtures::running_role() != role_name || report_folder().empty())
            return;
        headless::options o;
        o.screen_width = screen_width;
        o.screen_height = screen_height;
        o.desktop_color = 0xFF000000;
        headless::activate(o);
        // What the program registers at its start, but the all-notes book.
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        pui::install_web_page_host();
        program_script::read_new_books_one_page_at_80();
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request&) { return book_path(); });
        std::thread user([] { play(); });
        const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
        user.join();
        report("exit " + std::to_string(code));
        std::fflush(nullptr);
        _exit(code & 0xFF);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

void expect_saved_screen(const fs::path& saved, const std::string& golden) {
    const headless::image screen = screen_test::load_screen(saved);
    ASSERT_GT(screen.width, 0) << saved;
    screen_test::expect_screen(screen, fixtures(), golden, screen_test::match::text);
}

TEST(reading_program, ANewUserOpensMobyDickAndTurnsThePageWithTheWheelAndTheButton) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_reading_program_");
    const pid_t pid = test_fixtures::spawn_headless_role(role_name, root, root / "data");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::vector<std::string> lines = test_fixtures::report_lines(root);
    EXPECT_EQ(lines, (std::vector<std::string>{"main window", "page 1", "page 2", "page 1 again",
                                               "page 2 by the button", "exit 0"}));
    expect_saved_screen(root / "page1.png", "moby_dick_program_page1.png");
    expect_saved_screen(root / "page2.png", "moby_dick_program_page2.png");
    expect_saved_screen(root / "page2_button.png", "moby_dick_program_page2_button.png");
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

// The recent documents as a new user meets them: the program's real entry,
// controller, main window and default skin in a child process, with a fresh
// data folder on the headless desktop. The file dialog answers the open
// dialog with moby-dick.epub and the save dialog with a path without
// extension. A script thread in the child opens the book through the open-file
// button's action, closes it, opens the Recent popup (saving its picture), follows
// the entry's title link, closes the book again, saves it through the
// entry's menu and removes the entry. The child reports to a file what it
// saw.
#include "windowing/app/entry.h"

#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/tests/expect_screen.h"
#include "library/grids/library_documents.h"
#include "library/grids/recent_docs.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

const char* const role_name = "recent_moby_dick";

using test_fixtures::report;
using test_fixtures::report_folder;

std::string book_path() {
    return program_script::book_at_fixed_path(fs::path(QUARLO_TESTDATA_DIR) / "epub" /
                                              "moby-dick.epub");
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
using program_script::on_main_window;
using program_script::on_ui;
using vqm::frame::library_documents;
using vqm::frame::workspace;

headless::image screen() {
    headless::image shot;
    on_ui([&shot] { shot = headless::screen(); });
    return shot;
}

// Waits (bounded against a hang) until `done` holds on the main window.
bool wait_until(const std::function<bool(workspace&)>& done, const std::string& what) {
    for (int i = 0; i < 6000; ++i) {
        bool held = false;
        on_main_window([&](workspace& window) { held = done(window); });
        if (held)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    report("never: " + what);
    return false;
}

// The name of the main window's reading frame; empty when none.
std::string reading_frame(workspace& window) {
    for (const auto& [name, child] : window.children)
        if (name.rfind("$$doc_frame$$_", 0) == 0)
            return name;
    return std::string();
}

library_documents* recent_grid(workspace& window) {
    auto* popup = window.find_optional_child<vqm::frame::recent_docs>("recent_docs");
    return popup ? popup->find_optional_child<library_documents>("documents") : nullptr;
}

// The page the recent grid shows; empty without one.
std::string recent_page(workspace& window) {
    library_documents* grid = recent_grid(window);
    const auto html =
        grid && grid->browser ? bat::bc::find_box(grid->browser->node, "html") : nullptr;
    return html && html->tag.html ? *html->tag.html : std::string();
}

// The id of the first recent entry; empty when none.
std::string first_entry(workspace& window) {
    library_documents* grid = recent_grid(window);
    return grid && !grid->settings.documents.empty() ? grid->settings.documents.front()->id
                                                     : std::string();
}

bool close_book() {
    on_main_window([](workspace& window) {
        const std::string name = reading_frame(window);
        if (!name.empty())
            window.on_close_document(name);
    });
    return wait_until([](workspace& window) { return reading_frame(window).empty(); },
                      "the book closed");
}

bool open_recent() {
    on_main_window([](workspace& window) {
        if (!recent_grid(window))
            window.on_recent_docs();
    });
    return wait_until(
        [](workspace& window) {
            return recent_page(window).find("Moby") != std::string::npos ||
                   recent_page(window).find("No recent") != std::string::npos;
        },
        "the recent list");
}

// Runs `command` of the first recent entry's menu.
void menu_command(const std::string& command) {
    on_main_window([command](workspace& window) {
        library_documents* grid = recent_grid(window);
        const std::string id = first_entry(window);
        if (!grid || id.empty())
            return;
        grid->on_navigate("#event?act_=menu&id_=" + id, {{"mouse.screen_pos.x", "100"},
                                                         {"mouse.screen_pos.y", "100"},
                                                         {"mouse.rel_pos_.x", "20"},
                                                         {"mouse.rel_pos_.y", "20"}});
        grid->on_popup_menu(id, command);
    });
}

void play() {
    if (!program_script::wait_for(program_script::main_buttons_ready)) {
        report("no main window");
        return;
    }
    if (!wait_until([](workspace& window) { return window.library && window.library->loaded; },
                    "the library read"))
        return;
    // The open-file button's action (its click is the reading program
    // test's).
    on_main_window([](workspace& window) { window.on_open_file(); });
    // The book is in once the main window has put it on the recent list.
    if (!wait_until(
            [](workspace& window) {
                const auto recent =
                    window.library ? window.library->get_recent_documents() : nullptr;
                return !reading_frame(window).empty() && recent && !recent->empty();
            },
            "the book opened") ||
        !close_book() || !open_recent())
        return;
    std::string page;
    on_main_window([&page](workspace& window) { page = recent_page(window); });
    for (const char* shown : {"Moby-Dick (epub)", "Herman Melville"})
        if (page.find(shown) != std::string::npos)
            report(std::string("recent shows ") + shown);
    // The popup's picture, once it shows what is expected (the parent
    // compares it); an update of the expected pictures takes it once the
    // page has had time to be drawn.
    platform::image::bitmap expected;
    const bool compare =
        !std::getenv("QUARLO_UPDATE_GOLDEN") &&
        platform::image::load_file(
            (fs::path(QUARLO_SOURCE_DIR) / "library/tests/fixtures" / "recent_popup_program.png")
                .string(),
            expected) == platform::image::status::ok;
    if (!compare)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int i = 0; compare && i < 3000 &&
                    !screen_test::screen_matches(screen(), expected, screen_test::match::text);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    headless::save_png(screen(), (report_folder() / "recent.png").string());

    // Its title opens it.
    on_main_window([](workspace& window) {
        if (library_documents* grid = recent_grid(window))
            grid->on_navigate("#event?act_=goto&id_=" + first_entry(window), {});
    });
    if (!wait_until([](workspace& window) { return !reading_frame(window).empty(); },
                    "the book opened from the list"))
        return;
    report("opened from the list");
    if (!close_book() || !open_recent())
        return;

    menu_command("save_as_file");
    const fs::path saved = report_folder() / "saved" / "moby.epub";
    for (int i = 0; i < 3000 && !fs::exists(saved); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (test_fixtures::read_file(saved) == test_fixtures::read_file(book_path()))
        report("saved with the book's bytes");

    menu_command("recents_remove_document");
    if (wait_until(
            [](workspace& window) {
                return recent_page(window).find("No recent documents.") != std::string::npos;
            },
            "the empty list"))
        report("removed");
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
        vqm::frame::publication::register_factory();
        vqm::frame::recent_docs::register_factory();
        fs::create_directories(report_folder() / "saved");
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request& r) {
                return r.kind == platform::shell::dialog_kind::save
                           ? (report_folder() / "saved" / "moby").string()
                           : book_path();
            });
        std::thread user([] {
            play();
            program_script::close_main_window({screen_width / 2, screen_height / 2});
        });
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

TEST(library_program, ABookOpenedFromDiskIsListedInRecentOpensFromItSavesAndIsRemoved) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_library_program_");
    const pid_t pid = test_fixtures::spawn_headless_role(role_name, root, root / "data");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::vector<std::string> lines = test_fixtures::report_lines(root);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"recent shows Moby-Dick (epub)",
                                        "recent shows Herman Melville", "opened from the list",
                                        "saved with the book's bytes", "removed", "exit 0"}));
    const headless::image shot = screen_test::load_screen(root / "recent.png");
    ASSERT_GT(shot.width, 0);
    screen_test::expect_screen(shot, fs::path(QUARLO_SOURCE_DIR) / "library/tests/fixtures",
                               "recent_popup_program.png", screen_test::match::text);
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

// The recent documents as a new user meets them: the program's real entry,
// controller, main window and default skin in a child process, with a fresh
// data folder on the headless desktop. The file dialog answers the open
// dialog with moby-dick.epub and the save dialog with a path without
// extension. A script thread in the child clicks the open-file button,
// closes the book, clicks the Recent button (saving the popup's picture),
// clicks it again to close the popup and once more to open it, clicks the
// entry's title, closes the book again, saves it through the entry's menu
// and removes the entry. The child reports to a file what it saw.
#include "windowing/app/entry.h"

#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/controls/button.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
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
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" /
                                              "moby-dick.epub");
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
using program_script::on_main_window;
using program_script::on_ui;
using vqm::frame::library_documents;
using vqm::frame::workspace;

using program_script::screen;
using program_script::wait_until;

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

// The main window's buttons on the screen.
constexpr w::point recent_button{335, 67};
// Another point of the Recent button: a second press where the first one was,
// within the double-click time, comes as a double click, which no box sees.
constexpr w::point recent_button_beside{341, 67};
constexpr w::point open_file_button{453, 67};
// The first entry's title in the Recent popup.
constexpr w::point first_title{467, 242};

using main_button = std::unique_ptr<bat::bc::labeled_button> workspace::*;

// The state of the main window's button `which`; -1 without it.
int button_state(main_button which) {
    int state = -1;
    on_main_window([&state, which](workspace& window) {
        if (window.*which && (window.*which)->inner)
            state = (window.*which)->inner->state;
    });
    return state;
}

// Moves onto the button `which` at `at`, from beside it, and presses and
// releases the left button there, each once the button has taken the step
// before. Meant for a button not clicked just before: a second press at
// the same place would come as a double click.
void click(main_button which, w::point at) {
    const auto wait_state = [which](const std::function<bool(int)>& reached) {
        for (int i = 0; i < 3000 && !reached(button_state(which)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    namespace b = bat::bc;
    on_ui([at] { headless::mouse_move({at.x - 30, at.y + 40}); });
    on_ui([at] { headless::mouse_move(at); });
    wait_state([](int s) { return s == b::button::mouseover; });
    on_ui([at] { headless::mouse_down(at); });
    wait_state([](int s) { return s == b::button::down; });
    on_ui([at] { headless::mouse_up(at); });
    wait_state([](int s) { return s != b::button::down; });
}

// A click on the page at `at`, which holds no button of the main window.
void click(w::point at) {
    on_ui([at] {
        headless::mouse_move(at);
        headless::mouse_down(at);
        headless::mouse_up(at);
    });
}

bool open_recent() {
    bool open = false;
    on_main_window([&open](workspace& window) { open = recent_grid(window) != nullptr; });
    if (!open)
        click(&workspace::recent_docs_button, recent_button);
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
    if (!program_script::wait_for_main_buttons()) {
        report("no main window");
        return;
    }
    if (!wait_until([](workspace& window) { return window.library && window.library->loaded; },
                    "the library read"))
        return;
    click(&workspace::open_file_button, open_file_button);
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
        platform::image::load_file((fs::path(test_paths::source_dir()) / "library/tests/fixtures" /
                                    "recent_popup_program.png")
                                       .string(),
                                   expected) == platform::image::status::ok;
    if (!compare)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int i = 0; compare && i < 3000 &&
                    !screen_test::screen_matches(screen(), expected, screen_test::match::text);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    headless::save_png(screen(), (report_folder() / "recent.png").string());

    // The Recent button closes it again (a press on the button is no press
    // outside the popup, which would close it and let the click open it
    // anew), and opens it again. A quick build gets here within the
    // double-click time of the press that opened the popup.
    click(&workspace::recent_docs_button, recent_button_beside);
    if (!wait_until([](workspace& window) { return !recent_grid(window); },
                    "the popup closed by its button"))
        return;
    report("closed by its button");
    on_main_window([](workspace& window) {
        if (!recent_grid(window))
            window.on_recent_docs();
    });
    if (!wait_until([](workspace& window) { return recent_grid(window) != nullptr; },
                    "the popup again"))
        return;
    // Its title opens it, once the page shows it where it was.
    for (int i = 0; compare && i < 3000 &&
                    !screen_test::screen_matches(screen(), expected, screen_test::match::text);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    click(first_title);
    if (!wait_until([](workspace& window) { return !reading_frame(window).empty(); },
                    "the book opened from the list"))
        return;
    report("opened from the list");
    if (!close_book() || !open_recent())
        return;

    menu_command("save_as_file");
    const fs::path saved = report_folder() / "saved" / "moby.epub";
    const std::string book = test_fixtures::read_file(book_path());
    bool whole = false;
    for (int i = 0; i < 3000 && !whole; ++i) {
        whole = fs::exists(saved) && test_fixtures::read_file(saved) == book;
        if (!whole)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (whole)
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
        // What the program registers at its start.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        vqm::frame::recent_docs::register_factory();
        fs::create_directories(report_folder() / "saved");
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request& r) {
                return r.kind == platform::shell::dialog_kind::save
                           ? (report_folder() / "saved" / "moby").string()
                           : book_path();
            });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); }, play);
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
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "recent shows Moby-Dick (epub)", "recent shows Herman Melville",
                         "closed by its button", "opened from the list",
                         "saved with the book's bytes", "removed", "exit 0"}));
    const headless::image shot = screen_test::load_screen(root / "recent.png");
    ASSERT_GT(shot.width, 0);
    screen_test::expect_screen(shot, fs::path(test_paths::source_dir()) / "library/tests/fixtures",
                               "recent_popup_program.png", screen_test::match::text);
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

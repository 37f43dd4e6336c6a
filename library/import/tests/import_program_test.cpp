// Importing EPUB files as a new user does it: the program's real entry,
// controller, main window, default skin and 3D cover in a child process on
// the headless desktop, twice over one data folder. The first run opens the
// empty library, presses the document grid's add button and answers the
// file dialog with moby-dick.epub; the loader shows the book loading, then
// its 3D cover, and the library lists the entry with its cover picture. The
// user closes the panel and clicks the cover: the book opens. The second
// run finds the entry with its cover, opens it from the local store,
// imports it again (which the library refuses) and imports wasteland.epub.
// A third run, against quarlo-server on loopback, signs a user in and
// imports moby-dick.epub: the document and its info file reach the server.
// The children report to a file what they saw and save the screens the
// parent compares.
#include "windowing/app/entry.h"

#include "app/registrations.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/tests/expect_screen.h"
#include "library/frames/library_frame.h"
#include "library/grids/library_documents.h"
#include "library/loader/doc_loader.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "server/testing/server_process.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/default_deployment.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

const char* const first_role = "import_first";
const char* const second_role = "import_again";
const char* const signed_in_role = "import_signed_in";
const char* const reader = "reader";
const char* const reader_password = "reader-pass1";
// What the signed-in run writes beside its report: the document's server
// path, and the parent's answer that the uploads arrived.
const char* const remote_path_file = "remote_path.txt";
const char* const uploads_seen_file = "uploads_seen";
const char* const library_name = "$$library_frame$$";

using program_script::on_main_window;
using program_script::screen;
using program_script::wait_until;
using test_fixtures::report;
using test_fixtures::report_folder;
using vqm::frame::doc_loader;
using vqm::frame::library;
using vqm::frame::library_documents;
using vqm::frame::workspace;

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "library/import/tests/fixtures";
}

std::string book(const char* file) {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" / file);
}

// ---- the child's side ----

// How long a screen may take to come on a loaded machine.
constexpr auto screen_wait = std::chrono::seconds(120);

// Saves the screen as `name` in the report folder once it shows what the
// expected picture shows (the parent compares them), or as it is when the
// wait gives up. While the expected pictures are made anew
// (QUARLO_UPDATE_GOLDEN), waits for the screen to stay the same for a while
// instead.
void shoot(const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    headless::image last = screen();
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        for (int same = 0; same < 8 && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            headless::image now = screen();
            same = now.bgra == last.bgra ? same + 1 : 0;
            last = std::move(now);
        }
    } else {
        platform::image::bitmap expected;
        if (platform::image::load_file((fixtures() / name).string(), expected) !=
            platform::image::status::ok)
            report("no expected picture " + name);
        else
            while (!screen_test::screen_matches(last, expected, screen_test::match::text) &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                last = screen();
            }
    }
    headless::save_png(last, (report_folder() / name).string());
}

library* screen_of(workspace& window) {
    return window.find_optional_child<library>(library_name);
}
library_documents* grid_of(workspace& window) {
    library* s = screen_of(window);
    return s ? s->find_optional_child<library_documents>("folder_documents") : nullptr;
}
doc_loader* loader_of(workspace& window) {
    library* s = screen_of(window);
    return s ? s->find_optional_child<doc_loader>("doc_loader") : nullptr;
}
std::string page(const jj::xml::layout_pointer& html) {
    return html && html->tag.html ? *html->tag.html : std::string();
}
std::string documents_page(workspace& window) {
    library_documents* grid = grid_of(window);
    return grid && grid->browser ? page(bat::bc::find_box(grid->browser->node, "html"))
                                 : std::string();
}
// The loader's status line; empty without a loader.
std::string loader_status(workspace& window) {
    doc_loader* loader = loader_of(window);
    return loader
               ? page(bat::bc::find_box(bat::bc::find_box(loader->element, "text_status"), "html"))
               : std::string();
}
std::string reading_frame(workspace& window) {
    for (const auto& [name, child] : window.children)
        if (name.rfind("$$doc_frame$$_", 0) == 0)
            return name;
    return std::string();
}
vqm::frame::publication* publication_of(workspace& window) {
    const std::string name = reading_frame(window);
    return name.empty() ? nullptr : window.find_optional_child<vqm::frame::publication>(name);
}
// The key of the first entry of the folder shown whose title holds `title`.
std::string entry_of(workspace& window, const std::string& title) {
    library* s = screen_of(window);
    const auto documents =
        s ? vqm::doc::library::get_item_list(s->current_folder, "documents", false) : nullptr;
    if (documents)
        for (const auto& e : *documents)
            if (vqm::doc::entry_text(*e, "title").find(title) != std::string::npos)
                return e->id;
    return std::string();
}
std::size_t entries(workspace& window) {
    library* s = screen_of(window);
    const auto documents =
        s ? vqm::doc::library::get_item_list(s->current_folder, "documents", false) : nullptr;
    return documents ? documents->size() : 0;
}

bool start() {
    return program_script::wait_for(program_script::main_buttons_ready) &&
           wait_until([](workspace& window) { return window.library && window.library->loaded; },
                      "the library read");
}

bool open_library() {
    on_main_window([](workspace& window) { window.on_open_library(); });
    return wait_until([](workspace& window) { return !documents_page(window).empty(); },
                      "the library");
}

// The document grid's add button, answered by the dialog's responder.
void press_add() {
    on_main_window([](workspace& window) {
        library_documents* grid = grid_of(window);
        if (grid && grid->add_button && grid->add_button->on_click)
            grid->add_button->on_click();
    });
}

// Imports the file the dialog answers with, until the loader says it was
// added; reports what the loader showed on the way.
bool import(const std::string& title, const std::string& file_name, const std::string& shot) {
    press_add();
    if (!wait_until(
            [&](workspace& window) {
                return loader_status(window).find("Opening " + file_name) != std::string::npos;
            },
            "the loading status"))
        return false;
    report("loading " + file_name);
    if (!wait_until([](workspace& window) { return loader_of(window)->find_child("book_cover"); },
                    "the 3D book"))
        return false;
    report("3D book");
    if (!wait_until(
            [](workspace& window) {
                return loader_status(window).find("was added to your library") != std::string::npos;
            },
            "the added status"))
        return false;
    report("added");
    if (!shot.empty())
        shoot(shot);
    if (!wait_until(
            [&](workspace& window) {
                const std::string shown = documents_page(window);
                return shown.find(title) != std::string::npos &&
                       shown.find("class=\"lib_doc_tab_snapshot\"") != std::string::npos;
            },
            "the entry with its cover"))
        return false;
    report("entry with its cover");
    return true;
}

bool close_loader() {
    on_main_window([](workspace& window) {
        if (doc_loader* loader = loader_of(window); loader && loader->on_close)
            loader->on_close();
    });
    return wait_until([](workspace& window) { return !loader_of(window); }, "the panel closed");
}

// Clicks the cover of the entry of `title` and waits for the book's page.
bool open_entry(const std::string& title) {
    on_main_window([&title](workspace& window) {
        library_documents* grid = grid_of(window);
        const std::string key = entry_of(window, title);
        if (grid && !key.empty())
            grid->on_navigate("#event?act_=goto&id_=" + key, {});
    });
    return wait_until(
        [](workspace& window) {
            auto* f = publication_of(window);
            return f && f->package_ready && f->position;
        },
        "the book's page");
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

void play_first() {
    if (!start() || !open_library()) {
        report("no library");
        return;
    }
    std::size_t shown = 1;
    on_main_window([&shown](workspace& window) { shown = entries(window); });
    if (shown == 0)
        report("empty library");
    if (!import("Moby-Dick", "moby-dick.epub", "loader_program.png"))
        return;
    const auto asked = platform::shell::headless_shell::dialog_requests();
    if (!asked.empty() && !asked[0].filters.empty())
        report("offers " + asked[0].filters[0].first + " first");
    if (!close_loader())
        return;
    shoot("loader_grid_program.png");
    if (!open_entry("Moby-Dick"))
        return;
    report("opened from its cover");
    shoot("loader_page_program.png");
    close_book();
}

void play_again() {
    if (!start() || !open_library())
        return;
    if (!wait_until(
            [](workspace& window) {
                const std::string shown = documents_page(window);
                return shown.find("Moby-Dick") != std::string::npos &&
                       shown.find("class=\"lib_doc_tab_snapshot\"") != std::string::npos;
            },
            "the entry after the restart"))
        return;
    report("entry with its cover again");
    shoot("loader_grid_program.png");
    if (!open_entry("Moby-Dick"))
        return;
    bool local = false;
    on_main_window([&local](workspace& window) {
        auto* f = publication_of(window);
        auto* store = window.owner.store();
        local = f && f->document && store &&
                f->file_path == store->get_doc_paths(f->document->docid)["local_store"];
    });
    if (local)
        report("opened from the local store");
    if (!close_book())
        return;

    // The same book again: the library says it holds it, and adds nothing.
    press_add();
    if (!wait_until(
            [](workspace& window) {
                return loader_status(window).find("is already in this folder") != std::string::npos;
            },
            "the book refused"))
        return;
    on_main_window([](workspace& window) {
        if (entries(window) == 1 && !loader_of(window)->find_child("book_cover"))
            report("only doc_exists");
    });
    if (!close_loader())
        return;
    if (!import("The Waste Land", "wasteland.epub", std::string()))
        return;
    on_main_window([](workspace& window) { report(std::to_string(entries(window)) + " entries"); });
    close_loader();
}

// Signs the server's user in as the sign-in dialog does once the server
// accepted the password, imports moby-dick.epub, writes where the document
// went and stays until the parent has seen the uploads arrive (they leave
// after the import completes).
void play_signed_in() {
    if (!start())
        return;
    on_main_window([](workspace& window) {
        if (window.owner.new_user_callback)
            window.owner.new_user_callback(reader, reader_password);
    });
    if (!wait_until(
            [](workspace& window) {
                return window.owner.signed_in() && window.library && window.library->loaded;
            },
            "signed in"))
        return;
    report("signed in");
    if (!open_library() || !import("Moby-Dick", "moby-dick.epub", std::string()))
        return;
    on_main_window([](workspace& window) {
        doc_loader* loader = loader_of(window);
        if (!loader)
            return;
        // Renamed into place: the parent never reads half a path.
        const fs::path part = report_folder() / (std::string(remote_path_file) + ".part");
        std::ofstream(part) << loader->remote_path;
        fs::rename(part, report_folder() / remote_path_file);
    });
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    while (!fs::exists(report_folder() / uploads_seen_file) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close_loader();
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        const std::string role = test_fixtures::running_role();
        if ((role != first_role && role != second_role && role != signed_in_role) ||
            report_folder().empty())
            return;
        vqm::register_makers();
        const bool again = role == second_role;
        platform::shell::headless_shell::set_dialog_responder(
            [again](const platform::shell::file_dialog_request&) {
                // The second run imports moby-dick.epub again, then wasteland.epub.
                static std::atomic<int> asked{0};
                return again && ++asked > 1 ? book("wasteland.epub") : book("moby-dick.epub");
            });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); },
            role == signed_in_role ? play_signed_in
            : again                ? play_again
                                   : play_first);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

std::vector<std::string> run_role(const char* role, const fs::path& root, const fs::path& data) {
    const pid_t pid = test_fixtures::spawn_headless_role(role, root, data);
    EXPECT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return test_fixtures::report_lines(root);
}

void expect_shot(const fs::path& folder, const std::string& name) {
    const headless::image shot = screen_test::load_screen(folder / name);
    ASSERT_GT(shot.width, 0) << name;
    screen_test::expect_screen(shot, fixtures(), name, screen_test::match::text);
}

TEST(import_program, ANewUserImportsABookSeesItsCoverOpensItAndFindsItAfterARestart) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_import_program_");
    const fs::path first = root / "first";
    const fs::path again = root / "again";
    fs::create_directories(first);
    fs::create_directories(again);

    EXPECT_EQ(
        run_role(first_role, first, root / "data"),
        (std::vector<std::string>{"empty library", "loading moby-dick.epub", "3D book", "added",
                                  "entry with its cover", "offers eBook Files (*.epub) first",
                                  "opened from its cover", "exit 0"}));
    for (const char* name :
         {"loader_program.png", "loader_grid_program.png", "loader_page_program.png"})
        expect_shot(first, name);

    EXPECT_EQ(run_role(second_role, again, root / "data"),
              (std::vector<std::string>{"entry with its cover again", "opened from the local store",
                                        "only doc_exists", "loading wasteland.epub", "3D book",
                                        "added", "entry with its cover", "2 entries", "exit 0"}));
    expect_shot(again, "loader_grid_program.png");
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

TEST(import_program, ASignedInUsersImportLeavesTheDocumentAndItsInfoOnTheServer) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_import_signed_in_");
    fs::create_directories(root / "served");
    quarlo_server::testing::server_process server(
        test_fixtures::default_deployment((root / "served").string()));
    server.add_user(reader, reader_password);
    const pid_t pid =
        test_fixtures::spawn_headless_role(signed_in_role, root, root / "data", server.url());
    ASSERT_GT(pid, 0);

    // Until the child exits: the document's server path, then both files there.
    using stored = quarlo_server::testing::server_process::stored;
    std::string remote;
    std::optional<stored> document, info;
    int status = 0;
    bool exited = false;
    while (!(document && info) && !exited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (remote.empty()) {
            remote = test_fixtures::read_file(root / remote_path_file);
        } else {
            document = server.stored_file(remote);
            info = server.stored_file(fs::path(remote).parent_path().string() + "/doc_info.hcl");
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    std::ofstream(root / uploads_seen_file).flush();
    if (!exited) {
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
    }

    EXPECT_EQ(test_fixtures::report_lines(root),
              (std::vector<std::string>{"signed in", "loading moby-dick.epub", "3D book", "added",
                                        "entry with its cover", "exit 0"}));
    EXPECT_EQ(fs::path(remote).filename(), "document.vqm");
    EXPECT_NE(remote.find(std::string("/users/") + reader + "/"), std::string::npos) << remote;
    ASSERT_TRUE(document) << remote;
    EXPECT_EQ(document->content, test_fixtures::read_file(fs::path(test_paths::testdata_dir()) /
                                                          "epub/moby-dick.epub"));
    ASSERT_TRUE(info);
    for (const char* part : {"Moby-Dick", "Herman Melville", "epub"})
        EXPECT_NE(info->content.find(part), std::string::npos) << info->content;
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

// A book deleted from the library while it is open, as a new user does it:
// the program's real entry, controller, main window, library view and
// reading frame in a child process on the headless desktop. The user opens
// a book from the disk, turns to its next page and makes a note there,
// adds the book to the library, opens the library over the book and deletes
// the book through its menu's confirmation. The reading frame closes with
// the deletion; opened again from the disk, the book has no notes and shows
// its first page. The child reports to a file what it saw.
#include "windowing/app/entry.h"

#include "documents/book/book.h"
#include "documents/library/library.h"
#include "documents/locator/position.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/web/web_page.h"
#include "library/frames/library_frame.h"
#include "library/grids/library_documents.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/book_frame.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

const char* const role_name = "delete_open_book";
const char* const library_name = "$$library_frame$$";

using program_script::on_main_window;
using program_script::wait_until;
using test_fixtures::report;
using test_fixtures::report_folder;
using vqm::frame::library;
using vqm::frame::library_documents;
using vqm::frame::workspace;

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

// The child's own copy of the two-chapter book.
std::string book_path() {
    return (report_folder() / "two_chapters.epub").string();
}

// The main window's reading frame; null when none.
vqm::frame::book* reading(workspace& window) {
    for (const auto& [name, child] : window.children)
        if (name.rfind("$$doc_frame$$_", 0) == 0)
            return dynamic_cast<vqm::frame::book*>(child.get());
    return nullptr;
}

// The reading frame once its first page shows and the book's history and
// notes have been read; null before.
vqm::frame::book* shown(workspace& window) {
    vqm::frame::book* frame = reading(window);
    const auto& doc = frame ? frame->document : nullptr;
    using files = vqm::doc::book;
    return doc && frame->position && doc->files[files::history_file].loaded &&
                   doc->files[files::notes_file].loaded
               ? frame
               : nullptr;
}

// The id of the first linear item of the book's spine.
std::string first_item(const vqm::doc::book& doc) {
    for (const auto& ref : doc.package.spine)
        if (ref.linear)
            return ref.idref;
    return std::string();
}

std::string documents_page(workspace& window) {
    auto* view = window.find_optional_child<library>(library_name);
    auto* grid = view ? view->find_optional_child<library_documents>("folder_documents") : nullptr;
    const auto html =
        grid && grid->browser ? bat::bc::find_box(grid->browser->node, "html") : nullptr;
    if (!html)
        return std::string();
    return html->tag.html ? *html->tag.html
                          : bat::bc::get_child_text(bat::bc::bcf_name("source"), html, "");
}

bool open_book() {
    on_main_window([](workspace& window) { window.open_selected_file(book_path()); });
    return wait_until([](workspace& window) { return shown(window) != nullptr; }, "the book shown");
}

void play() {
    if (!program_script::wait_for_main_buttons() ||
        !wait_until([](workspace& window) { return window.library && window.library->loaded; },
                    "the library read") ||
        !open_book())
        return;

    // The next page, and a note on it.
    std::string docid;
    on_main_window([&docid](workspace& window) {
        vqm::frame::book* frame = shown(window);
        docid = frame->document->docid;
        frame->on_next_page();
    });
    if (!wait_until(
            [](workspace& window) {
                vqm::frame::book* frame = shown(window);
                return frame && (frame->position->item_id != first_item(*frame->document) ||
                                 frame->position->page != 0);
            },
            "the next page"))
        return;
    on_main_window([](workspace& window) {
        vqm::frame::book* frame = shown(window);
        pui::selection passage;
        passage.text = "chapter";
        frame->document->add_note(frame->position->item_id,
                                  *vqm::doc::locator::position::make_item(*frame->position),
                                  passage, "A note of mine");
    });
    report("a note on the next page");

    // Into the library, which opens over the book; deleted there.
    on_main_window([docid](workspace& window) {
        auto entry = std::make_shared<hicl::item>("document", "the_entry");
        for (const auto& [name, text] : std::map<std::string, std::string>{
                 {"docid", docid}, {"title", "Two Chapters"}, {"format", "epub"}})
            entry->values[name] = hicl::item::value(text);
        window.library->add_new_document(window.library->get_root_folder()->id, entry);
        window.on_open_library();
    });
    if (!wait_until(
            [](workspace& window) {
                return documents_page(window).find("Two Chapters") != std::string::npos &&
                       reading(window) && !window.views.empty() &&
                       window.views.back() == library_name;
            },
            "the library over the book"))
        return;
    on_main_window([](workspace& window) {
        auto* view = window.find_optional_child<library>(library_name);
        auto* grid = view->find_optional_child<library_documents>("folder_documents");
        grid->on_navigate("#event?act_=menu&id_=the_entry", {{"mouse.screen_pos.x", "100"},
                                                             {"mouse.screen_pos.y", "100"},
                                                             {"mouse.rel_pos_.x", "20"},
                                                             {"mouse.rel_pos_.y", "20"}});
        grid->on_popup_menu("the_entry", "remove_from_library");
        grid->on_confirm_delete("the_entry", true);
    });
    if (wait_until(
            [](workspace& window) {
                return documents_page(window).find("Two Chapters") == std::string::npos &&
                       !reading(window);
            },
            "the book closed with its deletion"))
        report("the book closed with its deletion");
    // Whatever happened, the book is closed before it is opened again.
    on_main_window([](workspace& window) {
        for (auto it = window.children.begin(); it != window.children.end(); ++it)
            if (it->first.rfind("$$doc_frame$$_", 0) == 0) {
                window.on_close_document(it->first);
                break;
            }
    });
    if (!wait_until([](workspace& window) { return !reading(window); }, "the book closed"))
        return;

    // Opened again, it starts afresh.
    if (!open_book())
        return;
    on_main_window([](workspace& window) {
        vqm::frame::book* frame = shown(window);
        if (frame->document->notes.empty())
            report("opened again without notes");
        if (frame->position->item_id == first_item(*frame->document) && frame->position->page == 0)
            report("opened again at the first page");
    });
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        if (test_fixtures::running_role() != role_name || report_folder().empty())
            return;
        std::error_code error;
        fs::copy_file(fs::path(test_paths::source_dir()) / "tests/fixtures/epub/two_chapters.epub",
                      book_path(), fs::copy_options::overwrite_existing, error);
        headless::options o;
        o.screen_width = screen_width;
        o.screen_height = screen_height;
        o.desktop_color = 0xFF000000;
        headless::activate(o);
        // What the program registers at its start.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        library::register_factory();
        program_script::read_new_books_one_page_at_80();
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

TEST(delete_open_book_program, ABookDeletedWhileOpenClosesAndComesBackWithoutNotesOrPlace) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_delete_open_book_");
    const pid_t pid = test_fixtures::spawn_headless_role(role_name, root, root / "data");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(test_fixtures::report_lines(root),
              (std::vector<std::string>{
                  "a note on the next page", "the book closed with its deletion",
                  "opened again without notes", "opened again at the first page", "exit 0"}));
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

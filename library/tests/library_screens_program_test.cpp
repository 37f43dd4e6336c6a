// The library view, the quick desk and the folder chooser as a new user
// meets them: the program's real entry, controller, main window and default
// skin in a child process on the headless desktop, twice over one data
// folder. The first run puts a folder "Travel" and moby-dick.epub (as a
// file on the disk) into the new library, then, through the screens'
// own handlers, opens the library, makes, renames and deletes a folder,
// walks into "Travel", closes and opens the folder pane, moves the book
// through the chooser, opens it from its cover and closes it, and opens
// the quick desk. The second run opens the library, which starts at the
// last folder shown, then opens wasteland.epub from the disk and follows
// the title line's "add to your library" link to the chooser. The children
// report to a file what they saw and save the screens the parent compares.
#include "windowing/app/entry.h"

#include "documents/library/library.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "library/frames/folder_name_editor.h"
#include "library/frames/folder_selector.h"
#include "library/frames/library_frame.h"
#include "library/frames/library_navbar.h"
#include "library/grids/library_documents.h"
#include "library/grids/library_folders.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

// The parent passes one of these names to the child it starts, and child_role::SetUp plays the
// matching script. A process whose role is neither of them goes on as the ordinary test program.
const char* const first_role = "library_screens_first";
const char* const second_role = "library_screens_again";
// Names of the main window's children that hold the two screens. Both are looked up as the same
// library type, so the helpers below read either one.
const char* const library_name = "$$library_frame$$";
const char* const desk_name = "$desk_frame$";
// Written as the entry's "docid" in play_first and searched for in book_entry, so both must use
// this one constant.
const char* const book_docid = "00112233445566778899aabbccddeeff";

using test_fixtures::report;
using test_fixtures::report_folder;

// The child waits for these pictures in shoot and the parent compares with them again, so both
// sides must read the same folder.
fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "library/tests/fixtures";
}

// Serves both as the "local_file" of the entry made in play_first and as the answer to the
// program's open dialog.
std::string book(const char* file) {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" / file);
}

// ---- the child's side ----

constexpr int screen_width = 1280;
// The middle of this screen is also the point handed to close_main_window at the end of a script.
constexpr int screen_height = 800;
using program_script::on_main_window;
using program_script::on_ui;
using vqm::frame::library;
using vqm::frame::library_documents;
using vqm::frame::library_folders;
using vqm::frame::library_navbar;
using vqm::frame::workspace;

// The picture is taken on the UI thread and filled in through a reference to a local, so this
// counts on on_ui returning only once the function has run.
headless::image screen() {
    headless::image shot;
    on_ui([&shot] { shot = headless::screen(); });
    return shot;
}

// Waits (bounded against a hang) until `done` holds on the main window.
bool wait_until(const std::function<bool(workspace&)>& done, const std::string& what) {
    // 6000 turns with 20 ms of sleep each give a step at least two minutes before it is called
    // lost.
    for (int i = 0; i < 6000; ++i) {
        // Set back on each turn, so only what the window shows in this turn can end the wait.
        bool held = false;
        on_main_window([&](workspace& window) { held = done(window); });
        if (held)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The extra line breaks the parent's comparison of the report and names the step that got
    // stuck.
    report("never: " + what);
    return false;
}

// Saves the screen as `name` in the report folder once it shows what the
// expected picture shows (the parent compares them); an update of the
// expected pictures takes it once the pages have had time to be drawn.
void shoot(const std::string& name) {
    platform::image::bitmap expected;
    // False both when the pictures are being updated and when the expected one cannot be loaded; a
    // new picture therefore needs no file beforehand.
    const bool compare = !std::getenv("QUARLO_UPDATE_GOLDEN") &&
                         platform::image::load_file((fixtures() / name).string(), expected) ==
                             platform::image::status::ok;
    // With nothing to compare there is no sign that drawing is finished, so a fixed pause takes
    // the place of the loop below.
    if (!compare)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    // At most 3000 turns of 20 ms, a minute of sleep plus the time of the comparisons. Running out
    // is not reported here: the last screen is saved all the same, and the parent's comparison
    // shows the difference.
    for (int i = 0; compare && i < 3000 &&
                    !screen_test::screen_matches(screen(), expected, screen_test::match::text);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    headless::save_png(screen(), (report_folder() / name).string());
}

// Reading frames are known by the prefix of their child name, and rfind from position 0 tests just
// that prefix. The first match is returned as a copy, or an empty string when no book is open,
// which the waits use as the sign that a book is closed.
std::string reading_frame(workspace& window) {
    for (const auto& [name, child] : window.children)
        if (name.rfind("$$doc_frame$$_", 0) == 0)
            return name;
    return std::string();
}

// The readers below accept a null screen and answer with empty text or false, so a wait condition
// can ask for a screen that does not exist yet and just stays unmet.
library* screen_of(workspace& window, const char* name = library_name) {
    return window.find_optional_child<library>(name);
}

// The page of a web box, as given or from its filled `source`.
std::string page(const jj::xml::layout_pointer& html) {
    // A missing box reads as an empty page, which lets the callers pass on the result of a lookup
    // unchecked.
    if (!html)
        return std::string();
    // Text held by the node itself goes before the text of its "source" child.
    if (html->tag.html)
        return *html->tag.html;
    return bat::bc::get_child_text(bat::bc::bcf_name("source"), html, "");
}
// Works for the folder grid and the document grid alike, since it needs only their browser's node.
// A grid without a browser yet gives an empty page.
template <class Grid> std::string grid_page(const Grid* grid) {
    return grid && grid->browser ? page(bat::bc::find_box(grid->browser->node, "html"))
                                 : std::string();
}
std::string folders_page(library* s) {
    return s ? grid_page(s->find_optional_child<library_folders>("folders")) : std::string();
}
std::string documents_page(library* s) {
    return s ? grid_page(s->find_optional_child<library_documents>("folder_documents"))
             : std::string();
}
library_navbar* bar_of(library* s) {
    return s ? s->find_optional_child<library_navbar>("navbar") : nullptr;
}
// The crumbs are read as page text, so a test for a folder name in them is a plain substring
// search.
std::string crumbs(library* s) {
    library_navbar* bar = bar_of(s);
    return bar && bar->crumb_html ? page(bar->crumb_html->node) : std::string();
}
std::string title(library* s) {
    return s ? page(bat::bc::find_box(bat::bc::find_box(s->element, "frame_title"), "html"))
             : std::string();
}
// A button without a "visible" property counts as shown, because "yes" is the default; a missing
// bar or button counts as hidden.
bool goback_shown(library* s) {
    library_navbar* bar = bar_of(s);
    return bar && bar->goback_button &&
           bat::bc::get_child_text(bat::bc::bcf_name("visible"), bar->goback_button->node, "yes") ==
               "yes";
}
// The key of the subfolder named `name` of the folder shown; empty when none.
std::string subfolder(library* s, const std::string& name) {
    // Looks in the library's own data for the folder shown, not in the page. The scripts know
    // folders by name, while the grid's links and menus take keys.
    const auto folders =
        s ? vqm::doc::library::get_item_list(s->current_folder, "folders", false) : nullptr;
    if (folders)
        for (const auto& f : *folders)
            if (vqm::doc::entry_text(*f, "name") == name)
                return f->id;
    return std::string();
}
// The key of the entry of the book in the folder shown; empty when none.
std::string book_entry(library* s) {
    // Found by document id and not by the entry's key, so the lookup does not depend on which key
    // the entry has in the folder it was moved to.
    const auto documents =
        s ? vqm::doc::library::get_item_list(s->current_folder, "documents", false) : nullptr;
    const auto entry = documents ? vqm::doc::find_entry(*documents, book_docid) : nullptr;
    return entry ? entry->id : std::string();
}
// The mouse fields of a click on an item's menu button.
std::map<std::string, std::string> menu_click() {
    // The handlers take the mouse position as text fields next to the link, so a menu opened from
    // a script has to supply them itself.
    return {{"mouse.screen_pos.x", "100"},
            {"mouse.screen_pos.y", "100"},
            {"mouse.rel_pos_.x", "20"},
            {"mouse.rel_pos_.y", "20"}};
}
// Answers the library's folder name dialog with `name`.
void answer_name(const std::string& name) {
    // Sends the fields of the dialog's form as if OK had been pressed. Without an open dialog
    // nothing happens, and the caller's next wait reports the step.
    on_main_window([name](workspace& window) {
        library* s = screen_of(window);
        if (auto* editor =
                s ? s->find_optional_child<vqm::frame::folder_name_editor>("folder_name_editor")
                  : nullptr)
            editor->on_navigate("", {{"name", name}, {"done", "OK"}});
    });
}
bool close_book() {
    on_main_window([](workspace& window) {
        // A copy of the name, so it does not depend on the window's list of children while the
        // close handler runs.
        const std::string name = reading_frame(window);
        if (!name.empty())
            window.on_close_document(name);
    });
    // With no book open this holds at once, so closing twice does no harm to a script.
    return wait_until([](workspace& window) { return reading_frame(window).empty(); },
                      "the book closed");
}

bool start() {
    // The buttons come first because the window must be up before its library can be asked about.
    // After success the scripts use window.library without a null test.
    return program_script::wait_for(program_script::main_buttons_ready) &&
           wait_until([](workspace& window) { return window.library && window.library->loaded; },
                      "the library read");
}

// Each step starts an action on the main window and then waits until its effect can be seen, since
// the next step builds on it. A wait that fails returns early; the user thread in child_role still
// closes the window, so the program ends and the parent finds the later lines missing.
void play_first() {
    if (!start()) {
        report("no main window");
        return;
    }
    // The new user's library: the folder "Travel" and the book in the
    // root, kept as a file on the disk.
    on_main_window([](workspace& window) {
        // The content is put straight into the library's data before the screen is first opened;
        // the later changes go through the screens' handlers.
        const auto root = window.library->get_root_folder();
        window.library->create_folder(root, "Travel");
        auto entry = std::make_shared<hicl::item>("document", "moby_entry");
        // The range-for keeps the temporary map alive for the whole loop. Each pair becomes one
        // text value of the entry.
        for (const auto& [name, text] :
             std::map<std::string, std::string>{{"docid", book_docid},
                                                {"title", "Moby-Dick"},
                                                {"author", "Herman Melville"},
                                                {"format", "epub"},
                                                {"local_file", book("moby-dick.epub")}})
            entry->values[name] = hicl::item::value(text);
        window.library->add_new_document(root->id, entry);
    });

    on_main_window([](workspace& window) { window.on_open_library(); });
    // Title, crumbs, folders and documents are separate pages, so the picture is taken only after
    // all four have their text.
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                return title(s).find("Library") != std::string::npos &&
                       crumbs(s).find("[Library]") != std::string::npos &&
                       folders_page(s).find("Travel") != std::string::npos &&
                       documents_page(s).find("Moby-Dick (epub)") != std::string::npos;
            },
            "the library"))
        return;
    report("library with crumbs, folders and documents");
    // Has to be taken before the folder steps below, as the expected picture belongs to the
    // library with "Travel" alone.
    shoot("library_program.png");

    // The folder grid's add button opens the dialog.
    on_main_window([](workspace& window) {
        // If the grid or its button is missing nothing is clicked, and the wait for the dialog
        // ends the script with its own line.
        library* s = screen_of(window);
        auto* grid = s ? s->find_optional_child<library_folders>("folders") : nullptr;
        if (grid && grid->add_button)
            grid->add_button->on_click();
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                return s && s->find_child("folder_name_editor");
            },
            "the name dialog"))
        return;
    // The same editor serves creating and renaming; only the action that opened it differs.
    answer_name("Novels");
    if (!wait_until(
            [](workspace& window) {
                return folders_page(screen_of(window)).find("Novels") != std::string::npos;
            },
            "Novels"))
        return;
    report("created Novels");
    // Its menu renames it, then deletes it after the confirmation.
    on_main_window([](workspace& window) {
        library* s = screen_of(window);
        auto* grid = s ? s->find_optional_child<library_folders>("folders") : nullptr;
        // The key was given when the folder was made, so it is looked up by name just before use.
        const std::string key = subfolder(s, "Novels");
        if (grid && !key.empty()) {
            // The link opens the menu as a click would, and the next call hands over the chosen
            // command directly, with no mouse on the popup itself.
            grid->on_navigate("#event?act_=menu&id_=" + key, menu_click());
            grid->on_popup_menu(key, "edit_folder_name");
        }
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                return s && s->find_child("folder_name_editor");
            },
            "the rename dialog"))
        return;
    answer_name("Essays");
    if (!wait_until(
            [](workspace& window) {
                return folders_page(screen_of(window)).find("Essays") != std::string::npos;
            },
            "Essays"))
        return;
    report("renamed to Essays");
    on_main_window([](workspace& window) {
        library* s = screen_of(window);
        auto* grid = s ? s->find_optional_child<library_folders>("folders") : nullptr;
        // Looked up again under the new name, which also shows that the rename reached the
        // library's data and not just the page.
        const std::string key = subfolder(s, "Essays");
        if (grid && !key.empty()) {
            // Asks the question first and then delivers its "ok", in the order a user would cause
            // them.
            grid->confirm_delete(key);
            grid->on_confirm_delete("message", key, "ok");
        }
    });
    if (!wait_until(
            [](workspace& window) {
                return folders_page(screen_of(window)).find("Essays") == std::string::npos;
            },
            "Essays deleted"))
        return;
    report("deleted Essays");

    // The book goes to "Travel" through the chooser.
    on_main_window([](workspace& window) {
        library* s = screen_of(window);
        auto* grid = s ? s->find_optional_child<library_documents>("folder_documents") : nullptr;
        if (grid) {
            // The entry's key is read from the folder shown, which is still the root here.
            grid->on_navigate("#event?act_=menu&id_=" + book_entry(s), menu_click());
            grid->on_popup_menu(book_entry(s), "move_document");
        }
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                auto* chooser =
                    s ? s->find_optional_child<vqm::frame::folder_selector>("folder_selector")
                      : nullptr;
                // The chooser holds a library frame of its own, so folders_page reads it like the
                // main screen. Waiting for "Travel" matters because the next step walks into that
                // folder.
                return chooser && chooser->library_frame &&
                       folders_page(chooser->library_frame.get()).find("Travel") !=
                           std::string::npos;
            },
            "the chooser"))
        return;
    shoot("chooser_program.png");
    on_main_window([](workspace& window) {
        library* s = screen_of(window);
        // Used without null tests, since the wait above has just seen both the chooser and its
        // inner library.
        auto* chooser = s->find_optional_child<vqm::frame::folder_selector>("folder_selector");
        library* inner = chooser->library_frame.get();
        // The inner library must show "Travel" before the select link is followed, because the
        // choice is made from the folder it is showing.
        inner->goto_folder(subfolder(inner, "Travel"));
        bar_of(inner)->on_select_navigate("#event?act_=select", {});
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                // Three signs together: the chooser is gone, the root's data no longer has the
                // entry, and the page has been drawn without it.
                return s && !s->find_child("folder_selector") && book_entry(s).empty() &&
                       documents_page(s).find("Moby-Dick") == std::string::npos;
            },
            "the book moved"))
        return;
    report("moved through the chooser");
    // Its message's OK.
    on_main_window([](workspace& window) {
        // The move leaves a message box on the library screen; its result is delivered by hand,
        // and the wait below makes sure it is gone before the next click.
        if (library* s = screen_of(window))
            s->on_message_result("message_box", nullptr, "ok");
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                return s && !s->find_child("message_box");
            },
            "the message gone"))
        return;

    // A folder link shows the folder, its crumbs and the go-back button.
    on_main_window([](workspace& window) {
        library* s = screen_of(window);
        // From the root, so subfolder finds "Travel" among the folders shown.
        if (auto* grid = s ? s->find_optional_child<library_folders>("folders") : nullptr)
            grid->on_navigate("#event?act_=goto&id_=" + subfolder(s, "Travel"), {});
    });
    if (!wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                // The book's title in this folder confirms the other half of the move: it arrived
                // here as well as leaving the root.
                return crumbs(s).find("Travel") != std::string::npos && goback_shown(s) &&
                       documents_page(s).find("Moby-Dick (epub)") != std::string::npos;
            },
            "Travel"))
        return;
    report("Travel with crumbs and go-back");
    shoot("subfolder_program.png");

    // The folder pane closes and opens again.
    std::string closed, opened;
    // The same button is clicked twice. The first pass stores the pane's edge after closing, the
    // second after opening.
    for (std::string* edge : {&closed, &opened}) {
        on_main_window([](workspace& window) {
            library* s = screen_of(window);
            bar_of(s)->show_folders_button->on_click();
        });
        on_main_window([edge](workspace& window) {
            // The right edge of the pane tells its state: "0" when it is closed and "0.3" when it
            // is open. A missing coordinate gives an empty string, which matches neither.
            const auto right = bat::bc::find_corner_coord(
                "top-right", "x", bat::bc::find_box(screen_of(window)->element, "folder_box"));
            *edge = right ? right->text() : std::string();
        });
    }
    // No early return here: a wrong edge only leaves out this line, and the later steps do not
    // need the pane.
    if (closed == "0" && opened == "0.3")
        report("the pane closed and opened");

    // The cover opens the book; closing it shows the library again.
    on_main_window([](workspace& window) {
        // The library still shows "Travel", so book_entry finds the moved entry under its present
        // key.
        library* s = screen_of(window);
        if (auto* grid =
                s ? s->find_optional_child<library_documents>("folder_documents") : nullptr)
            grid->on_navigate("#event?act_=goto&id_=" + book_entry(s), {});
    });
    if (!wait_until([](workspace& window) { return !reading_frame(window).empty(); },
                    "the book opened"))
        return;
    report("opened from its cover");
    if (!close_book())
        return;
    // Asks for the library at the end of the window's views, not just for its existence, since the
    // screen remains a child while a book is shown. A failure here does not stop the script, as
    // the desk opens on its own.
    if (wait_until(
            [](workspace& window) {
                return !window.views.empty() && window.views.back() == library_name;
            },
            "the library again"))
        report("the library again");

    on_main_window([](workspace& window) { window.on_open_desk(); });
    if (!wait_until(
            [](workspace& window) {
                // Read with the same helpers under the desk's name. It is expected to be empty
                // because no step has put a book on it.
                library* s = screen_of(window, desk_name);
                return title(s).find("Quick Desk") != std::string::npos &&
                       documents_page(s).find("quick desk is empty") != std::string::npos;
            },
            "the desk"))
        return;
    report("the desk");
    shoot("desk_program.png");
}

// Depends on the data folder left by play_first: the last folder shown there was "Travel", with
// the book inside.
void play_again() {
    if (!start()) {
        report("no main window");
        return;
    }
    on_main_window([](workspace& window) { window.on_open_library(); });
    // A failure is reported but does not end the script, because opening a file from the disk does
    // not need the library screen.
    if (wait_until(
            [](workspace& window) {
                library* s = screen_of(window);
                return crumbs(s).find("Travel") != std::string::npos &&
                       documents_page(s).find("Moby-Dick (epub)") != std::string::npos;
            },
            "the last folder"))
        report("reopened on Travel");
    // A book from the disk offers to join the library; the link opens the
    // chooser.
    on_main_window([](workspace& window) { window.on_open_file(); });
    // Filled in by the wait below and used again for the click, so both speak of the same reading
    // frame.
    std::string frame;
    if (!wait_until(
            [&frame](workspace& window) {
                // Stays empty until a book is open, and the title line may get its text later
                // still; the condition covers both.
                frame = reading_frame(window);
                auto* reading = window.find_optional_child<vqm::frame::active>(frame);
                return reading &&
                       page(bat::bc::find_box(bat::bc::find_box(reading->element, "frame_title"),
                                              "html"))
                               .find("add to your") != std::string::npos;
            },
            "the offer"))
        return;
    report("offers add to your library");
    // The frame and its boxes need no tests here, since the wait has just read the offer through
    // the same path.
    on_main_window([frame](workspace& window) {
        auto* reading = window.find_optional_child<vqm::frame::active>(frame);
        const auto html =
            bat::bc::find_box(bat::bc::find_box(reading->element, "frame_title"), "html");
        // Calls the navigate callback stored on the title's node, as the web box does for a
        // followed link, so the link's position on the screen does not matter.
        std::get<bat::node_state::navigate_slot>(html->tag.callbacks)("#event?act_=goto", {});
    });
    if (wait_until(
            [](workspace& window) {
                // Here the chooser is a child of the main window, while in the first run it was a
                // child of the library screen.
                auto* chooser =
                    window.find_optional_child<vqm::frame::folder_selector>("folder_selector");
                return chooser && chooser->get_folder() &&
                       title(chooser->library_frame.get()).find("Select folder") !=
                           std::string::npos;
            },
            "the chooser"))
        report("the link opens the chooser");
}

// GoogleTest sets up global environments before it runs any test. In a child this SetUp never
// returns: it plays the program and leaves through _exit, so the child runs none of the tests.
struct child_role : ::testing::Environment {
    void SetUp() override {
        const std::string role = test_fixtures::running_role();
        if ((role != first_role && role != second_role) || report_folder().empty())
            return;
        // The headless desktop is made active before anything is registered and before WinMain
        // opens the first window.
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
        vqm::frame::folder_selector::register_factory();
        // Stands in for the user at the open dialog. Only the second script calls on_open_file and
        // so gets this book.
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request&) { return book("wasteland.epub"); });
        // WinMain keeps this thread busy until the program ends, so the script plays on another
        // one and reaches the window through on_main_window.
        std::thread user([role] {
            if (role == first_role)
                play_first();
            else
                play_again();
            // Runs after a failed script too; without it WinMain would not return and the parent
            // would wait forever.
            program_script::close_main_window({screen_width / 2, screen_height / 2});
        });
        const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
        // Joined before the exit line is written, so that line is the last of the report.
        user.join();
        report("exit " + std::to_string(code));
        // _exit does not flush the C streams, so that is done first. It skips static destructors
        // and the rest of the test run; an exit status has room for eight bits only.
        std::fflush(nullptr);
        _exit(code & 0xFF);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

// Runs the program as `role` over the data folder of `root`; the lines it
// reported.
std::vector<std::string> run_child(const fs::path& root, const std::string& role) {
    // Both runs get the same "data" folder under the root, and through it the second run sees what
    // the first one kept.
    const pid_t pid = test_fixtures::spawn_headless_role(role, root, root / "data");
    if (pid <= 0)
        return {"no child"};
    // The status is not looked at: a child that dies early lacks the "exit 0" line, which the
    // comparison of the lines catches.
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> lines = test_fixtures::report_lines(root);
    // Removed so that the lines of the first run cannot show up in the second run's report.
    fs::remove(root / "report.txt");
    return lines;
}

// The order of the two runs matters, as the second opens the library the first one filled. The
// full lists are compared, so a missing, extra or misplaced line fails the test.
TEST(library_screens_program, ANewUsersLibraryDeskAndChooserAcrossARestart) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_library_screens_");
    EXPECT_EQ(run_child(root, first_role),
              (std::vector<std::string>{
                  "library with crumbs, folders and documents", "created Novels",
                  "renamed to Essays", "deleted Essays", "moved through the chooser",
                  "Travel with crumbs and go-back", "the pane closed and opened",
                  "opened from its cover", "the library again", "the desk", "exit 0"}));
    EXPECT_EQ(run_child(root, second_role),
              (std::vector<std::string>{"reopened on Travel", "offers add to your library",
                                        "the link opens the chooser", "exit 0"}));
    for (const char* name : {"library_program.png", "chooser_program.png", "subfolder_program.png",
                             "desk_program.png"}) {
        SCOPED_TRACE(name);
        // The children saved their pictures in the report folder, which is this root.
        const headless::image shot = screen_test::load_screen(root / name);
        // Stops here if the child never saved the picture, as there is nothing to compare.
        ASSERT_GT(shot.width, 0);
        screen_test::expect_screen(shot, fixtures(), name, screen_test::match::text);
    }
    // After a failure the folder stays, with the saved screens and the data in it for a look.
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

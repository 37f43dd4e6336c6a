// The 3D book as a new user meets it: the program's real entry, controller,
// main window and default skin in a child process, with a fresh data folder
// on the headless desktop (books read one page at a time at 80 %). A script
// thread in the child plays the user with the mouse, at the places where
// the installed layout shows the buttons:
// - the open-file button opens moby-dick.epub (its own cover picture); the
//   menu button opens the book menu, whose cover button fades the book in;
// - the wheel and a drag over the book change the picture;
// - the cover menu: front, then "Custom image..." with a JPEG the test
//   writes; the loading status shows, then the new front, and the front
//   design gets a snapshot at most 216 pixels wide; "Use default" puts the
//   first picture back; the close button shows the page again;
// - hefty-water.epub (a generated cover page) opened the same way shows its
//   book.
// The child saves the screens after the fades and reports what it saw; the
// parent compares them with the expected pictures.
#include "windowing/app/entry.h"

#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_popup.h"
#include "cover3d/frames/cover_sources.h"
#include "cover3d/frames/view3d.h"
#include "cover3d/register_cover3d.h"
#include "data/manager/tests/manager_stage.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_screens.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/image.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;
using program_script::on_main_window;
using program_script::on_ui;
using program_script::point_in;
using program_script::screen;
using program_script::settle_screen;
using program_script::wait_for_screen;
using program_script::wait_until;
using test_fixtures::report;
using test_fixtures::report_folder;
using vqm::frame::book_cover;
using vqm::frame::workspace;

const char* const role_name = "cover_new_user";

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "cover3d" / "screen" / "tests" / "fixtures";
}

std::string test_book(const std::string& name) {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" / name);
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
const char* const open_file_button = "/main_window/main/open_file_button";

// What the file dialog answers: the book to open next, or the custom cover
// picture when the dialog asks for images.
std::mutex answers_lock;
std::string next_book;
std::string custom_picture;

// Set once the loading status showed while the custom picture was taken.
std::atomic<bool> status_seen{false};

// The reading frame shown last, or null.
vqm::frame::publication* reader(workspace& window) {
    return window.views.empty()
               ? nullptr
               : window.find_optional_child<vqm::frame::publication>(window.views.back());
}

book_cover* cover(workspace& window) {
    auto* r = reader(window);
    return r ? r->find_optional_child<book_cover>("book_cover") : nullptr;
}

vqm::frame::cover_popup* cover_menu(workspace& window) {
    auto* c = cover(window);
    return c ? c->find_optional_child<vqm::frame::cover_popup>("cover_popup") : nullptr;
}

// The id of the visible box `id` below the element of the frame `find`
// gives, once there is one; empty when it never shows.
std::string box_of(const std::function<vqm::frame::active*(workspace&)>& find,
                   const std::string& id) {
    std::string found;
    wait_until(
        [&](workspace& window) {
            vqm::frame::active* frame = find(window);
            const auto box = frame ? bat::bc::find_box(frame->element, id) : nullptr;
            if (box && bat::bc::is_visible(box))
                found = box->tag.id;
            return !found.empty();
        },
        "the box " + id);
    return found;
}

// Presses and releases the left button at `at`, coming from its left so
// that it is hot when pressed.
void click(w::point at) {
    program_script::click(at, {-30, 0});
}

// Clicks the box `id` of the frame `find` gives; false when it never shows.
bool click_box(const std::function<vqm::frame::active*(workspace&)>& find, const std::string& id) {
    const w::point at = point_in(box_of(find, id), 0.5f, 0.5f);
    if (at.x < 0) {
        report("no button " + id);
        return false;
    }
    click(at);
    return true;
}

// Clicks the item `id` of the part `part` ("main" or "submenu") of the
// cover menu once it shows.
bool click_cover_menu_item(const std::string& part, const std::string& id) {
    return click_box(
        [part](workspace& window) -> vqm::frame::active* {
            auto* menu = cover_menu(window);
            return menu ? menu->find_optional_child<vqm::frame::active>(part) : nullptr;
        },
        id);
}

// Waits until the screen shows the expected picture `golden` (from `folder`),
// then saves it as `name`; while the pictures are made anew
// (QUARLO_UPDATE_GOLDEN), waits for the screen to settle instead.
bool wait_and_save(const fs::path& folder, const std::string& golden, const std::string& name) {
    bool shown = false;
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        settle_screen();
        shown = true;
    } else {
        platform::image::bitmap expected;
        if (platform::image::load_file((folder / golden).string(), expected) !=
            platform::image::status::ok)
            report("no expected picture " + golden);
        else
            shown = wait_for_screen([&](const headless::image& s) {
                return screen_test::screen_matches(s, expected, screen_test::match::text);
            });
    }
    headless::save_png(screen(), (report_folder() / name).string());
    return shown;
}

// The face texture of the shown book's scene.
std::string face_texture(workspace& window) {
    auto* c = cover(window);
    auto* v = c ? c->view() : nullptr;
    auto* s = v ? v->get_scene() : nullptr;
    return s ? s->textures["tex_face_cover"].source : std::string();
}

// Opens `book` with the open-file button and waits until its frame is
// placed at a page.
bool open_book(const std::string& book) {
    {
        std::lock_guard<std::mutex> hold(answers_lock);
        next_book = book;
    }
    // The button opens files once the main window has its library.
    std::size_t views = 0;
    if (!wait_until(
            [&views](workspace& window) {
                views = window.views.size();
                return window.user_library() != nullptr;
            },
            "the library"))
        return false;
    const w::point button = point_in(open_file_button, 0.5f, 0.5f);
    if (button.x < 0) {
        report("no open-file button");
        return false;
    }
    click(button);
    return wait_until(
        [views](workspace& window) {
            auto* r = window.views.size() > views ? reader(window) : nullptr;
            return r && r->package_ready && r->position;
        },
        "the book " + fs::path(book).filename().string());
}

// The book menu's cover button, then the book fading in to its end.
bool show_cover(const std::string& golden, const std::string& name) {
    if (!click_box([](workspace& window) { return reader(window); }, "menu_button") ||
        !click_box(
            [](workspace& window) -> vqm::frame::active* {
                auto* r = reader(window);
                return r ? r->find_optional_child<vqm::frame::active>("book_menu") : nullptr;
            },
            "cover_button"))
        return false;
    if (!wait_until(
            [](workspace& window) {
                auto* c = cover(window);
                return c && c->scene_ready && !(c->current_alpha < c->target_alpha);
            },
            "the book faded in"))
        return false;
    return wait_and_save(fixtures(), golden, name);
}

bool changes_screen(const std::function<void()>& act, const std::string& what) {
    const headless::image before = screen();
    act();
    if (wait_for_screen([&](const headless::image& s) { return s.bgra != before.bgra; }))
        return true;
    report("no change by " + what);
    return false;
}

// Opens the cover menu, takes the front and clicks `command` in the sub
// menu.
bool front_command(const std::string& command) {
    return click_box([](workspace& window) { return cover(window); }, "menu_button") &&
           click_cover_menu_item("main", "change_front_cover_button") &&
           click_cover_menu_item("submenu", command);
}

// The server path of the front design's snapshot; empty while there is
// none.
std::string front_snapshot(workspace& window) {
    auto* r = reader(window);
    if (!r || !r->document)
        return std::string();
    const auto value =
        vqm::frame::find_used_item_value(r->document->edition_items, "front_cover", "snapshot");
    const auto* path = std::get_if<hicl::item::value::path>(&value.content);
    return path ? path->path : std::string();
}

void play() {
    if (!program_script::wait_for_main_buttons()) {
        report("no main window");
        return;
    }
    if (!open_book(test_book("moby-dick.epub")))
        return;
    const fs::path reading_fixtures =
        fs::path(test_paths::source_dir()) / "reading" / "tests" / "fixtures";
    if (!wait_and_save(reading_fixtures, "moby_dick_program_page1.png", "page.png"))
        return;
    const headless::image page = screen();
    report("moby-dick opened");
    if (!show_cover("moby_dick_program_cover.png", "moby_dick_cover.png"))
        return;
    report("the book faded in");
    std::string first_face;
    on_main_window([&first_face](workspace& window) { first_face = face_texture(window); });

    // The wheel zooms, a drag turns.
    const w::point book =
        point_in(box_of([](workspace& window) { return cover(window); }, "content"), 0.5f, 0.5f);
    on_ui([book] { headless::mouse_move(book); });
    if (!changes_screen([book] { on_ui([book] { headless::wheel(book, 120); }); }, "the wheel"))
        return;
    report("the wheel changes the picture");
    if (!changes_screen(
            [book] {
                on_ui([book] { headless::mouse_down(book); });
                for (int step = 1; step <= 6; ++step) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    on_ui([book, step] { headless::mouse_move({book.x + 15 * step, book.y}); });
                }
                on_ui([book] { headless::mouse_up({book.x + 90, book.y}); });
            },
            "a drag"))
        return;
    report("a drag changes the picture");

    // A custom front: the status shows while it is taken (the dialog's
    // answer holds the UI thread until the frame has shown it, so that the
    // picture cannot be on before the look), then the new front and its
    // snapshot.
    if (!front_command("select_custom_cover_button"))
        return;
    if (!wait_until([](workspace&) { return status_seen.load(); }, "the loading status"))
        return;
    report("the loading status shows");
    std::string snapshot;
    if (!wait_until(
            [&first_face, &snapshot](workspace& window) {
                const std::string face = face_texture(window);
                snapshot = front_snapshot(window);
                return !face.empty() && face != first_face && !snapshot.empty();
            },
            "the custom front and its snapshot"))
        return;
    // The snapshot's copy in the user's cache, under its server path (the
    // default cover removes it again).
    unsigned width = 0;
    const char* data = std::getenv("XDG_DATA_HOME");
    for (const auto& e : fs::recursive_directory_iterator(data ? data : "/nonexistent"))
        if (e.path().filename() == fs::path(snapshot).filename()) {
            platform::image::bitmap picture;
            if (platform::image::load_file(e.path().string(), picture) ==
                platform::image::status::ok)
                width = picture.width;
        }
    report(width > 0 && width <= 216
               ? "the front's snapshot is at most 216 wide"
               : "the front's snapshot is " + std::to_string(width) + " wide");

    if (!front_command("use_default_cover_button"))
        return;
    if (!wait_until([&first_face](workspace& window) { return face_texture(window) == first_face; },
                    "the first picture again"))
        return;
    report("the default front is back");

    if (!click_box([](workspace& window) { return cover(window); }, "close_button"))
        return;
    if (!wait_for_screen(
            [&page](const headless::image& s) { return program_script::same_page(s, page); })) {
        report("no page after the close button");
        return;
    }
    report("the page shows again");

    if (!open_book(test_book("hefty-water.epub")) ||
        !show_cover("hefty_water_program_cover.png", "hefty_water_cover.png"))
        return;
    report("hefty-water's book faded in");
}

// After the dialog has answered with the custom picture: holds the UI
// thread, which the cover needs to show the new picture, until the frame
// shows its loading status (or a bounded wait ends).
void hold_until_status() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    tb::queue_thread* thread = nullptr;
    if (auto* manager = vqm::current_central_manager())
        thread = manager->thread.get();
    if (!thread)
        return;
    auto seen = std::make_shared<std::atomic<int>>(0);
    while (!status_seen && std::chrono::steady_clock::now() < end) {
        if (seen->load() == 0) {
            seen->store(1);
            thread->post([seen] {
                auto* manager = vqm::current_central_manager();
                auto* window = manager && manager->central
                                   ? dynamic_cast<workspace*>(manager->central->workspace.get())
                                   : nullptr;
                auto* c = window ? cover(*window) : nullptr;
                const auto line = c ? bat::bc::find_box(c->element, "text_status") : nullptr;
                if (line && bat::bc::is_visible(line))
                    status_seen = true;
                seen->store(0);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Writes the custom cover picture, a JPEG of blue and white bands.
std::string write_custom_picture() {
    constexpr unsigned width = 400, height = 600;
    std::vector<std::uint8_t> rgba(width * height * 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(y * width + x) * 4];
            const bool band = (y / 50) % 2 == 0;
            p[0] = band ? 30 : 240;
            p[1] = band ? 60 : 240;
            p[2] = band ? 200 : 240;
            p[3] = 255;
        }
    const std::string path = (report_folder() / "custom_cover.jpg").string();
    const auto picture = pui::make_pixel_image(rgba, width, height);
    return picture && pui::save_image(*picture, path) == pui::image_status::ok ? path
                                                                               : std::string();
}

bool asks_for_images(const platform::shell::file_dialog_request& request) {
    for (const auto& [description, pattern] : request.filters)
        if (pattern.find("jpg") != std::string::npos || pattern.find("png") != std::string::npos)
            return pattern.find("epub") == std::string::npos;
    return false;
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        if (test_fixtures::running_role() != role_name || report_folder().empty())
            return;
        // What the program registers at its start, but the library screens.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        vqm::register_cover3d();
        program_script::read_new_books_one_page_at_80();
        custom_picture = write_custom_picture();
        if (custom_picture.empty())
            report("no custom picture");
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request& request) {
                if (asks_for_images(request)) {
                    post_ui_call(false, [] { hold_until_status(); });
                    return custom_picture;
                }
                std::lock_guard<std::mutex> hold(answers_lock);
                return next_book;
            });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); }, play);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

void expect_saved_screen(const fs::path& saved, const std::string& golden) {
    const headless::image shot = screen_test::load_screen(saved);
    ASSERT_GT(shot.width, 0) << saved;
    screen_test::expect_screen(shot, fixtures(), golden, screen_test::match::text);
}

TEST(cover_program, ANewUserTurnsTheBookAndChangesItsFront) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_cover_program_");
    // The child waits for the expected pictures, or, while they are made
    // anew, for screens that settle.
    const pid_t pid = test_fixtures::spawn_headless_role(role_name, root, root / "data");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::vector<std::string> lines = test_fixtures::report_lines(root);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "moby-dick opened", "the book faded in", "the wheel changes the picture",
                         "a drag changes the picture", "the loading status shows",
                         "the front's snapshot is at most 216 wide", "the default front is back",
                         "the page shows again", "hefty-water's book faded in", "exit 0"}));
    expect_saved_screen(root / "moby_dick_cover.png", "moby_dick_program_cover.png");
    expect_saved_screen(root / "hefty_water_cover.png", "hefty_water_program_cover.png");
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

// reading_bench: how fast a book opens to its first page, and how fast a
// page turns, in the reading frame of the default skin; MuPDF's opening and
// layout of the same book beside it.
//
//   reading_bench [--runs N] [--turns N] [--no-mupdf] [BOOK.epub]
//
// Every run is a fresh process with a fresh data folder (no pagination, no
// measured page-view size, an empty download cache) on the headless
// desktop, its screen sized so that the single page of the magazine style
// (stored as the defaults under "0") is 600 x 800, with the program's two
// threads: the controller's, where the reading frame is made as the main
// window does and its layout is composed by the main window's controller,
// and the UI thread, which draws. A run times the frame until its page is
// on screen (unpack, compile, the page-view size measured, the page laid
// out and drawn), then turns the page N times (default 10), each from the
// reading frame's `on_next_page` until the new page is on screen. MuPDF
// runs `mutool run` with tools/bench/mupdf_count.js (open, layout 600x800
// at em 16). The last line is
//   first_page_ms=<median> turn_ms=<median> mupdf_ms=<median>
// (mupdf_ms left out when mutool is missing: tools/setup-deps --bench
// installs it). Before it, with --notes, the all-notes book's opening: a
// library of three test books with 50 notes each, from the frame's making
// until its first page is on screen (its pages counted first), in fresh
// processes too.
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/tasks/queue_thread.h"
#include "data/manager/appdata_manager.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/web/web_page.h"
#include "platform/html/work_times.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/publication.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "shell/chrome/workspace_chrome.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "tools/bench/book_chapters.h"
#include "tools/bench/cold_runs.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace w = platform::win;
using clock_type = std::chrono::steady_clock;
using namespace bench;

namespace {

const char* const usage =
    "usage: reading_bench [--runs N] [--turns N] [--no-mupdf] [--notes] [BOOK.epub]\n"
    "\n"
    "Opens the book (default: the test book moby-dick.epub) in the default skin's\n"
    "reading frame on the headless desktop, single pages of the magazine style at\n"
    "600x800, N times (default 5), each run a fresh process with a fresh data folder,\n"
    "and times it until the first page is on screen; then turns the page --turns\n"
    "times (default 10), each until the new page is on screen. Prints the medians\n"
    "and where the first page's time goes. Beside it, MuPDF (`mutool run`: open and\n"
    "layout 600x800 at em 16), unless --no-mupdf or mutool is missing\n"
    "(tools/setup-deps --bench installs it). With --notes, also the all-notes book of\n"
    "three books with 50 notes each, from its making until its first page is on\n"
    "screen. The last line:\n"
    "first_page_ms=<median> turn_ms=<median> mupdf_ms=<median>\n";

// The screen whose full-screen client area (less the caption) gives a
// single magazine page of 600 x 800 at the shares of 0.8.
constexpr int screen_width = 1920;
constexpr int screen_height = 1063;

// One process as the program runs: this thread is the UI thread (it runs
// the UI calls and the window messages), the controller and its frames live
// on the queue thread "central_manager", and the main window's layout is
// composed by the chrome's controller, a changed node in place.
struct stage {
    stage() {
        target.queue = &calls;
        target.post = [this](std::intptr_t) {
            std::lock_guard<std::mutex> hold(wake_lock);
            wake.notify_one();
            return true;
        };
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
        central = tb::make_queue_thread("central_manager", [](const std::exception& e) {
            std::fprintf(stderr, "reading_bench: %s\n", e.what());
            return true;
        });
    }
    ~stage() {
        on_controller([this] {
            frame.reset();
            controller.reset();
            chrome.reset();
        });
        central.reset();
        ui_turn(0);
        proxy.delete_layout_();
        ui_turn(0);
        set_ui_call_target(nullptr);
    }

    // The UI thread's turn: the queued UI calls and the window messages,
    // after waiting up to `ms` for a call.
    void ui_turn(int ms) {
        if (ms > 0 && calls.empty()) {
            std::unique_lock<std::mutex> hold(wake_lock);
            wake.wait_for(hold, std::chrono::milliseconds(ms));
        }
        while (!calls.empty())
            run_one_ui_call(calls);
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
            w::translate_message(&m);
            w::dispatch_message(&m);
        }
    }
    // Turns until `done` holds, looking after every single UI call: the
    // moment a page is on screen is the end of the call that drew it, not
    // of the calls queued behind it.
    bool ui_until(const std::function<bool()>& done, std::chrono::seconds bound) {
        const auto end = clock_type::now() + bound;
        while (!done()) {
            if (clock_type::now() > end)
                return false;
            if (!calls.empty()) {
                run_one_ui_call(calls);
                continue;
            }
            ui_turn(1);
        }
        return true;
    }
    // Runs `f` on the controller's thread; the UI thread keeps turning
    // meanwhile.
    void on_controller(std::function<void()> f) {
        std::atomic<bool> done{false};
        central->post([&f, &done] {
            f();
            done = true;
        });
        ui_until([&done] { return done.load(); }, std::chrono::seconds(300));
    }
    // The default skin as the program ships it (controller's thread).
    bool load_skin(const fs::path& folder) {
        skin_folder = folder.string();
        const fs::path archive = fs::path(vqm::appdata_manager::resources_path()) / "default.zip";
        if (!unpack(archive.string(), folder))
            return false;
        layout = bat::bc::load_bcf_file((folder / "layout.bcf").string());
        if (!layout)
            return false;
        for (const auto& image : layout->select_descendants(bat::bc::bcf_name("image"))) {
            const auto path = image->find_child(bat::bc::bcf_name("path"));
            if (!path)
                continue;
            ++pictures;
            proxy.get_image((folder / path->text()).string(), central->get_reference(),
                            [this, image](std::shared_ptr<bat::image_proxy> picture) {
                                image->tag.image = std::move(picture);
                                image->tag.state = bat::node_state::ready;
                                --pictures;
                            });
        }
        proxy.set_style_sheet(read_file(folder / "common.css"));
        return true;
    }

    tool_info calls;
    ui_call_target target;
    std::mutex wake_lock;
    std::condition_variable wake;
    bat::uiproxy proxy;
    tb::queue_thread_ptr central;
    // The controller's thread's own, from here on.
    std::unique_ptr<vqm::central> controller;
    std::shared_ptr<vqm::frame::publication> frame;
    std::unique_ptr<vqm::bc::workspace> chrome; // the main window's layout controller
    jj::xml::layout_pointer layout;
    std::string skin_folder;
    std::atomic<int> pictures{0};
};

// The body of the single page, once the frame has one.
vqm::frame::page_body* single_body(const std::shared_ptr<vqm::frame::publication>& f) {
    auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
    auto* slot =
        spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("single_page")) : nullptr;
    return slot ? dynamic_cast<vqm::frame::page_body*>(slot->find_child("page_body")) : nullptr;
}

// When each step of an opening happened, in ms since the start (the
// controller's thread writes them, a check every millisecond).
struct opening_times {
    std::atomic<double> package{-1};
    std::atomic<double> measured{-1};
    std::atomic<double> shown{-1};
};

// The child: one cold run in this process.
int child_run(const std::string& book, int turns) {
    const fs::path temp = fs::temp_directory_path() / ("reading_bench_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    unsetenv("QUARLO_ANONYMOUS_KEY");
    init_logging((temp / "log.txt").string());
    int status = 0;
    {
        w::headless::options screen;
        screen.screen_width = screen_width;
        screen.screen_height = screen_height;
        w::headless::activate(screen);
        pui::install_web_page_host();
        stage s;

        std::atomic<bool> started{false};
        bool ready = false;
        s.on_controller([&] {
            s.controller = std::make_unique<vqm::central>(nullptr, nullptr, *s.central, s.proxy);
            vqm::appdata_manager::user_mode anonymous;
            anonymous.mode = vqm::appdata_manager::user_mode::anonymous;
            vqm::appdata_manager::callbacks notify;
            notify.started = [&started] { started = true; };
            s.controller->current_data = std::make_shared<vqm::appdata_manager>(
                s.controller->own_queue, anonymous, false, notify);
            ready = s.load_skin(temp / "skin");
        });
        if (!ready ||
            !s.ui_until([&] { return started && s.pictures == 0; }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "reading_bench: the data folder or the skin could not be made\n");
            return 1;
        }
        s.on_controller([&] {
            ready = s.controller->current_data->write_book_history(
                "0", {{"single_page", "1"}, {"page_style", "magazine"}});
            s.controller->workspace =
                std::make_unique<controller_test::quiet_workspace>(*s.controller);
            s.controller->workspace->model = s.layout;
            // The main window over the whole screen, composed and shown as
            // the program's chrome does it: a changed node in place.
            auto config = std::make_shared<vqm::user_config>();
            config->left = 0;
            config->top = 0;
            config->width = screen_width;
            config->height = screen_height;
            s.chrome = std::make_unique<vqm::bc::workspace>(s.controller->own_queue, s.layout,
                                                            s.skin_folder, config);
            s.chrome->events["updated"] = [&s] {
                const auto record = s.chrome->root_layer();
                if (record.valid)
                    s.proxy.update_layout(record.root_box, record.scale);
            };
            s.chrome->bind_layout(true);
        });
        for (int i = 0; i < 50; ++i)
            s.ui_turn(1);
        if (!ready) {
            std::fprintf(stderr, "reading_bench: the defaults could not be stored\n");
            return 1;
        }

        // The first page, as the main window opens a file chosen from disk.
        platform::html::reset_work_times();
        opening_times times;
        const auto start = clock_type::now();
        s.central->post([&] {
            vqm::frame::publication::params p;
            p.item_path = bat::item_path(fs::absolute(book).string(), 0);
            s.frame = std::make_shared<vqm::frame::publication>(
                [&s](const bat::update_info& info) { s.chrome->update(info, false); }, nullptr,
                s.controller.get(), "$$doc_frame$$_bench", "document_frame", s.layout,
                bat::bc::find_box(s.layout, "document_box"), p);
            // A look every millisecond at how far the opening is.
            std::shared_ptr<std::function<void()>> check =
                std::make_shared<std::function<void()>>();
            *check = [&, check] {
                const double now = ms_since(start);
                if (times.package < 0 && s.frame->package_ready)
                    times.package = now;
                if (times.measured < 0 && s.frame->position)
                    times.measured = now;
                const auto* body = single_body(s.frame);
                if (body && body->html && body->html->last_extent.content_width > 0) {
                    times.shown = now;
                    *check = nullptr; // ends the cycle
                    return;
                }
                s.central->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
            };
            s.central->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        });
        if (!s.ui_until([&] { return times.shown >= 0; }, std::chrono::seconds(300))) {
            std::fprintf(stderr, "reading_bench: no first page\n");
            return 1;
        }
        // On screen: the UI pass that drew the page (and reported its
        // extent) has ended when this thread sees the report.
        const double first_ms = ms_since(start);
        const double load_ms = work_ms(platform::html::work_kind::load);
        const double layout_ms = work_ms(platform::html::work_kind::layout);
        const double draw_ms = work_ms(platform::html::work_kind::draw);
        const double breaks_ms = work_ms(platform::html::work_kind::breaks);
        // Let what the first page set off come to rest (the page's count).
        for (int i = 0; i < 100; ++i)
            s.ui_turn(1);

        // Turns: from the reading frame's command until the new page has
        // reported its extent, which it does once it is drawn.
        // Set by each report of the page.
        std::atomic<bool> shown_at{false};
        s.on_controller([&] {
            auto* body = single_body(s.frame);
            const auto report = body->html->on_extent_report;
            body->html->on_extent_report = [&shown_at, report](const pui::extent_info& e) {
                shown_at = true;
                report(e);
            };
        });
        std::vector<double> turn_ms;
        for (int t = 0; t < turns; ++t) {
            bool moved = false;
            shown_at = false;
            const auto turn_start = clock_type::now();
            s.central->post([&] {
                const auto before = *s.frame->position;
                s.frame->on_next_page();
                moved = *s.frame->position != before;
            });
            if (!s.ui_until([&] { return shown_at.load(); }, std::chrono::seconds(60))) {
                s.on_controller([] {});
                if (!moved)
                    break; // the end of the book
                std::fprintf(stderr, "reading_bench: turn %d never showed\n", t + 1);
                status = 1;
                break;
            }
            turn_ms.push_back(ms_since(turn_start));
            for (int i = 0; i < 20; ++i)
                s.ui_turn(1);
        }
        // The page shown: the format of the position's style.
        vqm::doc::book::page_format_size page;
        s.on_controller([&] {
            for (const auto& f : s.frame->page_formats())
                if (s.frame->position &&
                    static_cast<std::int32_t>(f.style) == s.frame->position->style)
                    page = f;
        });
        std::printf("result first_page_ms=%.1f turn_ms=%.2f package_ms=%.1f measured_ms=%.1f "
                    "load_ms=%.1f layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f width=%d height=%d\n",
                    first_ms, median(turn_ms), times.package.load(), times.measured.load(), load_ms,
                    layout_ms, draw_ms, breaks_ms, page.width, page.height);
        for (double t : turn_ms)
            std::printf("turn ms=%.2f\n", t);
        std::fflush(stdout);
    }
    shutdown_logging();
    fs::remove_all(temp);
    return status;
}

// The library of the all-notes run: three test books' entries, each with
// 50 notes stored in the user's files.
constexpr int notes_per_book = 50;
const char* const notes_books[][2] = {{"moby-dick.epub", "Moby-Dick"},
                                      {"childrens-literature.epub", "Children's Literature"},
                                      {"linear-algebra.epub", "A First Course in Linear Algebra"}};

// The child of the all-notes run: one cold opening of the all-notes book.
int child_notes_run() {
    const fs::path temp =
        fs::temp_directory_path() / ("reading_bench_notes_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    unsetenv("QUARLO_ANONYMOUS_KEY");
    init_logging((temp / "log.txt").string());
    {
        w::headless::options screen;
        screen.screen_width = screen_width;
        screen.screen_height = screen_height;
        w::headless::activate(screen);
        pui::install_web_page_host();
        stage s;
        std::atomic<bool> started{false};
        bool ready = false;
        s.on_controller([&] {
            s.controller = std::make_unique<vqm::central>(nullptr, nullptr, *s.central, s.proxy);
            vqm::appdata_manager::user_mode anonymous;
            anonymous.mode = vqm::appdata_manager::user_mode::anonymous;
            vqm::appdata_manager::callbacks notify;
            notify.started = [&started] { started = true; };
            s.controller->current_data = std::make_shared<vqm::appdata_manager>(
                s.controller->own_queue, anonymous, false, notify);
            ready = s.load_skin(temp / "skin");
        });
        if (!ready ||
            !s.ui_until([&] { return started && s.pictures == 0; }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "reading_bench: the data folder or the skin could not be made\n");
            return 1;
        }
        // The notes of the three books, written as the books write them.
        hicl::collection documents;
        std::atomic<int> written{0};
        bat::data_manager::connection* seed = nullptr;
        s.on_controller([&] {
            vqm::appdata_manager& data = *s.controller->current_data;
            seed = bat::data_manager::connection::create(&data, "bench_notes");
            int b = 0;
            for (const auto& named : notes_books) {
                const std::string docid = std::string(32, static_cast<char>('a' + b++));
                auto entry = std::make_shared<hicl::item>("document", "entry_" + docid);
                entry->values["docid"] = hicl::item::value(docid);
                entry->values["title"] = hicl::item::value(named[1]);
                documents.push_back(entry);
                hicl::collection notes;
                for (int n = 0; n < notes_per_book; ++n) {
                    auto note = std::make_shared<hicl::item>("note", "note" + std::to_string(n));
                    note->values["note"] =
                        hicl::item::value("A note on " + std::string(named[1]) + ", number " +
                                          std::to_string(n + 1) + ", a line or two long.");
                    note->values["quote"] = hicl::item::value(
                        "The passage the note is about, quoted as the reader selected it.");
                    notes.push_back(note);
                }
                std::ostringstream text;
                hicl::write(notes, text);
                using rp = bat::data_manager::request_path;
                bat::data_manager::request write(
                    rp{rp::server, data.get_doc_paths(docid)["private"] + "notes.hcl"},
                    "bench_notes", "write_file",
                    [&written](const bat::data_manager::reply&) { ++written; });
                write.params["local_text"] = text.str();
                seed->send(write);
            }
            s.controller->workspace =
                std::make_unique<controller_test::quiet_workspace>(*s.controller);
            s.controller->workspace->model = s.layout;
            auto config = std::make_shared<vqm::user_config>();
            config->left = 0;
            config->top = 0;
            config->width = screen_width;
            config->height = screen_height;
            s.chrome = std::make_unique<vqm::bc::workspace>(s.controller->own_queue, s.layout,
                                                            s.skin_folder, config);
            s.chrome->events["updated"] = [&s] {
                const auto record = s.chrome->root_layer();
                if (record.valid)
                    s.proxy.update_layout(record.root_box, record.scale);
            };
            s.chrome->bind_layout(true);
        });
        if (!s.ui_until([&] { return written == 3; }, std::chrono::seconds(30))) {
            std::fprintf(stderr, "reading_bench: the notes could not be stored\n");
            return 1;
        }
        for (int i = 0; i < 50; ++i)
            s.ui_turn(1);

        std::shared_ptr<vqm::frame::notes_book> notes;
        std::atomic<double> shown{-1};
        const auto start = clock_type::now();
        s.central->post([&] {
            vqm::frame::notes_book::params p;
            p.documents = documents;
            p.author = "Reader";
            notes = std::make_shared<vqm::frame::notes_book>(
                [&s](const bat::update_info& info) { s.chrome->update(info, false); }, nullptr,
                s.controller.get(), "$$notes_book_frame$$", "document_frame", s.layout,
                bat::bc::find_box(s.layout, "document_box"), p);
            std::shared_ptr<std::function<void()>> check =
                std::make_shared<std::function<void()>>();
            *check = [&, check] {
                auto* spread =
                    dynamic_cast<vqm::frame::book_gadget*>(notes->find_child("book_page"));
                auto* slot =
                    spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("single_page"))
                           : nullptr;
                auto* body =
                    slot ? dynamic_cast<vqm::frame::page_body*>(slot->find_child("page_body"))
                         : nullptr;
                if (body && body->html && body->html->last_extent.content_width > 0) {
                    shown = ms_since(start);
                    *check = nullptr;
                    return;
                }
                s.central->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
            };
            s.central->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        });
        if (!s.ui_until([&] { return shown >= 0; }, std::chrono::seconds(300))) {
            std::fprintf(stderr, "reading_bench: the all-notes book showed no page\n");
            return 1;
        }
        std::printf("result notes_first_page_ms=%.1f\n", ms_since(start));
        std::fflush(stdout);
        s.on_controller([&] {
            notes.reset();
            if (seed)
                std::exchange(seed, nullptr)->close();
        });
    }
    shutdown_logging();
    fs::remove_all(temp);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    cold_options options;
    int turns = 10;
    bool notes_child = false;
    bool notes = false;
    const int read =
        read_cold_options(argc, argv, "reading_bench", usage, options,
                          [&turns, &notes_child, &notes](
                              const std::string& a, const std::function<const char*()>& value) {
                              if (a == "--notes-child" || a == "--notes") {
                                  (a == "--notes" ? notes : notes_child) = true;
                                  return true;
                              }
                              if (a != "--turns")
                                  return false;
                              const char* v = value();
                              turns = std::max(1, v ? std::atoi(v) : 1);
                              return true;
                          });
    if (read >= 0)
        return read;
    const std::string& book = options.book;
    const int runs = options.runs;
    if (notes_child)
        return child_notes_run();
    if (options.child)
        return child_run(book, turns);

    std::printf(
        "reading_bench: %s, single page of the magazine style, %d cold runs, %d turns each\n",
        fs::path(book).filename().c_str(), runs, turns);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    std::vector<double> turns_ms;
    const char* names[] = {"first_page_ms", "package_ms", "measured_ms", "load_ms", "layout_ms",
                           "draw_ms",       "breaks_ms",  "width",       "height"};
    for (int r = 0; r < runs; ++r) {
        bool ok = false;
        const std::string out = run_command(shell_quoted(self) + " --child --turns " +
                                                std::to_string(turns) + " " + shell_quoted(book),
                                            ok);
        if (!ok || out.find("result ") == std::string::npos) {
            std::fprintf(stderr, "reading_bench: run %d failed\n%s", r + 1, out.c_str());
            return 1;
        }
        for (const char* n : names)
            ours[n].push_back(field(out, "result ", n));
        for (auto at = out.find("\nturn ms="); at != std::string::npos;
             at = out.find("\nturn ms=", at + 1))
            turns_ms.push_back(std::atof(out.c_str() + at + 9));
        std::printf("  run %d: first page %.1f ms, turn %.2f ms (median of the run)\n", r + 1,
                    ours["first_page_ms"].back(), field(out, "result ", "turn_ms"));
    }
    const double first_ms = median(ours["first_page_ms"]);
    const double turn_ms = median(turns_ms);
    std::printf("  page size:                      %.0f x %.0f\n", median(ours["width"]),
                median(ours["height"]));
    std::printf("  first page (median):            %8.1f ms\n", first_ms);
    std::printf("    book compiled and loaded:     %8.1f ms\n", median(ours["package_ms"]));
    std::printf("    page-view size measured:      %8.1f ms\n", median(ours["measured_ms"]));
    std::printf("    of which in pages: loading %.1f, layout %.1f, drawing %.1f, breaks %.1f ms\n",
                median(ours["load_ms"]), median(ours["layout_ms"]), median(ours["draw_ms"]),
                median(ours["breaks_ms"]));
    std::printf("  page turn (median of %zu):       %8.2f ms\n", turns_ms.size(), turn_ms);

    // The all-notes book of three books with 50 notes each.
    std::vector<double> notes_ms;
    for (int r = 0; notes && r < runs; ++r) {
        bool ok = false;
        const std::string out = run_command(shell_quoted(self) + " --notes-child", ok);
        if (!ok || out.find("result ") == std::string::npos) {
            std::fprintf(stderr, "reading_bench: all-notes run %d failed\n%s", r + 1, out.c_str());
            return 1;
        }
        notes_ms.push_back(field(out, "result ", "notes_first_page_ms"));
    }
    if (notes)
        std::printf("  all-notes book, 3 books x %d notes, first page (median): %.1f ms\n",
                    notes_per_book, median(notes_ms));

    double mupdf_ms = -1, mupdf_pages = 0;
    if (options.mupdf && have_mutool() &&
        mupdf_layout(book, static_cast<int>(median(ours["width"])),
                     static_cast<int>(median(ours["height"])), runs, mupdf_ms, mupdf_pages))
        std::printf("  MuPDF (mutool run): open and layout %.1f ms (median), %.0f pages, "
                    "first page / MuPDF %.2f\n",
                    mupdf_ms, mupdf_pages, first_ms / mupdf_ms);
    if (mupdf_ms > 0)
        std::printf("first_page_ms=%.1f turn_ms=%.2f mupdf_ms=%.1f\n", first_ms, turn_ms, mupdf_ms);
    else
        std::printf("first_page_ms=%.1f turn_ms=%.2f\n", first_ms, turn_ms);
    return 0;
}

// reading_bench: how fast a book opens to its first page, and how fast a
// page turns, in the real program's reading frame of the default skin;
// MuPDF's opening and layout of the same book beside it.
//
//   reading_bench [--runs N] [--turns N] [--no-mupdf] [BOOK.epub]
//
// Every run is a fresh process with a fresh data folder (no pagination, no
// measured page-view size, an empty download cache) running the program's
// own entry, controller, main window and default skin on the headless
// desktop, its screen sized so that the single page of the magazine style
// (stored as the defaults under "0") is 600 x 800. Once the main window
// shows its buttons, a run opens the book as the main window's open-file
// button does: the main window's `open_document_frame` on the controller's
// thread, timed from that call until the page is on screen (unpack,
// compile, the page-view size measured, the page laid out and drawn); then
// it turns the page N times (default 10), each from a click on the page
// gadget's next-page button until the new page is on screen, and then
// counts the whole book from the frame's `on_count_pages` until
// `on_pager_completed` has installed the count (the pager's waits scaled to
// 0, as pager_bench has them). MuPDF runs `mutool run` with
// tools/bench/mupdf_count.js (open, layout 600x800 at em 16). The last line
// is
//   first_page_ms=<median> turn_ms=<median> count_ms=<median> mupdf_ms=<median>
//   ratio=<count / MuPDF>
// (mupdf_ms left out when mutool is missing: tools/setup-deps --bench
// installs it).

#include "windowing/app/entry.h"

#include "data/manager/appdata_manager.h"
#include "documents/library/library.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_box.h"
#include "platform/html/work_times.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/controls/page_gadget.h"
#include "reading/frames/publication.h"
#include "reading/pager/package_pager.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"
#include "tools/bench/cold_runs.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace w = platform::win;
using clock_type = std::chrono::steady_clock;
using namespace bench;

namespace {

const char* const usage =
    "usage: reading_bench [--runs N] [--turns N] [--no-mupdf] [BOOK.epub]\n"
    "\n"
    "Runs the program headless with the default skin and opens the book (default:\n"
    "the test book moby-dick.epub) as the main window's open-file button does,\n"
    "single pages of the magazine style at 600x800, N times (default 5), each run a\n"
    "fresh process with a fresh data folder, and times it from the main window's\n"
    "open_document_frame until the first page is on screen; then turns the page\n"
    "--turns times (default 10) by the next-page button, each until the new page is\n"
    "on screen, and counts the whole book through the frame's count command.\n"
    "Prints the medians and where the first page's time goes. Beside it, MuPDF (`mutool run`:\n"
    "open and layout 600x800 at em 16), unless --no-mupdf or mutool is missing\n"
    "(tools/setup-deps --bench installs it). The last line:\n"
    "first_page_ms=<median> turn_ms=<median> count_ms=<median> mupdf_ms=<median>\n"
    "ratio=<count / MuPDF>\n";

// The screen whose full-screen client area (less the caption) gives a
// single magazine page of 600 x 800 at the shares of 0.8.
constexpr int screen_width = 1920;
constexpr int screen_height = 1063;

// The body of the single page, once the frame has one.
vqm::frame::page_body* single_body(vqm::frame::publication* f) {
    auto* spread = f ? dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page")) : nullptr;
    auto* slot =
        spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("single_page")) : nullptr;
    return slot ? dynamic_cast<vqm::frame::page_body*>(slot->find_child("page_body")) : nullptr;
}

// The single page's gadget, once the page has completed.
vqm::frame::page_gadget* single_gadget(vqm::frame::publication* f) {
    auto* spread = f ? dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page")) : nullptr;
    auto* slot =
        spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("single_page")) : nullptr;
    return slot ? dynamic_cast<vqm::frame::page_gadget*>(slot->find_child("page_gadget")) : nullptr;
}

// A left click on `b`, as its box reports it.
void click(bat::bc::button& b) {
    pui::mouse_event e;
    e.button = 0;
    e.inside = true;
    e.action = 3;
    b.on_mouse(e);
    e.action = 4;
    b.on_mouse(e);
}

// When each step of an opening happened, in ms since the start (the
// controller's thread writes them, a check every millisecond).
struct opening_times {
    std::atomic<double> package{-1};
    std::atomic<double> measured{-1};
    std::atomic<double> shown{-1};
};

// What a run found; printed by the child once the program has ended.
struct run_result {
    bool ok = false;
    std::string failure;
    double first_ms = 0, load_ms = 0, layout_ms = 0, draw_ms = 0, breaks_ms = 0;
    opening_times times;
    std::vector<double> turn_ms;
    vqm::doc::book::page_format_size page;
    double count_ms = -1, count_load_ms = 0, count_draw_ms = 0, count_breaks_ms = 0,
           count_wait_ms = 0, count_compose_ms = 0, count_present_ms = 0;
    int pages = 0;
};

// Waits up to `bound` for `done`, looking every millisecond.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto end = clock_type::now() + bound;
    while (!done()) {
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The script thread: opens the book through the main window, times the
// first page and the turns, and closes the main window.
void play(const std::string& book, int turns, run_result& out) {
    using namespace program_script;
    if (!wait_for(main_buttons_ready)) {
        out.failure = "the main window never showed its buttons";
        return;
    }
    // Let the start-up work (the home page's retries) come to rest.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // The first page, as the main window opens a file chosen from disk.
    platform::html::reset_work_times();
    opening_times& times = out.times;
    // The reading frame, once made; the controller's thread's own.
    std::shared_ptr<vqm::frame::publication*> frame =
        std::make_shared<vqm::frame::publication*>(nullptr);
    clock_type::time_point start;
    const bool opened = on_main_window([&](vqm::frame::workspace& window) {
        start = clock_type::now();
        window.open_document_frame(
            std::string(), std::string(), bat::item_path(fs::absolute(book).string(), 0),
            [&window](const std::string& name, const bat::item_path& path) {
                window.on_document_opened(name, path);
            },
            [&window](const std::string& child) { window.on_close_document(child); });
        if (!window.views.empty())
            *frame = dynamic_cast<vqm::frame::publication*>(window.find_child(window.views.back()));
        vqm::frame::publication* f = *frame;
        if (!f)
            return;
        // A look every millisecond at how far the opening is, on the
        // controller's thread.
        tb::aqueue* thread = vqm::current_central_manager()->thread.get();
        auto check = std::make_shared<std::function<void()>>();
        *check = [&times, start, f, check, thread] {
            const double now = ms_since(start);
            if (times.package < 0 && f->package_ready)
                times.package = now;
            if (times.measured < 0 && f->position)
                times.measured = now;
            const auto* body = single_body(f);
            if (body && body->html && body->html->last_extent.content_width > 0) {
                times.shown = now;
                *check = nullptr; // ends the cycle
                return;
            }
            thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        };
        thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
    });
    if (!opened || !*frame) {
        out.failure = "no reading frame";
        return;
    }
    if (!wait_until([&] { return times.shown >= 0; }, std::chrono::seconds(300))) {
        out.failure = "no first page";
        return;
    }
    // On screen: the UI pass that drew the page (and reported its extent)
    // has ended when the controller's thread sees the report.
    out.first_ms = ms_since(start);
    out.load_ms = work_ms(platform::html::work_kind::load);
    out.layout_ms = work_ms(platform::html::work_kind::layout);
    out.draw_ms = work_ms(platform::html::work_kind::draw);
    out.breaks_ms = work_ms(platform::html::work_kind::breaks);
    // Let what the first page set off come to rest (the page's count).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Turns: from the reading frame's command until the new page has
    // reported its extent, which it does once it is drawn.
    std::atomic<bool> shown_at{false};
    bool have_button = false;
    on_main_window([&](vqm::frame::workspace&) {
        vqm::frame::publication* f = *frame;
        // The whole book counted (what the page body measured stays), so
        // the thumb and the chapter bar move with every turn.
        for (const auto& entry : f->document->package.spine)
            if (entry.linear)
                f->document->locator->set_item_pages(f->position->style, f->position->volume,
                                                     entry.idref, {20, 0, 0});
        f->commit_position();
        auto* gadget = single_gadget(f);
        have_button = gadget && gadget->next_button;
        auto* body = single_body(f);
        const auto report = body->html->on_extent_report;
        body->html->on_extent_report = [&shown_at, report](const pui::extent_info& e) {
            shown_at = true;
            report(e);
        };
    });
    if (!have_button) {
        out.failure = "the page has no next-page button";
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int t = 0; t < turns; ++t) {
        bool moved = false;
        shown_at = false;
        clock_type::time_point turn_start;
        on_main_window([&](vqm::frame::workspace&) {
            vqm::frame::publication* f = *frame;
            turn_start = clock_type::now();
            auto next = *f->position;
            moved = f->document->locator->next_page(next);
            // Through the gadget's next-page button, which posts the turn.
            click(*single_gadget(f)->next_button);
        });
        if (!wait_until([&] { return shown_at.load(); }, std::chrono::seconds(60))) {
            if (!moved)
                break; // the end of the book
            out.failure = "turn " + std::to_string(t + 1) + " never showed";
            return;
        }
        out.turn_ms.push_back(ms_since(turn_start));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The page shown: the format of the position's style.
    on_main_window([&](vqm::frame::workspace&) {
        vqm::frame::publication* f = *frame;
        for (const auto& format : f->page_formats())
            if (f->position && static_cast<std::int32_t>(format.style) == f->position->style)
                out.page = format;
    });
    // A full count from the reading frame's command until the count is
    // installed in the locator, with the pager's waits scaled to 0 as
    // pager_bench has them.
    vqm::applet::set_page_wait_scale(0);
    platform::html::reset_work_times();
    std::atomic<double> count_ms{-1};
    std::atomic<int> counted{0};
    clock_type::time_point count_start;
    on_main_window([&](vqm::frame::workspace&) {
        vqm::frame::publication* f = *frame;
        tb::aqueue* thread = vqm::current_central_manager()->thread.get();
        count_start = clock_type::now();
        f->on_count_pages(true, false);
        auto check = std::make_shared<std::function<void()>>();
        *check = [&count_ms, &counted, count_start, f, check, thread] {
            const auto* pager =
                dynamic_cast<const vqm::frame::package_pager*>(f->find_child("paginator"));
            const auto& at = *f->position;
            if (pager && pager->done &&
                f->document->locator->get_page_count(at.style, at.volume) == pager->total) {
                count_ms = ms_since(count_start);
                counted = pager->total;
                *check = nullptr;
                return;
            }
            thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        };
        thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
    });
    if (!wait_until([&] { return count_ms >= 0; }, std::chrono::seconds(600))) {
        out.failure = "the count never ended";
        return;
    }
    out.count_ms = count_ms;
    out.pages = counted;
    out.count_load_ms = work_ms(platform::html::work_kind::load);
    out.count_draw_ms = work_ms(platform::html::work_kind::draw);
    out.count_breaks_ms = work_ms(platform::html::work_kind::breaks);
    out.count_wait_ms = work_ms(platform::html::work_kind::wait);
    out.count_compose_ms = work_ms(platform::html::work_kind::compose);
    out.count_present_ms = work_ms(platform::html::work_kind::present);
    on_main_window([&](vqm::frame::workspace&) { (*frame)->on_close_pager(); });
    out.ok = true;
}

// The child: one cold run in this process.
int child_run(const std::string& book, int turns) {
    const fs::path temp = fs::temp_directory_path() / ("reading_bench_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    unsetenv("QUARLO_ANONYMOUS_KEY");
    // The site and the back-end host at a closed port: nothing waits for a
    // network.
    setenv("QUARLO_SITE_ROOT", "http://127.0.0.1:9/", 1);
    setenv("QUARLO_BACKEND_ROOT", "http://127.0.0.1:9/", 1);
    setenv("QUARLO_PLATFORM", "headless", 1);

    w::headless::options screen;
    screen.screen_width = screen_width;
    screen.screen_height = screen_height;
    w::headless::activate(screen);
    vqm::frame::publication::register_factory();
    // Books without settings of their own: single pages of the magazine
    // style, stored as the defaults before the main window opens anything.
    std::atomic<bool> defaults{false};
    vqm::frame::set_library_maker([&defaults](tb::aqueue& parent, std::uint32_t recents,
                                              std::shared_ptr<vqm::appdata_manager> data,
                                              std::function<void()> on_loaded) {
        defaults = data && data->write_book_history(
                               "0", {{"single_page", "1"}, {"page_style", "magazine"}});
        return std::make_shared<vqm::doc::library>(parent, recents, std::move(data),
                                                   std::move(on_loaded));
    });

    run_result result;
    std::thread user([&] {
        play(book, turns, result);
        if (!defaults)
            result.failure = "the defaults could not be stored";
        program_script::close_main_window({screen_width / 2, screen_height / 2});
    });
    const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
    user.join();
    fs::remove_all(temp);
    if (!result.ok || !result.failure.empty()) {
        std::fprintf(stderr, "reading_bench: %s\n",
                     result.failure.empty() ? "the run failed" : result.failure.c_str());
        return 1;
    }
    std::printf("result first_page_ms=%.1f turn_ms=%.2f package_ms=%.1f measured_ms=%.1f "
                "load_ms=%.1f layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f width=%d height=%d "
                "count_ms=%.1f pages=%d count_load_ms=%.1f count_draw_ms=%.1f "
                "count_breaks_ms=%.1f count_wait_ms=%.1f count_compose_ms=%.1f "
                "count_present_ms=%.1f\n",
                result.first_ms, median(result.turn_ms), result.times.package.load(),
                result.times.measured.load(), result.load_ms, result.layout_ms, result.draw_ms,
                result.breaks_ms, result.page.width, result.page.height, result.count_ms,
                result.pages, result.count_load_ms, result.count_draw_ms, result.count_breaks_ms,
                result.count_wait_ms, result.count_compose_ms, result.count_present_ms);
    for (double t : result.turn_ms)
        std::printf("turn ms=%.2f\n", t);
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    cold_options options;
    int turns = 10;
    const int read = read_cold_options(
        argc, argv, "reading_bench", usage, options,
        [&turns](const std::string& a, const std::function<const char*()>& value) {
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
    if (options.child)
        return child_run(book, turns);

    std::printf(
        "reading_bench: %s, single page of the magazine style, %d cold runs, %d turns each\n",
        fs::path(book).filename().c_str(), runs, turns);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    std::vector<double> turns_ms;
    const char* names[] = {"first_page_ms",    "package_ms",      "measured_ms",
                           "load_ms",          "layout_ms",       "draw_ms",
                           "breaks_ms",        "width",           "height",
                           "count_ms",         "pages",           "count_load_ms",
                           "count_draw_ms",    "count_breaks_ms", "count_wait_ms",
                           "count_compose_ms", "count_present_ms"};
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
    const double count_ms = median(ours["count_ms"]);
    std::printf(
        "  full count, on_count_pages to on_pager_completed (median): %8.1f ms, %.0f pages\n",
        count_ms, median(ours["pages"]));
    std::printf("    of which in pages: loading %.1f, drawing %.1f, breaks %.1f, waiting for "
                "prepared items %.1f ms;\n    in pictures: composing %.1f, to windows %.1f ms\n",
                median(ours["count_load_ms"]), median(ours["count_draw_ms"]),
                median(ours["count_breaks_ms"]), median(ours["count_wait_ms"]),
                median(ours["count_compose_ms"]), median(ours["count_present_ms"]));

    double mupdf_ms = -1, mupdf_pages = 0;
    if (options.mupdf && have_mutool() &&
        mupdf_layout(book, static_cast<int>(median(ours["width"])),
                     static_cast<int>(median(ours["height"])), runs, mupdf_ms, mupdf_pages))
        std::printf("  MuPDF (mutool run): open and layout %.1f ms (median), %.0f pages, "
                    "first page / MuPDF %.2f\n",
                    mupdf_ms, mupdf_pages, first_ms / mupdf_ms);
    if (mupdf_ms > 0)
        std::printf("first_page_ms=%.1f turn_ms=%.2f count_ms=%.1f mupdf_ms=%.1f ratio=%.2f\n",
                    first_ms, turn_ms, count_ms, mupdf_ms, count_ms / mupdf_ms);
    else
        std::printf("first_page_ms=%.1f turn_ms=%.2f count_ms=%.1f\n", first_ms, turn_ms, count_ms);
    return 0;
}

// reading_bench: how fast a book opens to its first page, and how fast a
// page turns, in the real program's reading frame of the default skin;
// MuPDF's opening and layout of the same book beside it.
//
//   reading_bench [--runs N] [--turns N] [--double] [--no-mupdf] [BOOK.epub]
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
// 0, as pager_bench has them). Before the count it changes the font size
// (the page settings' font scale) to 120 % and back to 100 %, each timed
// until the spread is on screen again; after it, it closes the counted book
// and opens it again, timed as the first page. --double shows spreads of
// two pages (each 600 x 800) instead of single pages, "on screen" meaning
// both pages. The child also reports where its resident memory is after
// the count (heap, anonymous maps, the software OpenGL driver's libraries,
// other files). MuPDF runs `mutool run` with
// tools/bench/mupdf_count.js (open, layout 600x800 at em 16). The last line
// is
//   first_page_ms=<median> turn_ms=<median> count_ms=<median> mupdf_ms=<median>
//   ratio=<count / MuPDF> count_work_ms=<median> count_pause_ms=<median>
//   counted_turn_ms=<median>
// counted_turn_ms times N turns more once the book is counted, where every
// spread shows pages of its own (the first turns, with 20 pages an item,
// go past the end of short items, whose last page then shows again).
// count_work_ms is the count without the pager's pauses (count_ms again);
// count_pause_ms adds up the pauses the pager made, as the product makes
// them (50 ms after each item, 80 ms after each retry), apart from the work.
// (mupdf_ms left out when mutool is missing: tools/setup-deps --bench
// installs it).
//
//   reading_bench --marks [--runs N] [--turns N] [--no-mupdf] [--shots DIR] [BOOK.epub]
//   reading_bench --notes [--runs N] [--shots DIR]
//
// These two run two processes per run over one data folder: a setup run
// that opens the book(s) through the main window and makes notes (and
// bookmarks) through the book's own calls, as the page body and the page
// number do, then a timed run in a fresh process (no page-view size
// measured yet). --marks counts the book in its setup run, as the page
// number asks before it bookmarks a page, and that count stays, as it does
// for a reader; its timed run drops the book's unpacked copy from the
// download cache before opening it, so that the book is unpacked, compiled
// and measured as in the plain run, with its notes and bookmarks to read
// and show. It times the first page and the turns (no count). --notes
// times the main window's notes action until the all-notes book shows its
// first page.

#include "windowing/app/entry.h"

#include "app/registrations.h"
#include "data/manager/appdata_manager.h"
#include "documents/book/notes_book.h"
#include "documents/epub/epub_compiler.h"
#include "documents/library/library.h"
#include "documents/locator/locator.h"
#include "documents/locator/position.h"
#include "documents/pager/page_box.h"
#include "platform/html/common/work_times.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/controls/page_gadget.h"
#include "reading/frames/publication.h"
#include "reading/pager/package_pager.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"
#include "tools/bench/bench_log.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/book_chapters.h"
#include "tools/bench/cold_runs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    "usage: reading_bench [--runs N] [--turns N] [--double] [--no-mupdf] [BOOK.epub]\n"
    "       reading_bench --marks [--runs N] [--turns N] [--no-mupdf] [--shots DIR] [BOOK.epub]\n"
    "       reading_bench --notes [--runs N] [--shots DIR]\n"
    "\n"
    "Runs the program headless with the default skin and opens the book (default:\n"
    "the test book moby-dick.epub) as the main window's open-file button does,\n"
    "single pages of the magazine style at 600x800, N times (default 5), each run a\n"
    "fresh process with a fresh data folder, and times it from the main window's\n"
    "open_document_frame until the first page is on screen; then turns the page\n"
    "--turns times (default 10) by the next-page button, each until the new page is\n"
    "on screen, changes the font size to 120 % and back, counts the whole book through\n"
    "the frame's count command, and closes and opens the counted book again. --double:\n"
    "spreads of two 600x800 pages instead of single pages.\n"
    "Prints the medians and where the first page's time goes. Beside it, MuPDF (`mutool run`:\n"
    "open and layout 600x800 at em 16), unless --no-mupdf or mutool is missing\n"
    "(tools/setup-deps --bench installs it). The last line:\n"
    "first_page_ms=<median> turn_ms=<median> count_ms=<median> mupdf_ms=<median>\n"
    "ratio=<count / MuPDF> count_work_ms=<median> count_pause_ms=<median>\n"
    "(count_work_ms: the count without the pager's pauses, as count_ms; count_pause_ms:\n"
    "the pauses the pager made, 50 ms after each item and 80 ms after each retry)\n"
    "\n"
    "--marks: each run first opens the book in a process of its own, counts it (as\n"
    "the page number asks before it bookmarks a page), turns it as the timed run will,\n"
    "makes 50 notes spread over its chapters (the first on its first passage) and 20\n"
    "bookmarks (on the first page, every other turned page and first pages of\n"
    "chapters spread over the book) through the book's note and bookmark calls, and\n"
    "closes it. The timed run is a fresh process on that data folder (the count kept,\n"
    "the book's unpacked copy dropped): open to first page and turns as above, with\n"
    "note marks, the page number's bookmark look-up and the navigation bar's marks;\n"
    "no count. It prints what the marks showed and whether the targets hold (first\n"
    "page <= 190 ms and <= 0.5 x MuPDF, turn <= 30 ms). The last line:\n"
    "first_page_ms=<median> turn_ms=<median> mupdf_ms=<median> first_ratio=<first / MuPDF>\n"
    "\n"
    "--notes: each run first opens the test books moby-dick, childrens-literature and\n"
    "wasteland through the main window (so that the library lists them) and makes 50\n"
    "notes in each; the timed run, a fresh process on that data folder, times the main\n"
    "window's notes action until the first page of the all-notes book is on screen.\n"
    "The last line: notes_first_page_ms=<median>\n"
    "\n"
    "--shots DIR saves screenshots of the first timed run (--marks: every page shown;\n"
    "--notes: the all-notes book's first page).\n";

// The screen whose full-screen client area (less the caption) gives a
// single magazine page of 600 x 800 at the shares of 0.8.
constexpr int screen_width = 1920;
constexpr int screen_height = 1063;

// --double: the book shows spreads of two pages (each 600 x 800) instead
// of single pages; "shown" then means both pages of the spread.
bool two_pages = false;

// The page slots of the spread.
std::vector<std::string> page_slots() {
    if (two_pages)
        return {"left_page", "right_page"};
    return {"single_page"};
}

// The body of a page slot, once the frame has one.
vqm::frame::page_body* body_of(vqm::frame::book* f, const std::string& slot) {
    auto* spread = f ? f->find_optional_child<vqm::frame::book_gadget>("book_page") : nullptr;
    auto* page = spread ? spread->find_optional_child<vqm::frame::book_page>(slot) : nullptr;
    return page ? page->find_optional_child<vqm::frame::page_body>("page_body") : nullptr;
}

// When the pages of an opening spread reported their extents (drawn), as
// the turns time them: each page's time is that of its first report with a
// width, taken by a hook on its box from when a look first finds the box;
// a page that reported before that counts from the look. Used on the
// controller's thread.
class page_watch {
public:
    explicit page_watch(clock_type::time_point start)
        : start_(start), at_(std::make_shared<std::vector<double>>(page_slots().size(), -1.0)),
          hooked_(page_slots().size()) {}

    // Hooks the boxes made since the last look; true once every page has
    // reported.
    bool all_reported(vqm::frame::book* f) {
        const auto slots = page_slots();
        bool all = true;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            auto* body = body_of(f, slots[i]);
            if (!hooked_[i].box && body && body->html) {
                bat::bc::html* box = body->html.get();
                hooked_[i] = {box, box->on_extent_report};
                if (box->last_extent.content_width > 0)
                    (*at_)[i] = ms_since(start_);
                else
                    box->on_extent_report = [at = at_, i, start = start_,
                                             report =
                                                 box->on_extent_report](const pui::extent_info& e) {
                        if (e.content_width > 0 && (*at)[i] < 0)
                            (*at)[i] = ms_since(start);
                        if (report)
                            report(e);
                    };
            }
            all = all && (*at_)[i] >= 0;
        }
        return all;
    }
    // The last page's report.
    double last() const { return *std::max_element(at_->begin(), at_->end()); }
    // The boxes' own report handlers again.
    void restore(vqm::frame::book* f) {
        const auto slots = page_slots();
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (auto* body = body_of(f, slots[i]);
                body && body->html && body->html.get() == hooked_[i].box)
                body->html->on_extent_report = hooked_[i].report;
    }

private:
    struct hook {
        bat::bc::html* box = nullptr;
        std::function<void(const pui::extent_info&)> report;
    };
    clock_type::time_point start_;
    std::shared_ptr<std::vector<double>> at_;
    std::vector<hook> hooked_;
};

// The gadget whose next-page button turns the spread: the single page's,
// or the right page's.
vqm::frame::page_gadget* turning_gadget(vqm::frame::book* f) {
    auto* spread = f ? f->find_optional_child<vqm::frame::book_gadget>("book_page") : nullptr;
    auto* slot =
        spread ? spread->find_optional_child<vqm::frame::book_page>(page_slots().back()) : nullptr;
    return slot ? slot->find_optional_child<vqm::frame::page_gadget>("page_gadget") : nullptr;
}

// The body of the single page, once the frame has one.
vqm::frame::page_body* single_body(vqm::frame::book* f) {
    auto* spread = f ? f->find_optional_child<vqm::frame::book_gadget>("book_page") : nullptr;
    auto* slot =
        spread ? spread->find_optional_child<vqm::frame::book_page>("single_page") : nullptr;
    return slot ? slot->find_optional_child<vqm::frame::page_body>("page_body") : nullptr;
}

// The single page's gadget, once the page has completed.
vqm::frame::page_gadget* single_gadget(vqm::frame::book* f) {
    auto* spread = f ? f->find_optional_child<vqm::frame::book_gadget>("book_page") : nullptr;
    auto* slot =
        spread ? spread->find_optional_child<vqm::frame::book_page>("single_page") : nullptr;
    return slot ? slot->find_optional_child<vqm::frame::page_gadget>("page_gadget") : nullptr;
}

// A left click on `b`, as its box reports it.
void click(bat::bc::button& b) {
    pui::mouse_event e;
    e.button = 0;
    e.inside = true;
    e.action = pui::mouse_event::act_down;
    b.on_mouse(e);
    e.action = pui::mouse_event::act_up;
    b.on_mouse(e);
}

// When each step of an opening happened, in ms since the start (the
// controller's thread writes them, a check every millisecond).
struct opening_times {
    std::atomic<double> package{-1};
    std::atomic<double> measured{-1};
    std::atomic<double> shown{-1};
    std::atomic<bool> refused{false}; // the frame shows why the book did not open
};

// What a run found; printed by the child once the program has ended.
struct run_result {
    bool ok = false;
    std::string failure;
    double first_ms = 0, load_ms = 0, layout_ms = 0, draw_ms = 0, breaks_ms = 0, wait_ms = 0,
           ahead_ms = 0;
    opening_times times;
    std::vector<double> turn_ms;
    std::vector<double> counted_turn_ms; // turns once the book is counted
    vqm::doc::book::page_format_size page;
    double count_ms = -1, count_pause_ms = 0, count_load_ms = 0, count_draw_ms = 0,
           count_breaks_ms = 0, count_wait_ms = 0, count_compose_ms = 0, count_present_ms = 0;
    int pages = 0;
    // Resident memory: with the main window up, with the book open (and
    // turned), after the count; the peak before the count, at its end and
    // at the end of the run (the counted book reopened and turned).
    double rss_started_mb = 0, rss_opened_mb = 0, rss_counted_mb = 0, peak_opened_mb = 0,
           peak_rss_mb = 0, run_peak_mb = 0;
    std::string rss_parts; // after the count: where the memory is
    // The font size changed to a new zoom and back; the counted book
    // closed and opened again.
    double font_new_ms = 0, font_ms = 0, reopen_ms = 0;
    // How far the reopening was when (package ready, page-view size known).
    double reopen_package_ms = 0, reopen_measured_ms = 0;
    // Where the reopening's time went: every kind of work timed.
    std::string reopen_work;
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

// Waits until the main window shows its buttons, then lets the start-up
// work (the home page's retries) come to rest for `rest`; false, with
// `failure`, when the buttons never show.
bool main_window_ready(std::string& failure, std::chrono::seconds rest) {
    if (!program_script::wait_for_main_buttons()) {
        failure = "the main window never showed its buttons";
        return false;
    }
    std::this_thread::sleep_for(rest);
    return true;
}

// A reading frame opened by `open_book`: its name among the main window's
// views, and the time from the opening call until its first page was on
// screen.
struct opened_book {
    vqm::frame::publication* frame = nullptr;
    std::string name;
    double first_ms = 0;
};

// Opens `book` as the main window opens a file chosen from disk, and waits
// until its first page is on screen; `times` gets how far the opening was
// when. False, with `failure`, when no page showed.
bool open_book(const std::string& book, opening_times& times, opened_book& out,
               std::string& failure) {
    using namespace program_script;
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
        if (!window.views.empty()) {
            out.name = window.views.back();
            *frame = window.find_child<vqm::frame::publication>(out.name);
        }
        vqm::frame::publication* f = *frame;
        if (!f)
            return;
        // A look every millisecond at how far the opening is, on the
        // controller's thread.
        tb::aqueue* thread = vqm::current_central_manager()->thread.get();
        auto check = std::make_shared<std::function<void()>>();
        auto pages = std::make_shared<page_watch>(start);
        *check = [&times, start, f, check, thread, pages] {
            if (f->open_failed) {
                times.refused = true;
                *check = nullptr;
                return;
            }
            const double now = ms_since(start);
            if (times.package < 0 && f->package_ready)
                times.package = now;
            if (times.measured < 0 && f->position)
                times.measured = now;
            if (pages->all_reported(f)) {
                pages->restore(f);
                times.shown = pages->last();
                *check = nullptr; // ends the cycle
                return;
            }
            thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        };
        thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
    });
    if (!opened || !*frame) {
        failure = "no reading frame";
        return false;
    }
    if (!wait_until([&] { return times.shown >= 0 || times.refused; }, std::chrono::seconds(300))) {
        failure = "no first page";
        return false;
    }
    if (times.refused) {
        const char* data = std::getenv("XDG_DATA_HOME");
        failure = refused_book(data ? data : "");
        return false;
    }
    // On screen: the UI pass that drew the page (and reported its extent)
    // has ended when the controller's thread takes the report.
    out.first_ms = times.shown;
    out.frame = *frame;
    return true;
}

// The extent reports of the spread's pages, watched: each page's own
// report handler is called as before, and a flag tells that the page has
// reported since the last `reset`. Made and restored on the main window's
// thread (through program_script::on_main_window).
struct page_reports {
    explicit page_reports(vqm::frame::book* frame) : f(frame) {
        const auto slots = page_slots();
        seen = std::make_unique<std::atomic<bool>[]>(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            auto* body = body_of(f, slots[i]);
            if (!body || !body->html)
                continue;
            reports.emplace_back(slots[i], body->html->on_extent_report);
            std::atomic<bool>* flag = &seen[i];
            body->html->on_extent_report =
                [flag, report = reports.back().second](const pui::extent_info& e) {
                    *flag = true;
                    report(e);
                };
        }
        hooked = reports.size() == slots.size();
    }
    // Every page has reported since the last reset.
    bool all() const {
        for (std::size_t i = 0; i < reports.size(); ++i)
            if (!seen[i])
                return false;
        return true;
    }
    void reset() {
        for (std::size_t i = 0; i < reports.size(); ++i)
            seen[i] = false;
    }
    // The pages' own handlers again.
    void restore() {
        for (const auto& [slot, report] : reports)
            if (auto* body = body_of(f, slot); body && body->html)
                body->html->on_extent_report = report;
    }

    vqm::frame::book* f;
    bool hooked = false;
    std::unique_ptr<std::atomic<bool>[]> seen;
    std::vector<std::pair<std::string, std::function<void(const pui::extent_info&)>>> reports;
};

// Turns the spread `turns` times by its next-page button (the single
// page's, or the right page's), each timed from the click until every page
// of the new spread has reported its extent, which it does once it is
// drawn; stops early at the end of the book. With `stand_in_count`, a book
// not counted is first given 20 pages an item. `after_turn`, when set, runs
// on the calling thread once each new spread is shown (outside the time).
// False, with `failure`, when a turn never showed.
bool time_turns(vqm::frame::publication* f, int turns, std::vector<double>& turn_ms,
                std::string& failure, bool stand_in_count = true,
                const std::function<void()>& after_turn = nullptr) {
    using namespace program_script;
    bool have_button = false;
    std::unique_ptr<page_reports> reports;
    on_main_window([&](vqm::frame::workspace&) {
        // The whole book counted, so that the thumb and the chapter bar
        // move with every turn. The locator keeps the larger of a count it
        // has and the one given: with 20 pages an item the turns go through
        // 20 pages of the first items, past the end of a shorter one.
        for (const auto& entry : f->document->package.spine)
            if (entry.linear && stand_in_count)
                f->document->locator->set_item_pages(f->position->style, f->position->volume,
                                                     entry.idref, {20, 0, 0});
        f->commit_position();
        auto* gadget = turning_gadget(f);
        have_button = gadget && gadget->next_button;
        reports = std::make_unique<page_reports>(f);
    });
    // The pages' own reports again once the turns are over.
    const auto restore = [&] {
        on_main_window([&](vqm::frame::workspace&) { reports->restore(); });
    };
    if (!have_button || !reports->hooked) {
        failure = have_button ? "a page has no body" : "the page has no next-page button";
        restore();
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int t = 0; t < turns; ++t) {
        bool moved = false;
        clock_type::time_point turn_start;
        on_main_window([&](vqm::frame::workspace&) {
            reports->reset();
            turn_start = clock_type::now();
            auto next = *f->position;
            moved = f->document->locator->next_page(next);
            // Through the gadget's next-page button, which posts the turn.
            click(*turning_gadget(f)->next_button);
        });
        if (!wait_until([&] { return reports->all(); }, std::chrono::seconds(60))) {
            if (!moved)
                break; // the end of the book
            failure = "turn " + std::to_string(t + 1) + " never showed";
            restore();
            return false;
        }
        turn_ms.push_back(ms_since(turn_start));
        if (after_turn)
            after_turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    restore();
    return true;
}

// Changes the book's font size to `zoom` percent as the page settings' font
// scale does, timed from the call until every page of the spread has
// reported its extent again. False, with `failure`, when it never showed.
bool time_font_change(vqm::frame::publication* f, std::int32_t zoom, double& ms,
                      std::string& failure) {
    using namespace program_script;
    std::unique_ptr<page_reports> reports;
    clock_type::time_point start;
    on_main_window([&](vqm::frame::workspace&) {
        reports = std::make_unique<page_reports>(f);
        start = clock_type::now();
        f->on_font_scale(zoom);
    });
    const bool shown = wait_until([&] { return reports->all(); }, std::chrono::seconds(60));
    ms = ms_since(start);
    on_main_window([&](vqm::frame::workspace&) { reports->restore(); });
    if (!shown)
        failure = "the font size " + std::to_string(zoom) + " never showed";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return shown;
}

// The process's resident memory now, in megabytes (VmRSS); 0 when it
// cannot be read.
double rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// Where the process's resident memory is, in megabytes, from
// /proc/self/smaps: the heap (brk), anonymous maps (thread stacks, large
// allocations, the arenas of other threads), the libraries of the software
// OpenGL driver (libLLVM, libgallium), other libraries and files; and of the
// anonymous maps, the malloc arenas of threads other than the main one (glibc
// makes each of those in maps that start on a 64 MB boundary).
std::string rss_parts() {
    std::ifstream maps("/proc/self/smaps");
    std::string line, kind = "anonymous";
    bool arena = false;
    std::map<std::string, double> kb;
    constexpr unsigned long long arena_alignment = 64ULL << 20;
    while (std::getline(maps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            const std::size_t path = line.find('/');
            const std::size_t bracket = line.find('[');
            if (path != std::string::npos) {
                const std::string file = line.substr(path);
                kind = file.find("libLLVM") != std::string::npos ||
                               file.find("gallium") != std::string::npos ||
                               file.find("swrast") != std::string::npos
                           ? "gl_driver"
                           : "files";
            } else if (bracket != std::string::npos) {
                kind = line.compare(bracket, 6, "[heap]") == 0 ? "heap" : "anonymous";
            } else {
                kind = "anonymous";
            }
            arena = kind == "anonymous" && bracket == std::string::npos &&
                    std::strtoull(line.c_str(), nullptr, 16) % arena_alignment == 0;
        } else if (line.rfind("Rss:", 0) == 0) {
            const double rss = std::strtod(line.c_str() + 4, nullptr);
            kb[kind] += rss;
            if (arena)
                kb["arenas"] += rss;
        }
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "rss_heap_mb=%.1f rss_anon_mb=%.1f rss_arenas_mb=%.1f rss_gl_mb=%.1f "
                  "rss_files_mb=%.1f",
                  kb["heap"] / 1024, kb["anonymous"] / 1024, kb["arenas"] / 1024,
                  kb["gl_driver"] / 1024, kb["files"] / 1024);
    return text;
}

// The process's peak resident memory so far, in megabytes.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// With READING_BENCH_STAGES set, prints to standard error when a stage ran
// on the monotonic clock, in seconds ("stage NAME START END"): the window to
// give `perf report --time` of a `perf record -k CLOCK_MONOTONIC` run.
void print_stage(const char* name, clock_type::time_point start) {
    if (!std::getenv("READING_BENCH_STAGES"))
        return;
    const auto seconds = [](clock_type::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    std::fprintf(stderr, "stage %s %.6f %.6f\n", name, seconds(start), seconds(clock_type::now()));
}

// The script thread: opens the book through the main window, times the
// first page and the turns, and closes the main window.
void play(const std::string& book, int turns, run_result& out) {
    using namespace program_script;
    if (!main_window_ready(out.failure, std::chrono::seconds(3)))
        return;
    out.rss_started_mb = rss_mb();

    // The first page, as the main window opens a file chosen from disk.
    platform::html::reset_work_times();
    opened_book opened;
    const auto first_start = clock_type::now();
    if (!open_book(book, out.times, opened, out.failure))
        return;
    print_stage("first_page", first_start);
    // The reading frame; the controller's thread's own.
    const auto frame = std::make_shared<vqm::frame::publication*>(opened.frame);
    out.first_ms = opened.first_ms;
    out.load_ms = work_ms(platform::html::work_kind::load);
    out.layout_ms = work_ms(platform::html::work_kind::layout);
    out.draw_ms = work_ms(platform::html::work_kind::draw);
    out.breaks_ms = work_ms(platform::html::work_kind::breaks);
    out.wait_ms = work_ms(platform::html::work_kind::wait);
    out.ahead_ms = work_ms(platform::html::work_kind::ahead);
    // Let what the first page set off come to rest (the page's count).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rss_opened_mb = rss_mb();
    out.peak_opened_mb = peak_rss_mb();

    // Turns: from the reading frame's command until the new page has
    // reported its extent, which it does once it is drawn.
    const auto turns_start = clock_type::now();
    if (!time_turns(*frame, turns, out.turn_ms, out.failure))
        return;
    print_stage("turns", turns_start);
    // The font size: first to a zoom whose page-view size is not measured
    // yet, then back to the zoom it had (measured).
    if (!time_font_change(*frame, 120, out.font_new_ms, out.failure) ||
        !time_font_change(*frame, 100, out.font_ms, out.failure))
        return;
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
    vqm::applet::reset_page_pauses();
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
                f->find_optional_child<const vqm::frame::package_pager>("paginator");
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
    print_stage("count", count_start);
    out.count_ms = count_ms;
    out.rss_counted_mb = rss_mb();
    out.peak_rss_mb = peak_rss_mb();
    out.count_pause_ms = static_cast<double>(vqm::applet::page_pauses_ms());
    out.pages = counted;
    out.count_load_ms = work_ms(platform::html::work_kind::load);
    out.count_draw_ms = work_ms(platform::html::work_kind::draw);
    out.count_breaks_ms = work_ms(platform::html::work_kind::breaks);
    out.count_wait_ms = work_ms(platform::html::work_kind::wait);
    out.count_compose_ms = work_ms(platform::html::work_kind::compose);
    out.count_present_ms = work_ms(platform::html::work_kind::present);
    on_main_window([&](vqm::frame::workspace&) { (*frame)->on_close_pager(); });
    out.rss_parts = rss_parts();

    // The counted book closed and opened again.
    on_main_window([&](vqm::frame::workspace& window) { window.on_close_document(opened.name); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    opening_times again;
    opened_book reopened;
    platform::html::reset_work_times();
    const auto reopen_start = clock_type::now();
    if (!open_book(book, again, reopened, out.failure))
        return;
    print_stage("reopen", reopen_start);
    out.reopen_ms = reopened.first_ms;
    out.reopen_package_ms = again.package;
    out.reopen_measured_ms = again.measured;
    char work[200];
    std::snprintf(
        work, sizeof work,
        "load %.1f, layout %.1f, drawing %.1f, breaks %.1f, waiting %.1f, ahead %.1f, "
        "composing %.1f, to windows %.1f ms",
        work_ms(platform::html::work_kind::load), work_ms(platform::html::work_kind::layout),
        work_ms(platform::html::work_kind::draw), work_ms(platform::html::work_kind::breaks),
        work_ms(platform::html::work_kind::wait), work_ms(platform::html::work_kind::ahead),
        work_ms(platform::html::work_kind::compose), work_ms(platform::html::work_kind::present));
    out.reopen_work = work;
    // Turns of the counted book, reopened: every spread shows pages of their
    // own (the turns above go, by the stand-in count, past the end of short
    // items, whose last page then shows again).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool turned = time_turns(reopened.frame, turns, out.counted_turn_ms, out.failure, false);
    out.run_peak_mb = peak_rss_mb();
    if (!turned)
        return;
    out.ok = true;
}

// Runs the program in this process, its data folder under `folder`, with
// `script` playing the user on a thread of its own; the main window is
// closed once the script ends. The program's exit code; `failure` is set
// when the defaults could not be stored.
int run_program(const fs::path& folder, const std::function<void()>& script, std::string& failure) {
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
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
    // What the program registers at its start.
    vqm::register_makers();
    // Books without settings of their own: single pages of the magazine
    // style, stored as the defaults before the main window opens anything.
    std::atomic<bool> defaults{false};
    vqm::frame::library_registry::set([&defaults](tb::aqueue& parent, std::uint32_t recents,
                                                  std::shared_ptr<vqm::user_store> data,
                                                  bat::data_manager* broker,
                                                  std::function<void()> on_loaded) {
        defaults = data && data->write_book_history("0", {{"single_page", two_pages ? "0" : "1"},
                                                          {"page_style", "magazine"}});
        return std::make_shared<vqm::doc::library>(parent, recents, std::move(data), broker,
                                                   std::move(on_loaded));
    });

    std::thread user([&] {
        script();
        if (!defaults)
            failure = "the defaults could not be stored";
        program_script::close_main_window({screen_width / 2, screen_height / 2});
    });
    const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
    user.join();
    return code;
}

// The child: one cold run in this process.
int child_run(const std::string& book, int turns) {
    const fs::path temp = fs::temp_directory_path() / ("reading_bench_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    run_result result;
    const int code = run_program(
        temp, [&] { play(book, turns, result); }, result.failure);
    fs::remove_all(temp);
    if (!result.ok || !result.failure.empty()) {
        std::fprintf(stderr, "reading_bench: %s\n",
                     result.failure.empty() ? "the run failed" : result.failure.c_str());
        return 1;
    }
    std::printf(
        "result first_page_ms=%.1f turn_ms=%.2f package_ms=%.1f measured_ms=%.1f "
        "load_ms=%.1f layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f wait_ms=%.1f "
        "ahead_ms=%.1f width=%d height=%d count_ms=%.1f pages=%d count_load_ms=%.1f "
        "count_draw_ms=%.1f "
        "count_breaks_ms=%.1f count_wait_ms=%.1f count_compose_ms=%.1f "
        "count_present_ms=%.1f count_pause_ms=%.1f rss_started_mb=%.1f "
        "rss_opened_mb=%.1f peak_opened_mb=%.1f rss_counted_mb=%.1f peak_rss_mb=%.1f "
        "run_peak_mb=%.1f "
        "font_new_ms=%.1f font_ms=%.1f reopen_ms=%.1f reopen_package_ms=%.1f "
        "reopen_measured_ms=%.1f counted_turn_ms=%.2f %s\n",
        result.first_ms, median(result.turn_ms), result.times.package.load(),
        result.times.measured.load(), result.load_ms, result.layout_ms, result.draw_ms,
        result.breaks_ms, result.wait_ms, result.ahead_ms, result.page.width, result.page.height,
        result.count_ms, result.pages, result.count_load_ms, result.count_draw_ms,
        result.count_breaks_ms, result.count_wait_ms, result.count_compose_ms,
        result.count_present_ms, result.count_pause_ms, result.rss_started_mb, result.rss_opened_mb,
        result.peak_opened_mb, result.rss_counted_mb, result.peak_rss_mb, result.run_peak_mb,
        result.font_new_ms, result.font_ms, result.reopen_ms, result.reopen_package_ms,
        result.reopen_measured_ms, median(result.counted_turn_ms), result.rss_parts.c_str());
    for (double t : result.turn_ms)
        std::printf("turn ms=%.2f\n", t);
    std::printf("reopen work: %s\n", result.reopen_work.c_str());
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

// The turn times a child printed (its "turn ms=" lines), added to `out`.
void read_turn_times(const std::string& printed, std::vector<double>& out) {
    for (auto at = printed.find("\nturn ms="); at != std::string::npos;
         at = printed.find("\nturn ms=", at + 1))
        out.push_back(std::atof(printed.c_str() + at + 9));
}

// The medians of the first page, where its time went, and of the turns.
void print_first_page_and_turns(std::map<std::string, std::vector<double>>& ours,
                                const std::vector<double>& turns_ms) {
    std::printf("  page size:                      %.0f x %.0f\n", median(ours["width"]),
                median(ours["height"]));
    std::printf("  first page (median):            %8.1f ms\n", median(ours["first_page_ms"]));
    std::printf("    book loaded, position taken up: %6.1f ms\n", median(ours["package_ms"]));
    std::printf("    page-view size measured:      %8.1f ms\n", median(ours["measured_ms"]));
    std::printf("    of which in pages: loading %.1f, layout %.1f, drawing %.1f, breaks %.1f ms\n",
                median(ours["load_ms"]), median(ours["layout_ms"]), median(ours["draw_ms"]),
                median(ours["breaks_ms"]));
    if (ours.count("wait_ms"))
        std::printf("    the UI waiting for pages and pictures made on other threads %.1f ms; "
                    "those threads' work %.1f ms\n",
                    median(ours["wait_ms"]), median(ours["ahead_ms"]));
    std::printf("  page turn (median of %zu):       %8.2f ms\n", turns_ms.size(), median(turns_ms));
}

// ---- Notes and bookmarks made before the timing (--marks, --notes) ----

using position_type = vqm::doc::locator::position;

// What a marks or notes run prints besides the times.
struct marks_result {
    bool ok = false;
    std::string failure;
    int books = 0, notes = 0, bookmarks = 0;
    // The notes the book held when its first page was on screen.
    int notes_at_first_page = 0;
    // Over the pages shown (the first and the turned ones): those whose
    // chapter content carries note marks, those whose picture shows one,
    // those with a bookmark ribbon, and the navigation bar's marks (the
    // most seen).
    int pages = 0, marked_chapters = 0, shown_marks = 0, ribbons = 0, bar_marks = 0;
};

// A passage a note can mark: a start tag inside a page's body followed by
// at least 20 characters of text before the next tag; its tag position
// (the bytes outside markup before the tag), its length in the page's own
// count (white space folded, UTF-16 units) and its text.
struct passage {
    std::string item_id;
    std::uint32_t tag = 0;
    std::int32_t chars = 0;
    std::string quote;
};

// Every such passage of the book's linear items, in reading order; at most
// 40 bytes of each. On the controller's thread.
std::vector<passage> passages(vqm::doc::book& document) {
    std::vector<passage> all;
    for (const auto& entry : document.package.spine) {
        if (!entry.linear)
            continue;
        const auto content = document.get_item_content(entry.idref);
        if (!content)
            continue;
        const std::string& text = content->source;
        const std::size_t body = text.find("<body");
        if (body == std::string::npos)
            continue;
        for (const auto& tag : vqm::doc::book::build_tag_table(text)) {
            if (tag.offset <= body)
                continue;
            const std::size_t end = std::min(text.find('<', tag.offset), text.size());
            // White space folded to one space, none at the start, and no
            // entities (they count as one character).
            std::string quote;
            bool space = false;
            for (std::size_t i = tag.offset; i < end && quote.size() < 48; ++i) {
                const char c = text[i];
                if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
                    space = !quote.empty();
                    continue;
                }
                if (space)
                    quote += ' ';
                space = false;
                quote += c;
            }
            if (quote.size() < 20 || quote.find('&') != std::string::npos)
                continue;
            std::size_t cut = std::min<std::size_t>(quote.size(), 40);
            while (cut > 0 && (static_cast<unsigned char>(quote[cut]) & 0xC0) == 0x80)
                --cut;
            quote.resize(cut);
            std::int32_t units = 0;
            for (const char c : quote) {
                const auto b = static_cast<unsigned char>(c);
                if ((b & 0xC0) != 0x80)
                    units += b >= 0xF0 ? 2 : 1;
            }
            all.push_back({entry.idref, static_cast<std::uint32_t>(tag.text_count), units, quote});
        }
    }
    return all;
}

// `count` notes spread evenly over the book's passages, the first on its
// first passage, each made as the page body makes one from a selection and
// remembering page 0 of its chapter in the style, volume and zoom of `at`.
// The number made. On the controller's thread.
int make_notes(vqm::doc::book& document, const position_type& at, int count) {
    const auto all = passages(document);
    if (all.empty())
        return 0;
    for (int i = 0; i < count; ++i) {
        const passage& p = all[static_cast<std::size_t>(i) * all.size() / count];
        pui::selection s;
        s.text = p.quote;
        s.start_tag_pos = s.end_tag_pos = static_cast<std::int32_t>(p.tag);
        s.start_offset = 0;
        s.end_offset = p.chars;
        position_type where = at;
        where.item_id = p.item_id;
        where.chapter_title.clear();
        where.page = 0;
        document.add_note(p.item_id, *position_type::make_item(where), s,
                          "Note " + std::to_string(i + 1) + " on this passage.");
    }
    return count;
}

// `count` bookmarks made as a click on the page number makes one: on every
// other page of `turned` (the first page and the pages the timed turns
// show), from the first, then on first pages of chapters spread over the
// book. The number made. On the controller's thread.
int make_bookmarks(vqm::doc::book& document, const std::vector<position_type>& turned,
                   const position_type& at, int count) {
    std::vector<position_type> places;
    for (std::size_t i = 0; i < turned.size() && places.size() < static_cast<std::size_t>(count);
         i += 2)
        places.push_back(turned[i]);
    std::vector<std::string> chapters;
    for (const auto& entry : document.package.spine)
        if (entry.linear)
            chapters.push_back(entry.idref);
    const std::size_t rest = static_cast<std::size_t>(count) - places.size();
    for (std::size_t k = 0; k < rest && !chapters.empty(); ++k) {
        position_type p = at;
        p.chapter_title.clear();
        p.item_id = chapters[std::min(chapters.size() - 1, (k + 1) * chapters.size() / (rest + 1))];
        p.page = 0;
        places.push_back(p);
    }
    int made = 0;
    for (const auto& p : places) {
        const auto& colour = vqm::frame::page_gadget_pagenum::colours[made % 5];
        hicl::item::values_type values;
        values["label"] = hicl::item::value("Bookmark " + std::to_string(made + 1));
        values["bkg_color"] = hicl::item::value(colour.background);
        values["txt_color"] = hicl::item::value(colour.text);
        values["image"] = hicl::item::value(vqm::frame::page_gadget_pagenum::bookmark_image);
        document.add_bookmark(*position_type::make_item(p), values);
        ++made;
    }
    return made;
}

// The note marks in the cached content of the chapter `item_id`.
int note_marks(const vqm::doc::book& document, const std::string& item_id) {
    const auto content = document.contents.find(item_id);
    if (content == document.contents.end() || !content->second)
        return 0;
    int n = 0;
    const std::string& text = content->second->source;
    for (auto at = text.find("class=\"note_link\""); at != std::string::npos;
         at = text.find("class=\"note_link\"", at + 1))
        ++n;
    return n;
}

// Counts the whole book unseen through the frame's count command, as the
// page number asks before it bookmarks a page, and waits until the count
// is installed (the pager's waits scaled to 0); false when it never ends.
bool count_book(vqm::frame::publication* f) {
    using namespace program_script;
    vqm::applet::set_page_wait_scale(0);
    on_main_window([&](vqm::frame::workspace&) { f->on_count_pages(false, false); });
    bool counted = false;
    for (int i = 0; i < 6000 && !counted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        on_main_window([&](vqm::frame::workspace&) {
            const auto* pager = f->find_optional_child<const vqm::frame::package_pager>(
                vqm::frame::book::pager_child_name);
            const auto& at = *f->position;
            counted = pager && pager->done &&
                      f->document->locator->get_page_count(at.style, at.volume) == pager->total;
        });
    }
    on_main_window([&](vqm::frame::workspace&) { f->on_close_pager(); });
    vqm::applet::set_page_wait_scale(1);
    return counted;
}

// Opens `book` untimed and waits until it has read its history, notes
// and bookmarks; false, with `failure`, when it does not.
bool open_with_items(const std::string& book, opened_book& opened, std::string& failure) {
    opening_times times;
    if (!open_book(book, times, opened, failure))
        return false;
    vqm::frame::publication* const f = opened.frame;
    const bool loaded = wait_until(
        [f] {
            using file = vqm::doc::book::item_file;
            bool read = false;
            program_script::on_main_window([&](vqm::frame::workspace&) {
                const auto& files = f->document->files;
                read = files[file::history_file].loaded && files[file::notes_file].loaded &&
                       files[file::bookmarks_file].loaded;
            });
            return read;
        },
        std::chrono::seconds(60));
    if (!loaded)
        failure = "the items of " + book + " never loaded";
    return loaded;
}

// The screen as it is now.
w::headless::image screen() {
    w::headless::image shot;
    program_script::on_ui([&shot] { shot = w::headless::screen(); });
    return shot;
}

// Saves `shot` as `name` in `folder`, when a folder is named.
void save_screen(const w::headless::image& shot, const std::string& folder,
                 const std::string& name) {
    if (folder.empty())
        return;
    fs::create_directories(folder);
    w::headless::save_png(shot, (fs::path(folder) / name).string());
}

// True when `shot` shows a note mark: at least 200 pixels of the default
// skin's note background (#FFF3B0).
bool shows_note_mark(const w::headless::image& shot) {
    int n = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0xFFF3B0 && ++n >= 200)
                return true;
    return false;
}

// The first run of --marks: opens the book, turns its pages as the timed
// run will (noting which pages show), goes back to the first page, makes
// the notes and bookmarks and closes the book, whose files stay in the
// data folder.
void play_marks_setup(const std::string& book, int turns, int notes, int bookmarks,
                      marks_result& out) {
    using namespace program_script;
    if (!main_window_ready(out.failure, std::chrono::seconds(1)))
        return;
    opened_book opened;
    if (!open_with_items(book, opened, out.failure))
        return;
    vqm::frame::publication* const f = opened.frame;
    // Bookmarks are made on counted pages: the count stays in the data
    // folder for the timed run, as it does for a reader.
    if (!count_book(f)) {
        out.failure = "the count never ended";
        return;
    }
    position_type first;
    on_main_window([&](vqm::frame::workspace&) { first = *f->position; });
    std::vector<position_type> turned{first};
    std::vector<double> turn_ms;
    const auto note_page = [&] {
        on_main_window([&](vqm::frame::workspace&) { turned.push_back(*f->position); });
    };
    if (!time_turns(f, turns, turn_ms, out.failure, false, note_page))
        return;
    on_main_window([&](vqm::frame::workspace&) { f->goto_position(first); });
    if (!wait_until(
            [&] {
                bool back = false;
                on_main_window([&](vqm::frame::workspace&) {
                    back = f->position && f->position->item_id == first.item_id &&
                           f->position->page == first.page;
                });
                return back;
            },
            std::chrono::seconds(30))) {
        out.failure = "the first page never came back";
        return;
    }
    on_main_window([&](vqm::frame::workspace&) {
        out.books = 1;
        out.notes = make_notes(*f->document, first, notes);
        out.bookmarks = make_bookmarks(*f->document, turned, first, bookmarks);
    });
    // The writes leave through the book's connection on later turns of the
    // controller's thread; closing the book closes the connection, so it
    // waits for them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    on_main_window([&](vqm::frame::workspace& window) { window.on_close_document(opened.name); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.ok = out.notes == notes && out.bookmarks == bookmarks;
    if (!out.ok)
        out.failure = "the notes or bookmarks could not all be made";
}

// The timed run of --marks: the book's unpacked copy dropped from the
// download cache, the book opened to its first page and turned, with what
// the marks show counted outside the times.
void play_marks(const std::string& book, int turns, const std::string& shots, run_result& out,
                marks_result& marks) {
    using namespace program_script;
    if (!main_window_ready(out.failure, std::chrono::seconds(0)))
        return;
    // A cold open unpacks the book again.
    on_main_window([&](vqm::frame::workspace&) {
        auto* manager = vqm::current_central_manager();
        if (manager && manager->central && manager->central->current_data &&
            manager->central->current_data->session().download_cache())
            manager->central->current_data->session().download_cache()->remove(
                vqm::applet::epub_compiler::archive_key(fs::absolute(book).string()));
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));

    platform::html::reset_work_times();
    opened_book opened;
    const auto first_start = clock_type::now();
    if (!open_book(book, out.times, opened, out.failure))
        return;
    print_stage("first_page", first_start);
    vqm::frame::publication* const f = opened.frame;
    out.first_ms = opened.first_ms;
    out.load_ms = work_ms(platform::html::work_kind::load);
    out.layout_ms = work_ms(platform::html::work_kind::layout);
    out.draw_ms = work_ms(platform::html::work_kind::draw);
    out.breaks_ms = work_ms(platform::html::work_kind::breaks);
    on_main_window([&](vqm::frame::workspace&) {
        marks.notes_at_first_page = static_cast<int>(f->document->notes.size());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // What each page shown brings of the marks, looked at outside the times.
    int page = 0;
    const auto look = [&] {
        on_main_window([&](vqm::frame::workspace&) {
            ++marks.pages;
            if (note_marks(*f->document, f->position->item_id) > 0)
                ++marks.marked_chapters;
            auto* gadget = single_gadget(f);
            auto* number = gadget ? gadget->find_child("page_num") : nullptr;
            if (number && number->find_child("bookmark"))
                ++marks.ribbons;
            auto* spread = f->find_child("book_page");
            auto* bar = spread ? spread->find_child("navbar") : nullptr;
            auto* list = bar ? bar->find_child("bookmark_list") : nullptr;
            if (list)
                marks.bar_marks =
                    std::max(marks.bar_marks, static_cast<int>(list->children.size()));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto shot = screen();
        if (shows_note_mark(shot))
            ++marks.shown_marks;
        save_screen(shot, shots, "marks_page" + std::to_string(++page) + ".png");
    };
    look();
    if (!time_turns(f, turns, out.turn_ms, out.failure, false, look))
        return;
    on_main_window([&](vqm::frame::workspace&) {
        marks.notes = static_cast<int>(f->document->notes.size());
        marks.bookmarks = static_cast<int>(f->document->bookmarks.size());
        for (const auto& format : f->page_formats())
            if (f->position && static_cast<std::int32_t>(format.style) == f->position->style)
                out.page = format;
    });
    out.ok = true;
}

// The three test books of --notes' library.
std::vector<std::string> notes_library_books() {
    const fs::path folder = fs::path(bench_paths::testdata_dir()) / "epub";
    return {(folder / "moby-dick.epub").string(), (folder / "childrens-literature.epub").string(),
            (folder / "wasteland.epub").string()};
}

// The first run of --notes: opens each book of the library through the main
// window (which lists it among the recent documents), makes its notes and
// closes it.
void play_notes_setup(int notes, marks_result& out) {
    using namespace program_script;
    if (!main_window_ready(out.failure, std::chrono::seconds(1)))
        return;
    for (const auto& book : notes_library_books()) {
        opened_book opened;
        if (!open_with_items(book, opened, out.failure))
            return;
        vqm::frame::publication* const f = opened.frame;
        std::string docid;
        on_main_window([&](vqm::frame::workspace&) {
            out.notes += make_notes(*f->document, *f->position, notes);
            docid = f->document->docid;
        });
        // As above: the writes leave before the book closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const bool listed = wait_until(
            [&] {
                bool found = false;
                on_main_window([&](vqm::frame::workspace& window) {
                    if (window.library)
                        for (const auto& entry : window.library->get_all_documents())
                            found = found || vqm::doc::entry_text(*entry, "docid") == docid;
                });
                return found;
            },
            std::chrono::seconds(30));
        on_main_window(
            [&](vqm::frame::workspace& window) { window.on_close_document(opened.name); });
        if (!listed) {
            out.failure = book + " never came into the library";
            return;
        }
        ++out.books;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    out.ok = out.notes == notes * static_cast<int>(notes_library_books().size());
    if (!out.ok)
        out.failure = "the notes could not all be made";
}

// What the timed run of --notes found.
struct notes_result {
    bool ok = false;
    std::string failure;
    double first_ms = 0;
    // When the notes book had its package, when its count started (the
    // page-view size known), and when its first position was set.
    std::atomic<double> package{-1}, counting{-1}, positioned{-1};
    double load_ms = 0, layout_ms = 0, draw_ms = 0, breaks_ms = 0, wait_ms = 0;
    int documents = 0, chapters = 0, notes = 0, pages = 0;
};

// The timed run of --notes: the main window's notes action until the first
// page of the all-notes book is on screen.
void play_notes(const std::string& shots, notes_result& out) {
    using namespace program_script;
    if (!main_window_ready(out.failure, std::chrono::seconds(3)))
        return;
    platform::html::reset_work_times();
    std::atomic<double> shown{-1};
    vqm::frame::book* frame = nullptr;
    clock_type::time_point start;
    on_main_window([&](vqm::frame::workspace& window) {
        if (window.library)
            out.documents = static_cast<int>(window.library->get_all_documents().size());
        start = clock_type::now();
        window.on_open_notes();
        if (!window.views.empty())
            frame = window.find_child<vqm::frame::book>(window.views.back());
        vqm::frame::book* f = frame;
        if (!f)
            return;
        tb::aqueue* thread = vqm::current_central_manager()->thread.get();
        auto check = std::make_shared<std::function<void()>>();
        *check = [&out, &shown, start, f, check, thread] {
            const double now = ms_since(start);
            if (out.package < 0 && f->document && !f->document->docid.empty())
                out.package = now;
            if (out.counting < 0 && f->find_child(vqm::frame::book::pager_child_name))
                out.counting = now;
            if (out.positioned < 0 && f->position)
                out.positioned = now;
            const auto* body = single_body(f);
            if (body && body->html && body->html->last_extent.content_width > 0) {
                shown = now;
                *check = nullptr;
                return;
            }
            thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
        };
        thread->post_delayed(tb::aqueue::delayed_call{1, *check, {}});
    });
    if (!frame) {
        out.failure = "no notes book";
        return;
    }
    if (!wait_until([&] { return shown >= 0; }, std::chrono::seconds(300))) {
        out.failure = "no first page of the notes book";
        return;
    }
    out.first_ms = ms_since(start);
    out.load_ms = work_ms(platform::html::work_kind::load);
    out.layout_ms = work_ms(platform::html::work_kind::layout);
    out.draw_ms = work_ms(platform::html::work_kind::draw);
    out.breaks_ms = work_ms(platform::html::work_kind::breaks);
    out.wait_ms = work_ms(platform::html::work_kind::wait);
    on_main_window([&](vqm::frame::workspace&) {
        auto* notes = dynamic_cast<vqm::doc::notes_book*>(frame->document.get());
        if (!notes)
            return;
        out.chapters = static_cast<int>(notes->package.spine.size());
        for (const auto& [docid, list] : notes->notes_by_document)
            out.notes += static_cast<int>(list.size());
        // The count it made, in its own volume (the first position may be
        // of another).
        for (const auto& table : notes->locator->tables)
            out.pages =
                std::max(out.pages, notes->locator->get_page_count(table.style, table.volume));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    save_screen(screen(), shots, "notes_first_page.png");
    out.ok = true;
}

// The notes and bookmarks of --marks, and the notes of each book of --notes.
constexpr int marks_notes = 50;
constexpr int marks_bookmarks = 20;
constexpr int library_notes = 50;

// Reports a child's failure; 1.
int child_failed(const std::string& failure) {
    std::fprintf(stderr, "reading_bench: %s\n",
                 failure.empty() ? "the run failed" : failure.c_str());
    return 1;
}

// A setup run in this process over the data folder `folder` (kept):
// `script` makes what the timed run is to find.
int child_setup(const fs::path& folder, const std::function<void(marks_result&)>& script) {
    marks_result made;
    const int code = run_program(
        folder, [&] { script(made); }, made.failure);
    if (!made.ok || !made.failure.empty())
        return child_failed(made.failure);
    std::printf("setup books=%d notes=%d bookmarks=%d\n", made.books, made.notes, made.bookmarks);
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

// One child of --marks in this process, over the data folder `folder`
// (kept): the setup run, or the timed one.
int child_marks(const std::string& book, int turns, const fs::path& folder, bool setup,
                const std::string& shots) {
    fs::create_directories(folder);
    if (setup)
        return child_setup(folder, [&](marks_result& made) {
            play_marks_setup(book, turns, marks_notes, marks_bookmarks, made);
        });
    run_result result;
    marks_result marks;
    const int code = run_program(
        folder, [&] { play_marks(book, turns, shots, result, marks); }, result.failure);
    if (!result.ok || !result.failure.empty())
        return child_failed(result.failure);
    std::printf("result first_page_ms=%.1f turn_ms=%.2f package_ms=%.1f measured_ms=%.1f "
                "load_ms=%.1f layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f width=%d height=%d\n",
                result.first_ms, median(result.turn_ms), result.times.package.load(),
                result.times.measured.load(), result.load_ms, result.layout_ms, result.draw_ms,
                result.breaks_ms, result.page.width, result.page.height);
    std::printf("marks notes=%d bookmarks=%d notes_at_first_page=%d pages=%d "
                "marked_chapters=%d shown_marks=%d ribbons=%d bar_marks=%d\n",
                marks.notes, marks.bookmarks, marks.notes_at_first_page, marks.pages,
                marks.marked_chapters, marks.shown_marks, marks.ribbons, marks.bar_marks);
    for (double t : result.turn_ms)
        std::printf("turn ms=%.2f\n", t);
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

// One child of --notes in this process, over the data folder `folder`
// (kept): the setup run, or the timed one.
int child_notes(const fs::path& folder, bool setup, const std::string& shots) {
    fs::create_directories(folder);
    if (setup)
        return child_setup(folder,
                           [](marks_result& made) { play_notes_setup(library_notes, made); });
    notes_result result;
    const int code = run_program(
        folder, [&] { play_notes(shots, result); }, result.failure);
    if (!result.ok || !result.failure.empty())
        return child_failed(result.failure);
    std::printf("result notes_first_page_ms=%.1f package_ms=%.1f counting_ms=%.1f "
                "positioned_ms=%.1f load_ms=%.1f layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f "
                "wait_ms=%.1f documents=%d chapters=%d notes=%d pages=%d\n",
                result.first_ms, result.package.load(), result.counting.load(),
                result.positioned.load(), result.load_ms, result.layout_ms, result.draw_ms,
                result.breaks_ms, result.wait_ms, result.documents, result.chapters, result.notes,
                result.pages);
    std::fflush(stdout);
    return code == 0 ? 0 : 1;
}

// Runs the setup child and then the timed child of a --marks or --notes run
// over a data folder of their own; what the timed child printed, or empty
// (with a message) when a child failed.
std::string setup_and_time(const std::string& self, const std::string& mode, int run,
                           const std::string& args, const std::string& timed_args) {
    const fs::path folder =
        fs::temp_directory_path() / ("reading_bench_" + mode.substr(2) + "_" +
                                     std::to_string(getpid()) + "_" + std::to_string(run));
    fs::remove_all(folder);
    const std::string common =
        shell_quoted(self) + " --child " + mode + " --data " + shell_quoted(folder.string());
    bool ok = false;
    std::string out = run_command(common + " --setup" + args, ok);
    if (!ok || out.find("setup ") == std::string::npos) {
        std::fprintf(stderr, "reading_bench: the setup of run %d failed\n%s", run + 1, out.c_str());
        fs::remove_all(folder);
        return std::string();
    }
    out = run_command(common + timed_args + args, ok);
    fs::remove_all(folder);
    if (!ok || out.find("result ") == std::string::npos) {
        std::fprintf(stderr, "reading_bench: run %d failed\n%s", run + 1, out.c_str());
        return std::string();
    }
    return out;
}

// --marks: the book with its notes and bookmarks, reopened cold and turned.
int run_marks(const cold_options& options, int turns, const std::string& shots) {
    const std::string& book = options.book;
    std::printf("reading_bench --marks: %s with %d notes and %d bookmarks, single page of the "
                "magazine style, %d cold runs, %d turns each\n",
                fs::path(book).filename().c_str(), marks_notes, marks_bookmarks, options.runs,
                turns);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    std::vector<double> turns_ms;
    const char* names[] = {"first_page_ms", "package_ms", "measured_ms", "load_ms", "layout_ms",
                           "draw_ms",       "breaks_ms",  "width",       "height"};
    const char* counts[] = {"notes",   "bookmarks",       "notes_at_first_page",
                            "pages",   "marked_chapters", "shown_marks",
                            "ribbons", "bar_marks"};
    for (int r = 0; r < options.runs; ++r) {
        const std::string timed =
            shots.empty() || r > 0 ? std::string() : " --shots " + shell_quoted(shots);
        const std::string out =
            setup_and_time(self, "--marks", r,
                           " --turns " + std::to_string(turns) + " " + shell_quoted(book), timed);
        if (out.empty())
            return 1;
        for (const char* n : names)
            ours[n].push_back(field(out, "result ", n));
        for (const char* n : counts)
            ours[n].push_back(field(out, "marks ", n));
        read_turn_times(out, turns_ms);
        std::printf("  run %d: first page %.1f ms, turn %.2f ms (median of the run); of %.0f "
                    "pages shown %.0f showed a note mark and %.0f a bookmark ribbon; %.0f bar "
                    "marks\n",
                    r + 1, ours["first_page_ms"].back(), field(out, "result ", "turn_ms"),
                    ours["pages"].back(), ours["shown_marks"].back(), ours["ribbons"].back(),
                    ours["bar_marks"].back());
    }
    const double first_ms = median(ours["first_page_ms"]);
    const double turn_ms = median(turns_ms);
    print_first_page_and_turns(ours, turns_ms);
    std::printf("  marks (medians): the book held %.0f notes and %.0f bookmarks, %.0f notes "
                "read when the first page showed; of %.0f pages shown (first and turned), %.0f "
                "had note marks in their chapter, %.0f showed one, %.0f a bookmark ribbon; the "
                "navigation bar showed %.0f marks\n",
                median(ours["notes"]), median(ours["bookmarks"]),
                median(ours["notes_at_first_page"]), median(ours["pages"]),
                median(ours["marked_chapters"]), median(ours["shown_marks"]),
                median(ours["ribbons"]), median(ours["bar_marks"]));

    double mupdf_ms = -1, mupdf_pages = 0;
    if (options.mupdf && have_mutool() &&
        mupdf_layout(book, static_cast<int>(median(ours["width"])),
                     static_cast<int>(median(ours["height"])), options.runs, mupdf_ms, mupdf_pages))
        std::printf("  MuPDF (mutool run): open and layout %.1f ms (median), %.0f pages, "
                    "first page / MuPDF %.2f\n",
                    mupdf_ms, mupdf_pages, first_ms / mupdf_ms);
    std::printf("  targets: first page <= 190 ms %s, <= 0.5 x MuPDF %s; turn <= 30 ms %s\n",
                first_ms <= 190 ? "met" : "MISSED",
                mupdf_ms <= 0                ? "not measured"
                : first_ms <= 0.5 * mupdf_ms ? "met"
                                             : "MISSED",
                turn_ms <= 30 ? "met" : "MISSED");
    if (mupdf_ms > 0)
        std::printf("first_page_ms=%.1f turn_ms=%.2f mupdf_ms=%.1f first_ratio=%.2f\n", first_ms,
                    turn_ms, mupdf_ms, first_ms / mupdf_ms);
    else
        std::printf("first_page_ms=%.1f turn_ms=%.2f\n", first_ms, turn_ms);
    return 0;
}

// --notes: the all-notes book over a library of three books.
int run_notes(const cold_options& options, const std::string& shots) {
    std::string books;
    for (const auto& book : notes_library_books())
        books += (books.empty() ? "" : ", ") + fs::path(book).filename().string();
    std::printf("reading_bench --notes: the all-notes book over %s with %d notes each, %d cold "
                "runs\n",
                books.c_str(), library_notes, options.runs);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    const char* names[] = {"notes_first_page_ms",
                           "package_ms",
                           "counting_ms",
                           "positioned_ms",
                           "load_ms",
                           "layout_ms",
                           "draw_ms",
                           "breaks_ms",
                           "wait_ms",
                           "documents",
                           "chapters",
                           "notes",
                           "pages"};
    for (int r = 0; r < options.runs; ++r) {
        const std::string timed =
            shots.empty() || r > 0 ? std::string() : " --shots " + shell_quoted(shots);
        const std::string out = setup_and_time(self, "--notes", r, std::string(), timed);
        if (out.empty())
            return 1;
        for (const char* n : names)
            ours[n].push_back(field(out, "result ", n));
        std::printf("  run %d: notes action to the first page %.1f ms\n", r + 1,
                    ours["notes_first_page_ms"].back());
    }
    const double first_ms = median(ours["notes_first_page_ms"]);
    std::printf("  library: %.0f documents; the notes book: %.0f chapters, %.0f notes, %.0f "
                "pages\n",
                median(ours["documents"]), median(ours["chapters"]), median(ours["notes"]),
                median(ours["pages"]));
    std::printf("  notes action to first page (median): %8.1f ms\n", first_ms);
    std::printf("    notes read, book made:        %8.1f ms\n", median(ours["package_ms"]));
    std::printf("    count started (size known):   %8.1f ms\n", median(ours["counting_ms"]));
    std::printf("    counted, first position:      %8.1f ms\n", median(ours["positioned_ms"]));
    std::printf("    of which in pages: loading %.1f, layout %.1f, drawing %.1f, breaks %.1f, "
                "waits %.1f ms\n",
                median(ours["load_ms"]), median(ours["layout_ms"]), median(ours["draw_ms"]),
                median(ours["breaks_ms"]), median(ours["wait_ms"]));
    std::printf("notes_first_page_ms=%.1f\n", first_ms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    cold_options options;
    int turns = 10;
    std::string mode, data, shots;
    bool setup = false;
    const int read =
        read_cold_options(argc, argv, "reading_bench", usage, options,
                          [&](const std::string& a, const std::function<const char*()>& value) {
                              if (a == "--marks" || a == "--notes") {
                                  mode = a;
                                  return true;
                              }
                              if (a == "--double") {
                                  two_pages = true;
                                  return true;
                              }
                              if (a == "--setup") {
                                  setup = true;
                                  return true;
                              }
                              if (a == "--data" || a == "--shots") {
                                  const char* v = value();
                                  (a == "--data" ? data : shots) = v ? v : "";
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
    if (options.child && !mode.empty() && data.empty())
        return child_failed("--child " + mode + " needs --data");
    if (options.child && mode == "--marks")
        return child_marks(book, turns, data, setup, shots);
    if (options.child && mode == "--notes")
        return child_notes(data, setup, shots);
    if (options.child)
        return child_run(book, turns);
    if (mode == "--marks")
        return run_marks(options, turns, shots);
    if (mode == "--notes")
        return run_notes(options, shots);

    std::printf("reading_bench: %s, %s of the magazine style, %d cold runs, %d turns each\n",
                fs::path(book).filename().c_str(),
                two_pages ? "spreads of two pages" : "single page", runs, turns);
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    std::vector<double> turns_ms;
    const char* names[] = {"first_page_ms",
                           "package_ms",
                           "measured_ms",
                           "load_ms",
                           "layout_ms",
                           "draw_ms",
                           "breaks_ms",
                           "wait_ms",
                           "ahead_ms",
                           "width",
                           "height",
                           "count_ms",
                           "pages",
                           "count_load_ms",
                           "count_draw_ms",
                           "count_breaks_ms",
                           "count_wait_ms",
                           "count_compose_ms",
                           "count_present_ms",
                           "count_pause_ms",
                           "rss_started_mb",
                           "rss_opened_mb",
                           "peak_opened_mb",
                           "rss_counted_mb",
                           "peak_rss_mb",
                           "run_peak_mb",
                           "font_new_ms",
                           "font_ms",
                           "reopen_ms",
                           "reopen_package_ms",
                           "reopen_measured_ms",
                           "counted_turn_ms",
                           "rss_heap_mb",
                           "rss_anon_mb",
                           "rss_arenas_mb",
                           "rss_gl_mb",
                           "rss_files_mb"};
    for (int r = 0; r < runs; ++r) {
        bool ok = false;
        const std::string out =
            run_command(shell_quoted(self) + " --child " + (two_pages ? "--double " : "") +
                            "--turns " + std::to_string(turns) + " " + shell_quoted(book),
                        ok);
        if (!ok || out.find("result ") == std::string::npos) {
            std::fprintf(stderr, "reading_bench: run %d failed\n%s", r + 1, out.c_str());
            return 1;
        }
        for (const char* n : names)
            ours[n].push_back(field(out, "result ", n));
        read_turn_times(out, turns_ms);
        std::printf("  run %d: first page %.1f ms, turn %.2f ms (median of the run)\n", r + 1,
                    ours["first_page_ms"].back(), field(out, "result ", "turn_ms"));
        if (const auto at = out.find("\nreopen work: "); at != std::string::npos)
            std::printf("    reopened in %.1f ms; %s\n", ours["reopen_ms"].back(),
                        out.substr(at + 14, out.find('\n', at + 1) - at - 14).c_str());
    }
    const double first_ms = median(ours["first_page_ms"]);
    const double turn_ms = median(turns_ms);
    print_first_page_and_turns(ours, turns_ms);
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
    std::printf("  resident memory (median, MB): main window up %.1f, book open and turned %.1f "
                "(peak %.1f), after the count %.1f; peak through the count %.1f, of the whole "
                "run (the counted book reopened and turned) %.1f\n",
                median(ours["rss_started_mb"]), median(ours["rss_opened_mb"]),
                median(ours["peak_opened_mb"]), median(ours["rss_counted_mb"]),
                median(ours["peak_rss_mb"]), median(ours["run_peak_mb"]));
    std::printf("    after the count: heap %.1f, anonymous %.1f (of which other threads' malloc "
                "arenas %.1f), OpenGL driver libraries %.1f, other libraries and files %.1f MB\n",
                median(ours["rss_heap_mb"]), median(ours["rss_anon_mb"]),
                median(ours["rss_arenas_mb"]), median(ours["rss_gl_mb"]),
                median(ours["rss_files_mb"]));
    std::printf(
        "  font size to a new zoom (median): %8.1f ms; back to the measured zoom: %.1f ms\n",
        median(ours["font_new_ms"]), median(ours["font_ms"]));
    std::printf("  page turn of the counted book (median of the runs' medians): %8.2f ms\n",
                median(ours["counted_turn_ms"]));
    std::printf("  the counted book closed and opened again (median): %8.1f ms\n",
                median(ours["reopen_ms"]));
    std::printf("    book loaded and its position taken up %.1f ms, page-view size known %.1f ms\n",
                median(ours["reopen_package_ms"]), median(ours["reopen_measured_ms"]));
    const double pause_ms = median(ours["count_pause_ms"]);
    std::printf("    the pager's own pauses (between items, after retries), not in the count "
                "above: %.0f ms\n",
                pause_ms);
    if (mupdf_ms > 0)
        std::printf("first_page_ms=%.1f turn_ms=%.2f count_ms=%.1f mupdf_ms=%.1f ratio=%.2f "
                    "first_ratio=%.2f font_ms=%.1f reopen_ms=%.1f peak_rss_mb=%.1f "
                    "count_work_ms=%.1f count_pause_ms=%.0f counted_turn_ms=%.2f\n",
                    first_ms, turn_ms, count_ms, mupdf_ms, count_ms / mupdf_ms, first_ms / mupdf_ms,
                    median(ours["font_ms"]), median(ours["reopen_ms"]), median(ours["peak_rss_mb"]),
                    count_ms, pause_ms, median(ours["counted_turn_ms"]));
    else
        std::printf(
            "first_page_ms=%.1f turn_ms=%.2f count_ms=%.1f font_ms=%.1f reopen_ms=%.1f "
            "peak_rss_mb=%.1f count_work_ms=%.1f count_pause_ms=%.0f counted_turn_ms=%.2f\n",
            first_ms, turn_ms, count_ms, median(ours["font_ms"]), median(ours["reopen_ms"]),
            median(ours["peak_rss_mb"]), count_ms, pause_ms, median(ours["counted_turn_ms"]));
    return 0;
}

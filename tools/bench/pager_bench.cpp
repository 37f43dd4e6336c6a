// pager_bench: how fast a book's pages are counted for one page style, as
// the pagination frame counts them, and how fast a book with stored counts
// opens again; side by side with MuPDF's count of the same book.
//
//   pager_bench [--runs N] [--size WxH] [--no-mupdf] [BOOK.epub]
//
// Every run is a fresh process with an empty download cache and an empty
// pgn.bin: it opens the book (unpack and compile, through the cache),
// counts every linear item with the package pager on real web boxes on the
// headless desktop (waits scaled to 0), storing the counts through the
// locator, and then opens the book again (a new book on the same file
// without its files, and a locator) until the locator gives the stored
// total. MuPDF runs `mutool run` with tools/bench/mupdf_count.js (open,
// layout at the size with a 16 px em, count pages). The last line is
//   count_ms=<median> reopen_ms=<median> mupdf_ms=<median> ratio=<ours/MuPDF>
// (mupdf_ms and ratio left out when mutool is missing: tools/setup-deps
// --bench installs it).
#include "data/cache/download_cache.h"
#include "data/manager/appdata_manager.h"
#include "documents/book/host.h"
#include "documents/book/tests/manager_host.h"
#include "documents/epub/epub_book.h"
#include "documents/locator/locator.h"
#include "documents/pager/package_pager.h"
#include "documents/pager/tests/pager_stage.h"
#include "layout/web/page_cache.h"
#include "layout/web/web_page.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/page_preparer.h"
#include "platform/win/headless/headless_desktop.h"
#include "tools/bench/bench_log.h"
#include "tools/bench/book_chapters.h"
#include "tools/bench/cold_runs.h"

#include "core/log/log.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace bench;

namespace {

// The default size repeats the initial value of size in main, and the last line's form repeats the
// final printf there, so these have to change together.
const char* const usage =
    "usage: pager_bench [--runs N] [--size WxH] [--no-mupdf] [BOOK.epub]\n"
    "\n"
    "Counts every page of the book (default: the test book moby-dick.epub) for the\n"
    "page style \"book\" at WxH (default 600x800), zoom 100, as the pagination frame\n"
    "does with the package pager on the headless desktop, N times (default 5), each\n"
    "run a fresh process with an empty download cache and pgn.bin. It times opening\n"
    "(unpack and compile) plus the whole count, and then a reopening with the counts\n"
    "stored, and prints the medians, with where the count's time goes. Beside it,\n"
    "MuPDF (`mutool run`: open, layout WxH at em 16, count pages), unless --no-mupdf\n"
    "or mutool is missing (tools/setup-deps --bench installs it). The number of\n"
    "threads that prepare the next items follows QUARLO_PAGE_THREADS (0: none).\n"
    "The last line:\n"
    "count_ms=<median> reopen_ms=<median> mupdf_ms=<median> ratio=<ours/MuPDF>\n";

// The controller's side for the books: the anonymous account's data
// manager (with its pgn.bin) on the thread that runs the benchmark.
struct bench_host : book_test::manager_host {
    // The started callback keeps a pointer to this host, so the host must stay where it was built
    // for as long as the manager lives. The manager is made in the body, after all members have
    // their initial values, so a callback setting started cannot be overwritten by its
    // initialiser.
    bench_host() {
        vqm::appdata_manager::user_mode mode;
        mode.mode = vqm::appdata_manager::user_mode::anonymous;
        vqm::appdata_manager::callbacks notify;
        notify.started = [this] { started = true; };
        manager = std::make_unique<vqm::appdata_manager>(central, mode, false, notify);
    }
    tb::aqueue& queue() override { return central; }
    vqm::appdata_manager* user_manager() override { return manager.get(); }
    // A null connection and an empty layout model: this host gives books only the queue and the
    // data manager.
    bat::data_manager::connection* central_connection() override { return nullptr; }
    jj::xml::layout_pointer layout_model() override { return {}; }

    // Declared before the manager, which was constructed with a reference to it: members go in
    // reverse order, so the manager is destroyed while the queue still exists.
    tb::aqueue central{"central_manager"};
    std::unique_ptr<vqm::appdata_manager> manager;
    bool started = false;
};

// One run's figures.
struct run_result {
    // Milliseconds. count_ms is taken from the same start as open_ms and so includes it; reopen_ms
    // has a start of its own.
    double open_ms = 0, count_ms = 0, reopen_ms = 0;
    // The work times the HTML engine gathered during the first opening and the count. ahead_ms
    // belongs to the preparing threads, so it can overlap the others and must not be added to
    // them.
    double load_ms = 0, layout_ms = 0, draw_ms = 0, breaks_ms = 0, wait_ms = 0, ahead_ms = 0;
    long pages = 0, layouts = 0, refreshes = 0;
};

// Why a book could not be opened, as the compiler reported it.
const char* refusal_text(vqm::doc::book::book_error error) {
    using error_code = vqm::doc::book::book_error;
    // There is no default case, so a compiler can warn when an enumerator is added without a text;
    // a value outside the enumerators falls through to the last return.
    switch (error) {
    case error_code::unknown_mime_type:
        return "its rootfile is no package document";
    case error_code::invalid_format:
        return "no EPUB container";
    case error_code::file_error:
        return "its container cannot be read";
    case error_code::failed:
        return "its package cannot be read";
    case error_code::too_many_items:
        return "more files than a book may hold";
    case error_code::too_large:
        return "too large once unpacked";
    }
    return "refused";
}

// The child: one cold run in this process.
int child_run(const std::string& book, int width, int height) {
    // The process id keeps the folder apart from those of other running processes. Ids are used
    // again, so whatever an earlier process left under the same name is removed first, or the run
    // would not start cold.
    const fs::path temp = fs::temp_directory_path() / ("pager_bench_" + std::to_string(getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);
    // The environment has to be set before bench_host makes the data manager, so that its files
    // belong to the scratch folder and not to the user's own data.
    setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    unsetenv("QUARLO_ANONYMOUS_KEY");
    init_logging((temp / "log.txt").string());
    // However the run ends: the log closed and the scratch folder gone, once
    // everything of the run below has gone.
    const scratch_run scratch(temp);
    // Kept outside the inner block, so that the status survives while the host, the stage and the
    // cache are destroyed at the block's end, ahead of scratch.
    int status = 0;
    {
        platform::win::headless::options screen;
        // The screen is larger than the stage and the stage larger than the page: a 600x800 page
        // gets an 800x1000 screen and a 700x900 stage.
        screen.screen_width = width + 200;
        screen.screen_height = height + 200;
        platform::win::headless::activate(screen);
        pui::install_web_page_host();
        vqm::applet::set_page_wait_scale(0);

        bench_host host;
        pager_stage::stage stage(host.central, width + 100, height + 100);
        // The stage is run until the manager has reported its start, since the books below are
        // opened through this host and its manager.
        stage.run_until([&] { return host.started; });
        // Both openings share this cache: it is empty for the first one, and the second can find
        // in it what the first one stored.
        auto cache = bat::download_cache::create({}, (temp / "cache").string(), nullptr);
        // For 600x800, 480000 / 1174 is 408.9, rounded up to 409. The area is positive, as main
        // checked, so the result is at least 1 and the division below has no zero divisor.
        const std::int32_t pvs = static_cast<std::int32_t>(
            std::ceil(static_cast<double>(width) * height / 1174.0)); // zoom 100
        // Whole division: 480000 / 409 gives 1173. Together with style this is the key under which
        // the counts are stored and later asked for, so both calls must use the same pair.
        const std::int32_t volume = width * height / pvs;
        const std::int32_t style = 0; // "book"

        // The pages' host let go of while the stage still runs.
        const auto end_pages = [&stage] {
            // Both ways out call this after the books are reset and before the block ends, because
            // it still needs the stage.
            stage.run_until([] { return true; });
            pui::page_cache_clear();
            pui::web_page_host_registry::set({});
        };
        std::string refusal = "no document id"; // why the book was not opened
        // Opens the book into out and runs the stage until either callback has answered; an error
        // ends the wait too. Success is judged by the document id, without which no locator is
        // made. A package that arrives without an id therefore returns false with the initial
        // refusal text. On failure out still holds the book, and the caller has to let it go.
        const auto open = [&](std::unique_ptr<vqm::doc::epub_book>& out) {
            bool installed = false;
            struct vqm::doc::book::callbacks opener;
            opener.on_package = [&installed] { installed = true; };
            opener.on_error = [&](vqm::doc::book::book_error error) {
                refusal = refusal_text(error);
                installed = true;
            };
            out = std::make_unique<vqm::doc::epub_book>(&host, fs::absolute(book).string(), opener,
                                                        false, cache);
            stage.run_until([&] { return installed; });
            if (!out->docid.empty())
                out->locator = std::make_unique<vqm::doc::locator>(*out);
            return out->locator != nullptr;
        };

        run_result r;
        // Clears the work times so that the figures read after the count leave out the setting up
        // of the host and the stage.
        platform::html::reset_work_times();
        const auto start = clock_type::now();
        std::unique_ptr<vqm::doc::epub_book> first;
        if (!open(first)) {
            // The data manager moved the log into its user's folder.
            const std::string logged = compiler_errors(temp);
            std::fprintf(stderr, "pager_bench: %s could not be opened: %s%s%s%s\n", book.c_str(),
                         refusal.c_str(), logged.empty() ? "" : " (", logged.c_str(),
                         logged.empty() ? "" : ")");
            // The book is let go of by hand, since it would otherwise live until the block's end,
            // after the page cache was cleared.
            first.reset();
            end_pages();
            return 1;
        }
        r.open_ms = ms_since(start);
        bool done = false;
        vqm::applet::package_pager::callbacks results;
        // The lambdas below change done, r.pages and the locator without a lock. They rely on
        // being posted to the central queue, which this thread runs inside run_until.
        const auto frame = host.central.get_reference();
        results.on_changed = stage.on_changed();
        results.on_completed = bat::post_callback<void()>(frame, [&] { done = true; });
        results.on_item_pages =
            bat::post_callback<void(const std::string&, const vqm::user_store::page_info&)>(
                frame, [&](const std::string& id, const vqm::user_store::page_info& p) {
                    // The counts are summed here and also stored item by item through the locator.
                    // The sum is what the reopened book's total is compared with.
                    r.pages += p.pagenum;
                    first->locator->set_item_pages(style, volume, id, p);
                });
        auto pager = bat::applet::make<vqm::applet::package_pager>(
            vqm::applet::page_box{style, width, height}, 1.0f, stage.proxy(), "", pvs, 0, results,
            first->package);
        // The count gets 600 seconds. If they pass without completion, done stays false and the
        // check after the reopening fails the run.
        stage.run_until([&] { return done; }, std::chrono::seconds(600));
        r.count_ms = ms_since(start);
        // Read before the second opening, so that its work is not mixed into the figures of the
        // count.
        r.load_ms = work_ms(platform::html::work_kind::load);
        r.layout_ms = work_ms(platform::html::work_kind::layout);
        r.draw_ms = work_ms(platform::html::work_kind::draw);
        r.breaks_ms = work_ms(platform::html::work_kind::breaks);
        r.wait_ms = work_ms(platform::html::work_kind::wait);
        r.ahead_ms = work_ms(platform::html::work_kind::ahead);
        r.refreshes = stage.refreshes;
        // The pager goes before the book whose package it was given. Both go before the second
        // opening, so the total has to come from what was stored and not from the first locator.
        // The host and its manager stay the same.
        pager.reset();
        first.reset();
        stage.run_until([] { return true; });

        const auto again = clock_type::now();
        std::unique_ptr<vqm::doc::epub_book> second;
        const bool reopened = open(second);
        // A book that did not reopen gives -1, which fails the comparison with the pages counted.
        // The lookup of the total is part of reopen_ms.
        const std::int32_t stored = reopened ? second->locator->get_page_count(style, volume) : -1;
        r.reopen_ms = ms_since(again);
        // An unfinished count or a different stored total makes the exit status 1, but the result
        // line is still printed for whoever reads the output.
        if (!done || stored != r.pages) {
            std::fprintf(stderr, "pager_bench: counted %ld pages%s, reopened with %d\n", r.pages,
                         done ? "" : " (not completed)", stored);
            status = 1;
        }
        // main picks these figures out by name, so each key here must match its entry in the names
        // array there; a new figure needs adding in both places.
        std::printf("result count_ms=%.1f reopen_ms=%.2f open_ms=%.1f pages=%ld load_ms=%.1f "
                    "layout_ms=%.1f draw_ms=%.1f breaks_ms=%.1f wait_ms=%.1f ahead_ms=%.1f "
                    "threads=%d refreshes=%ld\n",
                    r.count_ms, r.reopen_ms, r.open_ms, r.pages, r.load_ms, r.layout_ms, r.draw_ms,
                    r.breaks_ms, r.wait_ms, r.ahead_ms, platform::html::preparing_threads(),
                    r.refreshes);
        // Pushes the line out before the teardown, so that trouble there cannot lose the result.
        std::fflush(stdout);
        second.reset();
        end_pages();
    }
    return status;
}

} // namespace

// Plays two parts. Started by the user, it runs its own executable once per run with --child,
// collects the figures from each result line and prints their medians; started with --child, it
// does a single cold run and returns its status.
int main(int argc, char** argv) {
    cold_options options;
    std::string size = "600x800";
    // The callback handles --size, the one option the shared reader does not know, and returns
    // false for others. A result of 0 or more is an exit status to return at once; a negative one
    // means carry on.
    const int read =
        read_cold_options(argc, argv, "pager_bench", usage, options,
                          [&size](const std::string& a, const std::function<const char*()>& value) {
                              if (a != "--size")
                                  return false;
                              // A missing value becomes an empty size, which the check below
                              // refuses with status 2.
                              const char* v = value();
                              size = v ? v : "";
                              return true;
                          });
    if (read >= 0)
        return read;
    const std::string& book = options.book;
    const int runs = options.runs;
    int width = 0, height = 0;
    // Both numbers must be read and be positive: "600x" yields only one, and 0x800 would make the
    // page's area zero, by which child_run could not divide.
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "pager_bench: bad size %s\n\n%s", size.c_str(), usage);
        return 2;
    }
    // Branches off before the heading is printed, so the child's output does not begin with the
    // parent's report.
    if (options.child)
        return child_run(book, width, height);

    std::printf("pager_bench: %s, %dx%d, style book, zoom 100, %d cold runs\n",
                fs::path(book).filename().c_str(), width, height, runs);
    // The path of the running executable itself, so the child is the same program whatever the
    // working directory or the name it was started by.
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::map<std::string, std::vector<double>> ours;
    // The keys of the child's result line; the lookups in ours below use the same spelling.
    const char* names[] = {"count_ms", "reopen_ms", "open_ms", "pages",    "load_ms", "layout_ms",
                           "draw_ms",  "breaks_ms", "wait_ms", "ahead_ms", "threads", "refreshes"};
    for (int r = 0; r < runs; ++r) {
        bool ok = false;
        const std::string out = run_command(
            shell_quoted(self) + " --child --size " + size + " " + shell_quoted(book), ok);
        // One failed run ends the benchmark, so the medians are never taken over fewer runs than
        // were asked for.
        if (!ok || out.find("result ") == std::string::npos) {
            std::fprintf(stderr, "pager_bench: run %d failed\n%s", r + 1, out.c_str());
            return 1;
        }
        // Each run appends one value to every list, so back() below is the figure of the run just
        // finished.
        for (const char* n : names)
            ours[n].push_back(field(out, "result ", n));
        std::printf("  run %d: %.1f ms, %.0f pages, reopened in %.2f ms\n", r + 1,
                    ours["count_ms"].back(), ours["pages"].back(), ours["reopen_ms"].back());
    }
    const double count_ms = median(ours["count_ms"]);
    const double reopen_ms = median(ours["reopen_ms"]);
    // The engine's share of the UI thread's time. Waiting counts, since that thread is held up
    // meanwhile; ahead_ms is left out because it is spent on other threads.
    const double engine = median(ours["load_ms"]) + median(ours["layout_ms"]) +
                          median(ours["draw_ms"]) + median(ours["breaks_ms"]) +
                          median(ours["wait_ms"]);
    std::printf("  pages:                          %8.0f\n", median(ours["pages"]));
    std::printf("  open and count (median):        %8.1f ms\n", count_ms);
    std::printf("  on the UI thread:\n");
    std::printf("    opening (unpack, compile):    %8.1f ms\n", median(ours["open_ms"]));
    std::printf("    loading and styling items:    %8.1f ms\n", median(ours["load_ms"]));
    std::printf("    layout:                       %8.1f ms\n", median(ours["layout_ms"]));
    std::printf("    drawing:                      %8.1f ms\n", median(ours["draw_ms"]));
    std::printf("    break search:                 %8.1f ms\n", median(ours["breaks_ms"]));
    std::printf("    waiting for prepared items:   %8.1f ms\n", median(ours["wait_ms"]));
    // What remains of the count after opening and engine work: 900 ms in all, 200 opening and 600
    // in the engine leave 100. The medians are taken separately, so this is an estimate and not
    // the figure of one run.
    std::printf("    UI round trips and the rest:  %8.1f ms (%.0f layouts installed)\n",
                count_ms - median(ours["open_ms"]) - engine, median(ours["refreshes"]));
    std::printf("  on %.0f threads preparing the next items (load, style, layout, breaks):\n"
                "                                  %8.1f ms in all\n",
                median(ours["threads"]), median(ours["ahead_ms"]));
    std::printf("  reopening with stored counts:   %8.2f ms (median)\n", reopen_ms);

    // Stays at -1 when MuPDF is switched off or missing, as the condition below then stops before
    // mupdf_layout.
    double mupdf_ms = -1, mupdf_pages = 0;
    if (options.mupdf && have_mutool() &&
        mupdf_layout(book, width, height, runs, mupdf_ms, mupdf_pages))
        std::printf("  MuPDF %s: %.0f pages, open and count %.1f ms (median)\n",
                    "1.21 (mutool run)", mupdf_pages, mupdf_ms);
    // The test also keeps the ratio from dividing by zero. With 900 ms here and 600 ms for MuPDF
    // the ratio is 1.50; above 1 means slower than MuPDF.
    if (mupdf_ms > 0)
        std::printf("count_ms=%.1f reopen_ms=%.2f mupdf_ms=%.1f ratio=%.2f\n", count_ms, reopen_ms,
                    mupdf_ms, count_ms / mupdf_ms);
    else
        std::printf("count_ms=%.1f reopen_ms=%.2f\n", count_ms, reopen_ms);
    return 0;
}

// web_page_bench: how fast a web box loads a book chapter, draws its
// picture, cuts it into pages, and counts the pages of a whole book.
//
//   web_page_bench [--help] [--runs N] [FILE.xhtml | BOOK.epub]
//   web_page_bench --paginate [--runs N] [FILE.xhtml | BOOK.epub]
//   web_page_bench --count [--size WxH] [--runs N] [BOOK.epub]
//
// Without a mode: shows the file (or the largest spine document of the
// book) in an 800 x 1000 web box on the headless desktop, loads it N times
// and draws ten pictures of the box at successive places of the page, and
// prints the medians of a load and of a snapshot.
//
// --paginate: the same chapter in the 800 x 1000 box, cut into pages one
// requested page at a time, as a reader pages forward: the number of pages,
// the median time of one page's run (breaks from where the layout paints,
// and for comparison by drawing the page and reading its rows), of showing
// a page, and of a run answered from the page cache (which must draw
// nothing).
//
// --count: every spine document of the book, in reading order, loaded into
// the box and cut into all its pages (default 600 x 800), as a pager counts
// a book: the pages and the time of the whole count, with where it goes.
//
// Without a file the benchmarks take the shared test copy of Moby-Dick.
#include "layout/web/page_cache.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "platform/shell/file_url.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/book_chapters.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/view_entry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: web_page_bench [--paginate | --count [--size WxH]] [--runs N] [FILE.xhtml | "
    "BOOK.epub]\n"
    "\n"
    "Without a mode: shows the file (or the largest spine document of the book) in\n"
    "an 800 x 1000 web box on the headless desktop, loads it N times (default 7)\n"
    "and draws ten pictures of the box at successive places of the page, and prints\n"
    "the medians of a load (file read, preparation, writing into the document,\n"
    "layout) and of a snapshot (drawing and the pixel pass).\n"
    "\n"
    "--paginate: the same chapter in the 800 x 1000 box, cut into pages one\n"
    "requested page at a time (N times): the pages, the median of one page's run\n"
    "(breaks from the layout, and by drawing for comparison), of showing a page,\n"
    "and of a run answered from the page cache (which draws nothing).\n"
    "\n"
    "--count: every spine document of the book loaded into the box and cut into\n"
    "all its pages at WxH (default 600x800), N times in one process (the first\n"
    "run with cold caches): the pages and the time of the count, and where it\n"
    "goes (load: file read, preparation, parsing and style; layout; page breaks).\n"
    "\n"
    "Without a file it takes the test book moby-dick.epub (for the first two modes\n"
    "its largest chapter).\n";

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

void pump() {
    namespace w = platform::win;
    w::msg m;
    while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove))
        w::dispatch_message(&m);
}

pui::box_attributes place(float w, float h) {
    pui::corner bottom_left, top_right;
    top_right.x = w;
    top_right.y = h;
    return pui::box_attributes(bottom_left, top_right, 1.0f);
}

pui::web_box::content file_page(const fs::path& file) {
    pui::web_box::content page;
    page.kind = 0;
    page.source = platform::shell::file_url_from_path(fs::absolute(file).string());
    return page;
}

// A base layer holding one web box "page" of width x height, shown on the
// headless desktop with the page host installed.
struct stage {
    stage(int w, int h, const pui::web_box::content& page) : width(w), height(h) {
        platform::win::headless::options screen;
        screen.screen_width = width;
        screen.screen_height = height;
        platform::win::headless::activate(screen);
        pui::install_web_page_host();
        root = pui::make_box<pui::base_layer>(
            place(static_cast<float>(width), static_cast<float>(height)),
            [](unsigned, unsigned) { return std::shared_ptr<pui::image>(); }, pui::shared_color(),
            false, false, "web_page_bench");
        box = pui::make_box<pui::web_box>(
            place(static_cast<float>(width), static_cast<float>(height)), page, false);
        box->key_color = std::make_shared<pui::image::color>(pui::image::color{255, 0, 255});
        root->add_child("page", box);
        layout = pui::create_layout("");
        pui::update_layout(*layout, root, [](float v) { return v; });
        pump();
        auto* primitive = std::get<pui::web_entry>(layout->views.at("page")).get();
        host = &dynamic_cast<pui::web_page&>(*primitive->host);
    }
    ~stage() {
        layout.reset();
        pui::page_cache_clear();
    }
    bool shown() const { return host->load_state == 3; }
    // A new page request, as a reader's next page.
    void request(int page) {
        auto r = std::make_shared<pui::pagination_info::pagination>();
        r->page = page;
        host->pagination = r;
        box->pagination = r;
    }

    int width, height;
    pui::ref<pui::base_layer> root;
    pui::ref<pui::web_box> box;
    std::shared_ptr<pui::notus_layout> layout;
    pui::web_page* host = nullptr;
};

// The chapter to show: the file, or the largest spine document of the book
// unpacked into `temp`.
fs::path chapter_of(const std::string& input, const fs::path& temp) {
    if (fs::path(input).extension() != ".epub")
        return input;
    const std::vector<fs::path> files =
        bench::unpack(input, temp) ? bench::spine(temp) : std::vector<fs::path>();
    return files.empty() ? fs::path() : bench::largest(files);
}

int snapshots(const fs::path& chapter, int runs) {
    constexpr int width = 800, height = 1000;
    stage s(width, height, file_page(chapter));
    if (!s.shown() || !s.host->primitive.composed) {
        std::fprintf(stderr, "web_page_bench: %s was not shown\n", chapter.string().c_str());
        return 1;
    }
    pui::web_box::content page = file_page(chapter);
    std::vector<double> load_ms, snapshot_ms;
    for (int run = 0; run < runs; ++run) {
        // Another style each time, so that the file is read again.
        page.style = "/* run " + std::to_string(run) + " */";
        auto t = clock_type::now();
        s.host->load(page);
        s.host->browser->body_scroll_height(); // lays the page out
        load_ms.push_back(ms_since(t));
        pump();
        for (int p = 0; p < 10; ++p) {
            s.host->page_cut = std::make_shared<pui::page_cut_info::page_cut>(
                pui::page_cut_info::page_cut{0, p * height, width, height});
            auto t2 = clock_type::now();
            s.host->snapshot();
            snapshot_ms.push_back(ms_since(t2));
        }
    }
    std::printf("web_page_bench: %s, %zu bytes, %d runs\n", chapter.filename().c_str(),
                static_cast<std::size_t>(fs::file_size(chapter)), runs);
    std::printf("  load (median):                      %8.2f ms\n", median(load_ms));
    std::printf("  first load:                         %8.2f ms\n",
                load_ms.empty() ? 0.0 : load_ms[0]);
    std::printf("  snapshot %dx%d (median):         %8.2f ms\n", width, height,
                median(snapshot_ms));
    return 0;
}

int pagination(const fs::path& chapter, int runs) {
    constexpr int width = 800, height = 1000;
    stage s(width, height, file_page(chapter));
    if (!s.shown()) {
        std::fprintf(stderr, "web_page_bench: %s was not shown\n", chapter.string().c_str());
        return 1;
    }
    pui::web_page& h = *s.host;
    std::vector<double> layout_ms, drawing_ms, show_ms, hit_ms;
    std::size_t pages = 0;
    bool hit_drew = false;
    for (int run = 0; run < runs; ++run) {
        for (auto mode :
             {pui::web_page::break_search::layout, pui::web_page::break_search::drawing}) {
            pui::page_cache_clear();
            h.reset_pages();
            h.breaks = mode;
            for (int page = 0; !h.paginated; ++page) {
                s.request(page);
                auto t = clock_type::now();
                h.paginate();
                (mode == pui::web_page::break_search::layout ? layout_ms : drawing_ms)
                    .push_back(ms_since(t));
                if (mode == pui::web_page::break_search::layout) {
                    auto t2 = clock_type::now();
                    h.snapshot(); // shows the page
                    show_ms.push_back(ms_since(t2));
                }
            }
            pages = h.page_list.list.size();
        }
        // The whole list again, from the cache (with the break search the
        // page host uses; drawing runs set the body's background first).
        h.breaks = pui::web_page::break_search::layout;
        h.reset_pages();
        s.request(0);
        const int reads = h.pagination_reads;
        auto t = clock_type::now();
        h.paginate();
        hit_ms.push_back(ms_since(t));
        hit_drew = hit_drew || h.pagination_reads != reads || !h.paginated;
    }
    std::printf("web_page_bench --paginate: %s, %zu bytes, %dx%d, %d runs\n",
                chapter.filename().c_str(), static_cast<std::size_t>(fs::file_size(chapter)), width,
                height, runs);
    std::printf("  pages:                                    %8zu\n", pages);
    std::printf("  one page's run, breaks from the layout:   %8.2f ms (median)\n",
                median(layout_ms));
    std::printf("  one page's run, breaks by drawing:        %8.2f ms (median)\n",
                median(drawing_ms));
    std::printf("  showing a page (snapshot):                %8.2f ms (median)\n", median(show_ms));
    std::printf("  run answered from the cache:              %8.3f ms (median)%s\n", median(hit_ms),
                hit_drew ? "  DREW OR MISSED" : ", no drawing");
    return hit_drew ? 1 : 0;
}

int count(const std::string& book, const fs::path& temp, int width, int height, int runs) {
    const std::vector<fs::path> files =
        bench::unpack(book, temp) ? bench::spine(temp) : std::vector<fs::path>();
    if (files.empty()) {
        std::fprintf(stderr, "web_page_bench: nothing to count in %s\n", book.c_str());
        return 1;
    }
    stage s(width, height, file_page(files.front()));
    if (!s.shown()) {
        std::fprintf(stderr, "web_page_bench: %s was not shown\n", files.front().c_str());
        return 1;
    }
    pui::web_page& h = *s.host;
    std::printf("web_page_bench --count: %s, %zu documents, %dx%d, %d runs\n",
                fs::path(book).filename().c_str(), files.size(), width, height, runs);
    for (int run = 0; run < runs; ++run) {
        pui::page_cache_clear();
        double load = 0, layout = 0, breaks = 0;
        std::size_t pages = 0;
        const auto start = clock_type::now();
        for (const fs::path& file : files) {
            auto t = clock_type::now();
            h.load(file_page(file));
            load += ms_since(t);
            t = clock_type::now();
            h.browser->body_scroll_height(); // lays the page out
            layout += ms_since(t);
            t = clock_type::now();
            s.request(INT_MAX); // every page
            h.reset_pages();
            h.paginate();
            breaks += ms_since(t);
            pages += h.page_list.list.size();
        }
        const double total = ms_since(start);
        std::printf("  run %d%s: %zu pages in %.1f ms: load %.1f, layout %.1f, page breaks %.1f, "
                    "other %.1f\n",
                    run + 1, run == 0 ? " (cold)" : "", pages, total, load, layout, breaks,
                    total - load - layout - breaks);
        pump(); // the pages' repaint requests, outside the time
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, mode, size = "600x800";
    int runs = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--paginate" || a == "--count")
            mode = a;
        else if (a == "--size" && i + 1 < argc)
            size = argv[++i];
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "web_page_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        } else
            input = a;
    }
    if (input.empty())
        input = bench_paths::default_book();
    const fs::path temp =
        fs::temp_directory_path() / ("web_page_bench_" + std::to_string(getpid()));
    int result = 0;
    if (mode == "--count") {
        int width = 0, height = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
            std::fprintf(stderr, "web_page_bench: bad size %s\n\n%s", size.c_str(), usage);
            return 2;
        }
        result = count(input, temp, width, height, runs < 0 ? 1 : runs);
    } else {
        const fs::path chapter = chapter_of(input, temp);
        if (chapter.empty()) {
            std::fprintf(stderr, "web_page_bench: nothing to show in %s\n", input.c_str());
            result = 1;
        } else if (mode == "--paginate") {
            result = pagination(chapter, runs < 0 ? 3 : runs);
        } else {
            result = snapshots(chapter, runs < 0 ? 7 : runs);
        }
    }
    fs::remove_all(temp);
    return result;
}

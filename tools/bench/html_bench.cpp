// html_bench: how fast the page host lays out and draws a book chapter.
//
//   html_bench [--help] [--png DIR] [--runs N] [--size WxH] [FILE.xhtml | BOOK.epub]
//   html_bench --write-hostile DIR
//
// Loads the file (or every spine document of the book), lays it out at
// 800 pixels and draws ten pages of 800 x 1000 (or of the size given), and
// prints the medians of the layout and of one page. Without a file it takes the largest chapter of
// the shared test copy of Moby-Dick. The fonts a book carries stay loaded
// for all the runs, as while a reader has the book open. With --png the pages are written as PNG;
// one that cannot be written ends the run with an error. --write-hostile writes the hostile
// books (tools/bench/hostile_books.h) into DIR and ends, so that each can be timed in a run of
// its own (under /usr/bin/time -v for its peak memory).
#include "platform/html/document/html_document.h"
#include "platform/html/document/png_file.h"
#include "platform/html/text/book_fonts.h"
#include "platform/shell/file_url.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/book_chapters.h"
#include "tools/bench/hostile_books.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: html_bench [--png DIR] [--runs N] [--size WxH] [FILE.xhtml | BOOK.epub]\n"
    "       html_bench --write-hostile DIR\n"
    "\n"
    "Loads the file (or every spine document of the book) N times (default 7),\n"
    "lays it out at 800 pixels and draws ten pages of 800 x 1000, and prints the\n"
    "medians of parsing, layout, the text model, hit tests and one page (--size:\n"
    "pages of W x H pixels instead). Without a file it takes the largest chapter\n"
    "of the test book moby-dick.epub. With\n"
    "--png DIR the pages of the first run are written there as PNG files (the\n"
    "folder must exist); a page that cannot be written ends the run with an error.\n"
    "--write-hostile DIR writes the hostile books of the benchmarks into DIR and\n"
    "prints their paths.\n";

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    std::string png_dir, input;
    int runs = 7;
    int width = 800, page_height = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--write-hostile" && i + 1 < argc) {
            try {
                for (const std::string& book : bench::write_hostile_books(argv[++i]))
                    std::printf("%s\n", book.c_str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "html_bench: %s\n", e.what());
                return 1;
            }
            return 0;
        }
        if (a == "--png" && i + 1 < argc)
            png_dir = argv[++i];
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &page_height) != 2 || width <= 0 ||
                page_height <= 0) {
                std::fprintf(stderr, "html_bench: --size wants WxH\n\n%s", usage);
                return 2;
            }
        } else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "html_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        } else
            input = a;
    }
    bool default_book = input.empty();
    if (default_book)
        input = bench_paths::default_book();

    std::vector<fs::path> files;
    fs::path temp;
    std::shared_ptr<void> book_open;
    if (fs::path(input).extension() == ".epub") {
        temp = fs::temp_directory_path() / ("html_bench_" + std::to_string(getpid()));
        if (!bench::unpack(input, temp)) {
            std::fprintf(stderr, "html_bench: cannot unpack %s\n", input.c_str());
            fs::remove_all(temp);
            return 1;
        }
        files = bench::spine(temp);
        // The book is open while its chapters load, as in the reader: the
        // fonts it carries stay loaded between the runs.
        book_open = platform::html::book_fonts::hold(temp.string());
        if (default_book && !files.empty())
            files = {bench::largest(files)};
    } else {
        files.push_back(input);
    }
    if (files.empty()) {
        std::fprintf(stderr, "html_bench: nothing to load in %s\n", input.c_str());
        if (!temp.empty())
            fs::remove_all(temp);
        return 1;
    }

    const int pages = 10;
    std::vector<double> load_ms, layout_ms, page_ms, text_ms, hit_ms;
    platform::html::owned_bitmap bitmap;
    bitmap.width = width;
    bitmap.height = page_height;
    bitmap.pixels.resize(static_cast<size_t>(width) * page_height * 4);
    size_t bytes = 0;
    int png_count = 0;
    for (const auto& file : files) {
        std::string text = bench::read_file(file);
        bytes += text.size();
        std::string base = platform::shell::file_url_from_path(fs::absolute(file).string());
        for (int run = 0; run < runs; ++run) {
            platform::html::document doc;
            doc.set_viewport(width, page_height);
            auto t0 = clock_type::now();
            doc.load_html(text, base);
            load_ms.push_back(ms_since(t0));
            auto t1 = clock_type::now();
            int height = doc.body_scroll_height(); // lays the page out
            layout_ms.push_back(ms_since(t1));
            auto t3 = clock_type::now();
            doc.body_range(); // builds the text model that selections and hit tests use
            text_ms.push_back(ms_since(t3));
            auto t4 = clock_type::now();
            for (int k = 0; k < 20; ++k)
                doc.element_from_point(40 * k, 50 * k);
            hit_ms.push_back(ms_since(t4) / 20);
            for (int p = 0; p < pages; ++p) {
                doc.scroll_to(0, p * page_height);
                auto t2 = clock_type::now();
                doc.draw(bitmap.view());
                page_ms.push_back(ms_since(t2));
                if (run == 0 && !png_dir.empty() && p * page_height < height) {
                    char name[64];
                    std::snprintf(name, sizeof name, "/page_%03d.png", png_count++);
                    if (!platform::html::write_png(bitmap.view(), png_dir + name)) {
                        std::fprintf(stderr, "html_bench: cannot write %s%s\n", png_dir.c_str(),
                                     name);
                        if (!temp.empty())
                            fs::remove_all(temp);
                        return 1;
                    }
                }
            }
        }
    }
    if (!temp.empty())
        fs::remove_all(temp);
    std::printf("html_bench: %zu document(s), %zu bytes, %d runs\n", files.size(), bytes, runs);
    std::printf("  parse and style (median per document): %8.2f ms\n", median(load_ms));
    std::printf("  first parse and style:                   %8.2f ms\n",
                load_ms.empty() ? 0.0 : load_ms[0]);
    std::printf("  layout at %d px  (median per document): %8.2f ms\n", width, median(layout_ms));
    std::printf("  first layout (word widths not cached):   %8.2f ms\n",
                layout_ms.empty() ? 0.0 : layout_ms[0]);
    std::printf("  text model for selections:              %8.2f ms\n", median(text_ms));
    std::printf("  element from point:                     %8.2f ms\n", median(hit_ms));
    std::printf("  draw %dx%d page  (median per page):     %8.2f ms\n", width, page_height,
                median(page_ms));
    return 0;
}

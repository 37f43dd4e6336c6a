// web_page_bench: how fast a web box loads a book chapter and draws its
// picture.
//
//   web_page_bench [--help] [--runs N] [FILE.xhtml | BOOK.epub]
//
// Shows the file (or the largest spine document of the book) in an
// 800 x 1000 web box on the headless desktop, loads it N times and draws ten
// pictures of the box at successive places of the page, and prints the
// medians of a load and of a snapshot. Without a file it takes the largest
// chapter of the shared test copy of Moby-Dick.
#include "layout/web/web_page.h"
#include "platform/html/html_document.h"
#include "platform/shell/file_url.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "tools/bench/book_chapters.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/view_entry.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

const char* const usage =
    "usage: web_page_bench [--runs N] [FILE.xhtml | BOOK.epub]\n"
    "\n"
    "Shows the file (or the largest spine document of the book) in an 800 x 1000\n"
    "web box on the headless desktop, loads it N times (default 7) and draws ten\n"
    "pictures of the box at successive places of the page, and prints the medians\n"
    "of a load (file read, preparation, writing into the document, layout) and of\n"
    "a snapshot (drawing and the pixel pass). Without a file it takes the largest\n"
    "chapter of the test book moby-dick.epub.\n";

constexpr int width = 800;
constexpr int height = 1000;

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

} // namespace

int main(int argc, char** argv) {
    std::string input;
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "web_page_bench: unknown option %s\n\n%s", a.c_str(), usage);
            return 2;
        } else
            input = a;
    }
    if (input.empty())
        input = bench::default_book();

    fs::path chapter = input;
    fs::path temp;
    if (fs::path(input).extension() == ".epub") {
        temp = fs::temp_directory_path() / ("web_page_bench_" + std::to_string(getpid()));
        const std::vector<fs::path> files =
            bench::unpack(input, temp) ? bench::spine(temp) : std::vector<fs::path>();
        if (files.empty()) {
            std::fprintf(stderr, "web_page_bench: nothing to show in %s\n", input.c_str());
            fs::remove_all(temp);
            return 1;
        }
        chapter = bench::largest(files);
    }

    platform::win::headless::options screen;
    screen.screen_width = width;
    screen.screen_height = height;
    platform::win::headless::activate(screen);
    pui::install_web_page_host();

    pui::web_box::content page;
    page.kind = 0;
    page.source = platform::shell::file_url_from_path(fs::absolute(chapter).string());
    auto root = pui::make_box<pui::base_layer>(
        place(width, height), [](unsigned, unsigned) { return std::shared_ptr<pui::image>(); },
        pui::shared_color(), false, false, "web_page_bench");
    auto box = pui::make_box<pui::web_box>(place(width, height), page, false);
    box->key_color = std::make_shared<pui::image::color>(pui::image::color{255, 0, 255});
    root->add_child("page", box);

    std::vector<double> load_ms, snapshot_ms;
    {
        std::shared_ptr<pui::notus_layout> layout = pui::create_layout("");
        pui::update_layout(*layout, root, [](float v) { return v; });
        pump();
        auto* primitive = std::get<pui::web_entry>(layout->views.at("page")).get();
        auto& host = dynamic_cast<pui::web_page&>(*primitive->host);
        if (host.load_state != 3 || !primitive->composed) {
            std::fprintf(stderr, "web_page_bench: %s was not shown\n", chapter.string().c_str());
            fs::remove_all(temp);
            return 1;
        }
        for (int run = 0; run < runs; ++run) {
            // Another style each time, so that the file is read again.
            page.style = "/* run " + std::to_string(run) + " */";
            auto t = clock_type::now();
            host.load(page);
            host.browser->body_scroll_height(); // lays the page out
            load_ms.push_back(ms_since(t));
            pump();
            for (int p = 0; p < 10; ++p) {
                host.page_cut = std::make_shared<pui::page_cut_info::page_cut>(
                    pui::page_cut_info::page_cut{0, p * height, width, height});
                auto s = clock_type::now();
                host.snapshot();
                snapshot_ms.push_back(ms_since(s));
            }
        }
    }
    const std::size_t bytes = fs::file_size(chapter);
    if (!temp.empty())
        fs::remove_all(temp);
    std::printf("web_page_bench: %s, %zu bytes, %d runs\n", chapter.filename().c_str(), bytes,
                runs);
    std::printf("  load (median):                      %8.2f ms\n", median(load_ms));
    std::printf("  first load:                         %8.2f ms\n",
                load_ms.empty() ? 0.0 : load_ms[0]);
    std::printf("  snapshot %dx%d (median):         %8.2f ms\n", width, height,
                median(snapshot_ms));
    return 0;
}

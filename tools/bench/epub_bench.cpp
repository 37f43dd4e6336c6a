// Times the EPUB compiler's work on whole books: unpacking the archive into a
// fresh folder and reading the package (container, package document,
// navigation), on the calling thread.
//
//   epub_bench [--help] [--runs N] [--hostile] [BOOK.epub | FOLDER]...
//
// A folder stands for every .epub file in it, in name order; without
// arguments the test book moby-dick.epub is timed. Each book runs in a child
// process of its own, so that its peak memory is its own. One line per book:
// the result callback, the title, the first creator, the spine length, the
// table-of-contents entries, the median time of the runs and the peak
// memory; a refused book also shows why, as the compiler logged it. The
// last line sums up: books=<n> refused=<n> max_ms=<ms> max_rss_mb=<mb>.
//
// --hostile writes hostile books at run time (tools/bench/hostile_books.h)
// and times those instead, once each by default: besides the compiling,
// each line then gives the time to lay out and draw the first page of the
// book (first_page=), and its memory is the peak of both. A book that takes
// more than two minutes is stopped and reported as failed.
#include "cache_wait.h"
#include "core/log/log.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/toc_entries.h"
#include "platform/html/common/page_files.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/png_file.h"
#include "platform/shell/file_url.h"
#include "tools/bench/bench_log.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/hostile_books.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vqm::applet::epub_reader;

namespace {

const char* const usage =
    "usage: epub_bench [--runs N] [--hostile] [BOOK.epub | FOLDER]...\n"
    "\n"
    "Unpacks and compiles each book N times (default 9) and prints one line per\n"
    "book: the result callback, title, first creator, spine length, table-of-\n"
    "contents entries, median time (unpack + package) and peak memory; a refused\n"
    "book also shows the reason the compiler logged. A folder stands for every\n"
    ".epub file in it. Without books, the test book moby-dick.epub is timed.\n"
    "The last line is: books=<n> refused=<n> max_ms=<ms> max_rss_mb=<mb>\n"
    "--hostile times generated hostile books instead (1 run unless --runs), and\n"
    "also lays out and draws the first page of each (first_page=<ms>).\n";

const char* callback_name(epub_reader::outcome o) {
    switch (o) {
    case epub_reader::outcome::media_type_error:
        return "on_media_type_error";
    case epub_reader::outcome::container_unreadable:
        return "on_container_unreadable";
    case epub_reader::outcome::container_invalid:
        return "on_container_invalid";
    case epub_reader::outcome::package_error:
        return "on_package_error";
    case epub_reader::outcome::completed:
        return "on_completed";
    case epub_reader::outcome::too_many_items:
        return "on_too_many_items";
    case epub_reader::outcome::too_large:
        return "on_too_large";
    }
    return "?";
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct run_result {
    epub_reader::outcome outcome = epub_reader::outcome::container_invalid;
    vqm::doc::package package;
    std::string unpack_error;
    double ms = 0;        // unpack + package
    double unpack_ms = 0; // unpack alone
};

run_result compile_once(const std::string& book, const fs::path& folder) {
    fs::remove_all(folder);
    run_result r;
    const auto start = std::chrono::steady_clock::now();
    std::string unpacked;
    bat::storage::status failure = bat::storage::status::failed;
    try {
        unpacked = bench::unpack_with_cache(book, folder, &failure);
    } catch (const std::exception& e) {
        r.unpack_error = e.what();
    }
    r.unpack_ms = ms_since(start);
    epub_reader reader;
    r.outcome = reader.compile_folder_(unpacked, book, failure);
    r.ms = ms_since(start);
    r.package = std::move(reader.package);
    return r;
}

// What a child reports to the parent, besides its memory.
struct book_report {
    bool refused = true;
    double median_ms = 0;
    std::string line;
};

// Lays out and draws the first page of the compiled book, as the reader
// shows it (800 x 1000); its time in milliseconds, or -1 without a page.
double first_page_ms(const vqm::doc::package& p) {
    if (p.spine.empty())
        return -1;
    const vqm::doc::package::item* item = p.find_item(p.spine.front().idref);
    if (!item || !item->is_file)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const std::string path = (fs::path(p.base_folder) / item->href).string();
    if (!p.book_root.empty())
        platform::html::keep_pages_inside(p.book_root);
    std::string text;
    std::string why;
    if (!platform::html::read_page_file(platform::shell::file_url_from_path(path), path, text, why))
        return -1;
    platform::html::document doc;
    doc.set_viewport(800, 1000);
    doc.load_html(text, platform::shell::file_url_from_path(path));
    doc.body_scroll_height();
    platform::html::owned_bitmap bitmap;
    bitmap.width = 800;
    bitmap.height = 1000;
    bitmap.pixels.resize(static_cast<std::size_t>(800) * 1000 * 4);
    doc.draw(bitmap.view());
    return ms_since(start);
}

// Runs in the child: times the book and writes its report to `out`.
void time_book(const std::string& book, int runs, const fs::path& work, int out, bool first_page) {
    const fs::path log = work / "log.txt";
    fs::remove(log);
    init_logging(log.string());
    std::vector<double> times;
    std::vector<double> unpack_times;
    run_result last;
    std::uintmax_t last_run_log = 0; // where the log of the last run starts
    for (int i = 0; i < runs; ++i) {
        std::error_code ec;
        last_run_log = fs::file_size(log, ec);
        if (ec)
            last_run_log = 0;
        last = run_result(); // one book's package in memory at a time
        last = compile_once(book, work / "book");
        times.push_back(last.ms);
        unpack_times.push_back(last.unpack_ms);
    }
    const double page_ms = first_page && last.outcome == epub_reader::outcome::completed
                               ? first_page_ms(last.package)
                               : -1;
    shutdown_logging();
    // Peak memory of the runs, before the table of contents is read back.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const bool completed = last.outcome == epub_reader::outcome::completed;
    const std::size_t toc = completed ? vqm::doc::count_toc_entries(last.package) : 0;
    std::sort(times.begin(), times.end());
    std::sort(unpack_times.begin(), unpack_times.end());
    const auto& p = last.package;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s: %s title=\"%s\" creator=\"%s\" spine=%zu toc=%zu median=%.2f ms (unpack "
                  "%.2f ms; %d runs)",
                  fs::path(book).filename().c_str(), callback_name(last.outcome),
                  p.titles.empty() ? "" : p.titles.front().text.c_str(),
                  p.creators.empty() ? "" : p.creators.front().name.c_str(), p.spine.size(), toc,
                  times[times.size() / 2], unpack_times[unpack_times.size() / 2], runs);
    std::string line = text;
    if (first_page) {
        char page_text[64];
        std::snprintf(page_text, sizeof page_text, " first_page=%.2f ms", page_ms);
        line += page_ms < 0 ? std::string(" first_page=none") : std::string(page_text);
    }
    if (!completed) {
        const std::string errors = bench::logged_errors(log, last_run_log);
        const std::string reason = last.unpack_error.empty()
                                       ? errors
                                       : last.unpack_error + (errors.empty() ? "" : " | " + errors);
        line += " reason=\"" + reason + "\"";
    }
    const std::string report = (completed ? "0 " : "1 ") + std::to_string(times[times.size() / 2]) +
                               " " + std::to_string(usage.ru_maxrss) + " " + line;
    std::size_t written = 0;
    while (written < report.size()) {
        const ssize_t n = ::write(out, report.data() + written, report.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    fs::remove_all(work / "book");
}

// Times one book in a child process; false when the child failed.
bool run_child(const std::string& book, int runs, const fs::path& work, book_report& report,
               long& rss_kb, bool hostile) {
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
    }
    if (child == 0) {
        ::close(channel[0]);
        // A hostile book that never ends is stopped, and counts as failed.
        if (hostile)
            ::alarm(120);
        time_book(book, runs, work, channel[1], hostile);
        ::close(channel[1]);
        std::_Exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    std::istringstream in(text);
    int refused = 1;
    in >> refused >> report.median_ms >> rss_kb;
    in.get();
    std::getline(in, report.line);
    report.refused = refused != 0;
    return !report.line.empty();
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    bool runs_given = false;
    bool hostile = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            runs_given = true;
        } else if (arg == "--hostile") {
            hostile = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "epub_bench: unknown option %s\n\n%s", arg.c_str(), usage);
            return 2;
        } else {
            args.push_back(arg);
        }
    }
    const fs::path work =
        fs::temp_directory_path() / ("quarlo_epub_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (hostile) {
        if (!runs_given)
            runs = 1;
        args.clear();
        // Written by a child, so that no book's memory is held by the
        // process the timing children are made from.
        const fs::path folder = work / "hostile";
        std::fflush(stdout);
        const pid_t writer = ::fork();
        if (writer == 0) {
            try {
                bench::write_hostile_books(folder.string());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "epub_bench: %s\n", e.what());
                std::_Exit(1);
            }
            std::_Exit(0);
        }
        int status = 0;
        if (writer < 0 || ::waitpid(writer, &status, 0) != writer || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "epub_bench: the hostile books could not be written\n");
            fs::remove_all(work);
            return 1;
        }
        args.push_back(folder.string());
    }
    if (args.empty())
        args.push_back(bench_paths::default_book());

    std::vector<std::string> books;
    for (const auto& arg : args) {
        std::error_code ec;
        if (!fs::is_directory(arg, ec)) {
            books.push_back(arg);
            continue;
        }
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(arg, ec))
            if (entry.path().extension() == ".epub")
                found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        books.insert(books.end(), found.begin(), found.end());
    }

    int refused = 0;
    int failed = 0;
    double max_ms = 0;
    long max_rss_kb = 0;
    for (const auto& book : books) {
        book_report report;
        long rss_kb = 0;
        if (!run_child(book, runs, work, report, rss_kb, hostile)) {
            std::printf("%s: the timing process failed\n", fs::path(book).filename().c_str());
            ++failed;
            continue;
        }
        std::printf("%s rss=%.1f MB\n", report.line.c_str(), static_cast<double>(rss_kb) / 1024);
        refused += report.refused ? 1 : 0;
        max_ms = std::max(max_ms, report.median_ms);
        max_rss_kb = std::max(max_rss_kb, rss_kb);
    }
    fs::remove_all(work);
    std::printf("books=%zu refused=%d max_ms=%.2f max_rss_mb=%.1f\n", books.size(), refused, max_ms,
                static_cast<double>(max_rss_kb) / 1024);
    return failed == 0 ? 0 : 1;
}

// Times the EPUB compiler's work on whole books: unpacking the archive into a
// fresh folder and reading the package (container, package document,
// navigation), on the calling thread.
//
//   epub_bench [--runs N] [book.epub...]     (default: the test book moby-dick.epub)
//
// Prints one line per book: the result callback, the title, the first
// creator, the spine length, the table-of-contents entries and the median
// time of the runs.
#include "cache_wait.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/toc_entries.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vqm::applet::epub_reader;

namespace {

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
    }
    return "?";
}

struct run_result {
    epub_reader::outcome outcome = epub_reader::outcome::container_invalid;
    vqm::doc::package package;
    double ms = 0;        // unpack + package
    double unpack_ms = 0; // unpack alone
};

run_result compile_once(const std::string& book, const fs::path& folder) {
    fs::remove_all(folder);
    run_result r;
    const auto start = std::chrono::steady_clock::now();
    std::string unpacked;
    try {
        unpacked = bench::unpack_with_cache(book, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", book.c_str(), e.what());
    }
    r.unpack_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    epub_reader reader;
    r.outcome = reader.compile_folder_(unpacked, book);
    r.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.package = std::move(reader.package);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::vector<std::string> books;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            books.push_back(arg);
    }
    if (books.empty())
        books.push_back(std::string(QUARLO_TESTDATA_DIR) + "/epub/moby-dick.epub");

    const fs::path work =
        fs::temp_directory_path() / ("quarlo_epub_bench_" + std::to_string(::getpid()));
    for (const auto& book : books) {
        std::vector<double> times;
        std::vector<double> unpack_times;
        run_result last;
        for (int i = 0; i < runs; ++i) {
            last = compile_once(book, work / "book");
            times.push_back(last.ms);
            unpack_times.push_back(last.unpack_ms);
        }
        const std::size_t toc = last.outcome == epub_reader::outcome::completed
                                    ? vqm::doc::count_toc_entries(last.package)
                                    : 0;
        std::sort(times.begin(), times.end());
        std::sort(unpack_times.begin(), unpack_times.end());
        const auto& p = last.package;
        std::printf("%s: %s title=\"%s\" creator=\"%s\" spine=%zu toc=%zu median=%.2f ms (unpack "
                    "%.2f ms; %d runs)\n",
                    fs::path(book).filename().c_str(), callback_name(last.outcome),
                    p.titles.empty() ? "" : p.titles.front().text.c_str(),
                    p.creators.empty() ? "" : p.creators.front().name.c_str(), p.spine.size(), toc,
                    times[times.size() / 2], unpack_times[unpack_times.size() / 2], runs);
        fs::remove_all(work);
    }
    return 0;
}

// Times the download cache on EPUB files: the whole extraction of a book
// (from `get` to its answer) and the hand-out of an item in use, asked by 4
// threads at once.
//
//   cache_bench [--help] [--runs N] [book.epub...]     (default: the test book moby-dick.epub)
//
// Prints one line per book with the medians. Each extraction starts from an
// empty record: the item is released and removed between runs.
#include "cache_wait.h"
#include "tools/bench/bench_paths.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

using bench::answer_latch;

// Asks for `key` and waits; milliseconds from the request to the answer, or
// -1 when the cache could not provide it.
double timed_get(bat::download_cache& cache, const bat::item_path& key, answer_latch& l) {
    const auto start = clock_type::now();
    bench::ask(cache, key, l);
    const bool ok = l.wait();
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    return ok ? ms : -1;
}

// Waits until everything queued on the cache's thread so far has run.
void settle(bat::download_cache& cache) {
    answer_latch l;
    cache.thread->post([&l] { l.open(std::string(), true); });
    l.wait();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::vector<std::string> books;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("usage: cache_bench [--help] [--runs N] [BOOK.epub]...\n"
                        "Times the download cache: the median whole extraction of each book\n"
                        "(default: the test book moby-dick.epub) and the median hand-out of the\n"
                        "book while in use, asked from 4 threads at once.\n");
            return 0;
        }
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            books.push_back(arg);
    }
    if (books.empty())
        books.push_back(bench_paths::default_book());

    const fs::path work =
        fs::temp_directory_path() / ("quarlo_cache_bench_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    int status = 0;
    {
        auto cache = bat::download_cache::create({}, work.string(), nullptr);
        for (const auto& book : books) {
            const bat::item_path key("", fs::absolute(book).string(), 0, 1);
            answer_latch l;
            std::vector<double> extraction;
            for (int i = 0; i < runs; ++i) {
                const double ms = timed_get(*cache, key, l);
                if (ms < 0) {
                    std::fprintf(stderr, "%s: the cache could not extract it\n", book.c_str());
                    status = 1;
                    break;
                }
                extraction.push_back(ms);
                cache->release(key);
                cache->remove(key);
                settle(*cache);
            }
            if (extraction.empty())
                continue;

            // In use: every further request is a hand-out from the index.
            timed_get(*cache, key, l);
            const int threads = 4;
            const int per_thread = 250 * runs;
            std::vector<std::vector<double>> handed(threads);
            std::vector<std::thread> askers;
            for (int t = 0; t < threads; ++t)
                askers.emplace_back([&, t] {
                    answer_latch own;
                    for (int i = 0; i < per_thread; ++i)
                        handed[t].push_back(timed_get(*cache, key, own));
                });
            for (auto& a : askers)
                a.join();
            std::vector<double> all;
            for (const auto& h : handed)
                all.insert(all.end(), h.begin(), h.end());
            for (std::size_t i = 0; i < all.size() + 1; ++i)
                cache->release(key);
            cache->remove(key);
            settle(*cache);

            std::printf("%s: whole extraction median=%.2f ms (%d runs); hand-out in use "
                        "median=%.3f ms (%d threads x %d)\n",
                        fs::path(book).filename().c_str(), median(extraction), runs, median(all),
                        threads, per_thread);
        }
    }
    fs::remove_all(work);
    return status;
}

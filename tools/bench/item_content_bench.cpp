// item_content_bench: how long a book takes to hand the reading view the
// content of one spine item with its notes marked, and how long a cached
// content takes.
//
//   item_content_bench [--runs N] [--item FILE] [BOOK.epub]
//
// The book (default: the test book moby-dick.epub) is unpacked into a
// scratch folder; one item of it (default: its largest spine document,
// chapter_054.xhtml for Moby-Dick) is the only item of a book's package.
// For 0, 10 and 100 notes spread evenly over the item's elements, each run
// drops the cached content and asks for it again (the file read, its line
// ends folded and every note marked); then the cached content is asked for
// in batches of 1000. One line per case with the median, and last:
//   notes0_ms=<median> notes10_ms=<median> notes100_ms=<median> hit_ms=<median>
#include "core/tasks/aqueue.h"
#include "documents/book/book.h"
#include "documents/book/host.h"
#include "tools/bench/bench_paths.h"
#include "tools/bench/book_chapters.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using vqm::doc::book;

namespace {

const char* const usage =
    "usage: item_content_bench [--runs N] [--item FILE] [BOOK.epub]\n"
    "\n"
    "Times get_item_content for one spine document of the book (default: the test\n"
    "book moby-dick.epub, its largest spine document) uncached with 0, 10 and 100\n"
    "notes spread over it, N runs each (default 51), and a cache hit (N batches of\n"
    "1000 calls). FILE names the document by its file name. Prints the medians; the\n"
    "last line is:\n"
    "notes0_ms=<median> notes10_ms=<median> notes100_ms=<median> hit_ms=<median>\n";

// The controller a book needs: a queue, and no data manager (the book has
// no files to load here).
struct bench_host : vqm::doc::host {
    tb::aqueue& queue() override { return root; }
    bat::data_manager* broker() override { return nullptr; }
    vqm::user_store* store() override { return nullptr; }
    bool signed_in() override { return false; }
    std::shared_ptr<bat::storage> download_cache() override { return nullptr; }
    bat::data_manager::connection* central_connection() override { return nullptr; }
    jj::xml::layout_pointer layout_model() override { return {}; }
    tb::aqueue root{"bench"};
};

struct bench_book : book {
    using book::book;
    std::string get_type() override { return "bench"; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// `count` notes on item `item_id`, spread evenly over the start tags of
// `text`: each covers a stretch of the element it starts in.
hicl::collection spread_notes(const std::string& item_id, const std::string& text,
                              std::size_t count) {
    const book::tag_table table = book::build_tag_table(text);
    hicl::collection notes;
    for (std::size_t i = 0; i < count && !table.empty(); ++i) {
        const auto& entry = table[i * table.size() / count];
        auto note = std::make_shared<hicl::item>("note", "note" + std::to_string(i));
        const std::string tag = std::to_string(entry.text_count);
        note->values["item_id"] = hicl::item::value(item_id);
        note->values["tag_offset_start"] = hicl::item::value(tag);
        note->values["char_cnt_start"] = hicl::item::value("3");
        note->values["tag_offset_end"] = hicl::item::value(tag);
        note->values["char_cnt_end"] = hicl::item::value("40");
        notes.push_back(note);
    }
    return notes;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 51;
    std::string item_name;
    std::string archive;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--item" && i + 1 < argc) {
            item_name = argv[++i];
        } else if (!a.empty() && a[0] != '-' && archive.empty()) {
            archive = a;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (archive.empty())
        archive = bench_paths::default_book();

    const fs::path scratch =
        fs::temp_directory_path() / ("item_content_bench_" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    if (!bench::unpack(archive, scratch))
        return 1;
    const std::vector<fs::path> documents = bench::spine(scratch);
    if (documents.empty()) {
        std::fprintf(stderr, "no spine documents in %s\n", archive.c_str());
        fs::remove_all(scratch);
        return 1;
    }
    fs::path file = bench::largest(documents);
    if (!item_name.empty()) {
        const auto named = std::find_if(documents.begin(), documents.end(), [&](const fs::path& p) {
            return p.filename() == item_name;
        });
        if (named == documents.end()) {
            std::fprintf(stderr, "%s is no spine document of the book\n", item_name.c_str());
            fs::remove_all(scratch);
            return 1;
        }
        file = *named;
    }

    vqm::doc::package p;
    p.titles = {{"main", "bench"}};
    p.book_root = scratch.string();
    p.base_folder = file.parent_path().string();
    vqm::doc::package::item item;
    item.id = "item";
    item.href = file.filename().string();
    item.is_file = true;
    item.media_type = "application/xhtml+xml";
    p.manifest.push_back(item);
    p.spine.push_back({"item", true});

    bench_host host;
    double results[4] = {};
    {
        bench_book b(&host, {});
        b.set_package(p, false);
        const auto first = b.get_item_content("item");
        if (!first) {
            std::fprintf(stderr, "%s cannot be read\n", file.string().c_str());
            fs::remove_all(scratch);
            return 1;
        }
        const std::string text = first->source;
        std::printf("item=%s bytes=%zu start_tags=%zu\n", file.filename().string().c_str(),
                    text.size(), book::build_tag_table(text).size());

        const std::size_t counts[] = {0, 10, 100};
        for (int c = 0; c < 3; ++c) {
            b.notes = spread_notes("item", text, counts[c]);
            std::vector<double> times;
            std::size_t marked = 0;
            for (int r = 0; r < runs; ++r) {
                b.contents.clear();
                const auto t = clock_type::now();
                const auto content = b.get_item_content("item");
                times.push_back(ms_since(t));
                marked = content ? content->source.size() - text.size() : 0;
            }
            results[c] = median(times);
            std::printf("notes=%zu uncached median_ms=%.3f marks_bytes=%zu\n", counts[c],
                        results[c], marked);
        }

        std::vector<double> batches;
        b.get_item_content("item");
        for (int r = 0; r < runs; ++r) {
            const auto t = clock_type::now();
            for (int k = 0; k < 1000; ++k)
                if (!b.get_item_content("item"))
                    return 1;
            batches.push_back(ms_since(t) / 1000);
        }
        results[3] = median(batches);
        std::printf("cache hit median_ms=%.5f\n", results[3]);
    }
    host.root.process(nullptr);
    fs::remove_all(scratch);
    std::printf("notes0_ms=%.3f notes10_ms=%.3f notes100_ms=%.3f hit_ms=%.5f\n", results[0],
                results[1], results[2], results[3]);
    return 0;
}

// Times the merge by item id of a list changed here into the version stored
// meanwhile, as the upload queue runs it for notes, bookmarks and the library
// list on the data manager's thread.
//
//   item_merge_bench [--help] [--runs N] [--items N]      (default: 20,000 items)
//
// Two cases, each the median of the runs:
//  - told: the writer said what it changed: a tenth of the items changed, a
//    tenth removed, a tenth added here; another tenth removed elsewhere;
//  - all: the writer said nothing, so every item held is taken as changed
//    (the changes are built one id at a time, as the queue does).
// Each is timed in two steps: the building of the changes with their merge
// with a later batch (a second write queued behind the first), then the
// merge of the lists itself.
#include "core/itemtree/item_merge.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using clock_type = std::chrono::steady_clock;

namespace {

hicl::item_pointer note(const std::string& id, const std::string& text) {
    auto i = std::make_shared<hicl::item>("note", id);
    i->values["note"] = hicl::item::value(text);
    return i;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct lists {
    hicl::collection stored;
    hicl::collection held;
};

// `n` notes on both sides; held: every tenth changed, every tenth (another
// one) removed, n/10 added; stored: every tenth (a third one) removed
// elsewhere.
lists make_lists(int n) {
    lists out;
    for (int i = 0; i < n; ++i) {
        const std::string id = "note-" + std::to_string(i) + "-5d1c0e2a";
        if (i % 10 != 3)
            out.stored.push_back(note(id, "stored text " + std::to_string(i)));
        if (i % 10 == 1)
            continue;
        out.held.push_back(
            note(id, (i % 10 == 0 ? "changed here " : "stored text ") + std::to_string(i)));
    }
    for (int i = 0; i < n / 10; ++i)
        out.held.push_back(note("added-" + std::to_string(i) + "-9b7f", "added here"));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 9;
    int items = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("usage: item_merge_bench [--help] [--runs N] [--items N]\n"
                        "Times the merge by item id of N items (default 20000) held here into\n"
                        "the stored version: the writer's changes told, and every item taken\n"
                        "as changed. Prints the medians in milliseconds.\n");
            return 0;
        }
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--items" && i + 1 < argc)
            items = std::max(10, std::atoi(argv[++i]));
    }
    const lists l = make_lists(items);
    std::vector<double> told_changes, told_merge, all_changes, all_merge;
    std::size_t told_size = 0, all_size = 0;
    for (int run = 0; run < runs; ++run) {
        {
            auto start = clock_type::now();
            hicl::changes made;
            for (int i = 0; i < items; ++i) {
                const std::string id = "note-" + std::to_string(i) + "-5d1c0e2a";
                if (i % 10 == 0)
                    made.change(id);
                else if (i % 10 == 1)
                    made.remove(id);
            }
            hicl::changes later;
            for (int i = 0; i < items / 10; ++i)
                later.change("added-" + std::to_string(i) + "-9b7f");
            made.add(later);
            told_changes.push_back(ms_since(start));
            start = clock_type::now();
            told_size = hicl::merged_by_id(l.stored, l.held, made).size();
            told_merge.push_back(ms_since(start));
        }
        {
            auto start = clock_type::now();
            hicl::changes made;
            for (const auto& i : l.held)
                made.change(i->id);
            hicl::changes again = made;
            made.add(again);
            all_changes.push_back(ms_since(start));
            start = clock_type::now();
            all_size = hicl::merged_by_id(l.stored, l.held, made).size();
            all_merge.push_back(ms_since(start));
        }
    }
    std::printf("items=%d runs=%d told_merged=%zu all_merged=%zu\n", items, runs, told_size,
                all_size);
    std::printf("told_changes_ms=%.2f told_merge_ms=%.2f all_changes_ms=%.2f all_merge_ms=%.2f\n",
                median(told_changes), median(told_merge), median(all_changes), median(all_merge));
    return 0;
}

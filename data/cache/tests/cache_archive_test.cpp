/*
 * Drives a running cache through requests for ZIP entries, whole archives, plain local files and
 * files made in the cache, then compares the answers with what lies on disk and in the index. A
 * test writes its source files to `work`, asks for them by key and finds the copies below
 * `folder`. The index, the limits and the underscore steps belong to the cache's thread, so tests
 * reach them through `run_on`. Where the order of steps matters, a test holds that thread while
 * requests queue up, or posts its own steps between those of the extraction.
 */
#include "cache_fixture.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"

#include <algorithm>
#include <fstream>

using namespace cache_test;
using bat::item_path;
using test_fixtures::read_file;

namespace {

// Starts the cache before the test body runs, so a body can begin with a request.
struct archives : cache_on_folder {
    void SetUp() override {
        cache_on_folder::SetUp();
        start();
    }

    // Writes an archive of five entries, of which `META-INF/` is a folder, so a complete
    // extraction holds four files. `tag` goes into each file but `mimetype`, which makes a text
    // taken from the wrong archive show up in a comparison.
    fs::path book(const std::string& name, const std::string& tag) {
        const fs::path p = work / name;
        make_zip(p, {{"mimetype", "application/epub+zip", ZIP_CM_STORE},
                     {"META-INF/", ""},
                     {"META-INF/container.xml", "<container " + tag + "/>"},
                     {"OEBPS/content.opf", "<package " + tag + "/>"},
                     {"OEBPS/text/c1.xhtml", tag + noise(200000)}});
        return p;
    }

    // An entry and its whole archive share the same source path and differ only in the item: an
    // empty item asks for the whole content.
    static item_path entry_of(const fs::path& zip, const std::string& item) {
        return item_path(item, zip.string(), 0, 1);
    }
    static item_path whole_of(const fs::path& zip) { return item_path("", zip.string(), 0, 1); }

    // Every regular file below `root`, relative to it.
    static std::vector<std::string> files_below(const fs::path& root) {
        // Folders are skipped, so an empty one does not show in the result. Directory iteration
        // has no fixed order; the sort makes the list comparable with a literal one.
        std::vector<std::string> out;
        for (const auto& f : fs::recursive_directory_iterator(root))
            if (f.is_regular_file())
                out.push_back(fs::relative(f.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(archives, entries_land_in_one_folder_of_their_archive_at_their_own_paths) {
    const fs::path zip = book("story.epub", "A");
    const auto opf = get(entry_of(zip, "OEBPS/content.opf"));
    ASSERT_TRUE(opf.is_path);
    EXPECT_EQ(read_file(opf.path), "<package A/>");
    // Two steps up from `<root>/OEBPS/content.opf`: the first gives `OEBPS`, the second the folder
    // shared by the archive's entries.
    const fs::path root = fs::path(opf.path).parent_path().parent_path();
    EXPECT_EQ(root.parent_path(), folder);
    // `rfind` from position 0 can match only at the start, so 0 means that the name begins with
    // `story_`; what follows the prefix is left open.
    EXPECT_EQ(root.filename().string().rfind("story_", 0), 0u) << root;

    const auto chapter = get(entry_of(zip, "oebps/TEXT/c1.xhtml")); // looked up in any case
    ASSERT_TRUE(chapter.is_path);
    // The copy lies at the spelling of the request, not at the archive's `OEBPS/text/c1.xhtml`,
    // yet below the same root as the first entry.
    EXPECT_EQ(chapter.path, (root / "oebps/TEXT/c1.xhtml").string());
    EXPECT_EQ(read_file(chapter.path), "A" + noise(200000));
    EXPECT_EQ(use_count(*cache, entry_of(zip, "OEBPS/content.opf")), 1);
    // Two copies are in the cache at this point, so recorded copies do not count as leftovers.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, a_whole_archive_is_a_folder_of_its_own_answered_once_complete) {
    const fs::path zip = book("story.epub", "A");
    const auto whole = get(whole_of(zip));
    ASSERT_TRUE(whole.is_path);
    EXPECT_EQ(fs::path(whole.path).parent_path(), folder);
    // The order is by byte value, capitals before small letters, which puts `mimetype` last.
    EXPECT_EQ(files_below(whole.path),
              (std::vector<std::string>{"META-INF/container.xml", "OEBPS/content.opf",
                                        "OEBPS/text/c1.xhtml", "mimetype"}));
    EXPECT_EQ(read_file(fs::path(whole.path) / "OEBPS/text/c1.xhtml"), "A" + noise(200000));
    // The index may be used on the cache's thread alone. A failing ASSERT in here leaves only the
    // lambda, not the test.
    run_on(*cache, [&] {
        bat::cache_index::record r(whole_of(zip));
        ASSERT_TRUE(cache->index.load_item(r));
        EXPECT_TRUE(r.whole_archive);
        EXPECT_EQ(r.use_count, 1);
    });
    // Asked again while in use: the same folder, from the index.
    EXPECT_EQ(get(whole_of(zip)).path, whole.path);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, releasing_a_package_releases_its_entries_and_removing_it_takes_its_folder) {
    const fs::path zip = book("story.epub", "A");
    const item_path opf = entry_of(zip, "OEBPS/content.opf");
    const item_path container = entry_of(zip, "META-INF/container.xml");
    get(opf);
    get(opf);
    get(container);
    const auto whole = get(whole_of(zip));
    // Takes one use from the package and one from each of its entries: `opf` was asked for twice
    // and goes from 2 to 1, `container` from 1 to 0, the package itself from 1 to 0.
    cache->release(whole_of(zip));
    EXPECT_EQ(use_count(*cache, opf), 1);
    EXPECT_EQ(use_count(*cache, container), 0);
    EXPECT_EQ(use_count(*cache, whole_of(zip)), 0);

    // `opf` was extracted before the whole archive, into the folder of single entries, so its copy
    // and its record outlive the package's folder.
    cache->remove(whole_of(zip));
    EXPECT_FALSE(known(*cache, whole_of(zip)));
    EXPECT_FALSE(fs::exists(whole.path));
    EXPECT_TRUE(known(*cache, opf));
}

TEST_F(archives, entries_and_whole_archives_in_either_order_keep_apart_and_complete) {
    const fs::path a = book("a.epub", "A");
    const fs::path b = book("b.epub", "B");
    // Entry first, then the whole archive (the start-up screen's order).
    const auto a_entry = get(entry_of(a, "OEBPS/content.opf"));
    const auto a_whole = get(whole_of(a));
    ASSERT_TRUE(a_entry.is_path && a_whole.is_path);
    // The slash appended to the folder's path keeps a sibling whose name merely begins the same
    // from passing as its content.
    EXPECT_FALSE(fs::path(a_entry.path).string().rfind(a_whole.path + "/", 0) == 0);
    EXPECT_EQ(read_file(a_entry.path), "<package A/>");
    EXPECT_EQ(files_below(a_whole.path).size(), 4u);

    // The whole archive first: its entries are found in its folder, and the
    // same names of two archives never meet.
    const auto b_whole = get(whole_of(b));
    const auto b_entry = get(entry_of(b, "OEBPS/content.opf"));
    const auto b_other = get(entry_of(b, "META-INF/container.xml"));
    ASSERT_TRUE(b_whole.is_path && b_entry.is_path && b_other.is_path);
    // No second copy is made once the whole archive is there: the entry's path is the one inside
    // that folder.
    EXPECT_EQ(b_entry.path, b_whole.path + "/OEBPS/content.opf");
    EXPECT_EQ(b_other.path, b_whole.path + "/META-INF/container.xml");
    EXPECT_EQ(read_file(b_entry.path), "<package B/>");
    EXPECT_EQ(read_file(a_entry.path), "<package A/>");
    // Entries placed straight into the cache folder would make `OEBPS/content.opf` of both books
    // the same file.
    EXPECT_FALSE(fs::exists(folder / "OEBPS"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, a_changed_archive_or_a_deleted_copy_is_extracted_again) {
    const fs::path zip = book("story.epub", "A");
    const item_path opf = entry_of(zip, "OEBPS/content.opf");
    const item_path container = entry_of(zip, "META-INF/container.xml");
    get(container);
    // `container` and the whole archive are given back, while `opf` below stays in use. That
    // difference decides what may be replaced after the change.
    cache->release(container);
    const auto whole = get(whole_of(zip));
    cache->release(whole_of(zip));
    const auto first = get(opf);

    // The archive changes while one entry (and so the open archive) is in use.
    make_zip(zip, {{"META-INF/container.xml", "<container changed/>"},
                   {"OEBPS/content.opf", "<package changed/>"}});
    // An open archive is remembered with its file's time and size. A rewrite this soon after the
    // first could carry the same time in whole seconds, so the file is touched as well.
    touch_file(zip, 10);
    EXPECT_EQ(read_file(get(container).path), "<container changed/>");
    // Counts a second use of `opf`, which is why it is released twice further down before its copy
    // is deleted.
    EXPECT_EQ(get(opf).path, first.path); // in use: handed out as it is
    EXPECT_EQ(read_file(first.path), "<package A/>");

    // A stale whole archive gets a folder of its own again.
    const auto whole_again = get(whole_of(zip));
    ASSERT_TRUE(whole_again.is_path);
    EXPECT_NE(whole_again.path, whole.path);
    EXPECT_EQ(read_file(fs::path(whole_again.path) / "OEBPS/content.opf"), "<package changed/>");
    EXPECT_TRUE(fatal.get().empty());

    // A copy deleted behind the cache's back is extracted again.
    cache->release(opf);
    cache->release(opf);
    fs::remove(first.path);
    const auto again = get(opf);
    ASSERT_TRUE(again.is_path);
    EXPECT_EQ(read_file(again.path), "<package changed/>");
}

TEST_F(archives, an_archive_of_folders_only_completes_with_an_empty_folder) {
    const fs::path zip = work / "folders.zip";
    // Names ending in a slash are folders, so there is no file whose extraction could end the job;
    // it has to complete without one. The folders `a` and `b/c` are not created either, as the
    // empty result shows.
    make_zip(zip, {{"a/", ""}, {"b/c/", ""}});
    const auto whole = get(whole_of(zip));
    ASSERT_TRUE(whole.is_path);
    EXPECT_TRUE(fs::is_directory(whole.path));
    EXPECT_TRUE(fs::is_empty(whole.path));
}

TEST_F(archives, a_plain_local_file_is_copied_to_a_new_name_in_the_cache_folder) {
    const fs::path source = work / "notes.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // cache is asked to copy it.
    std::ofstream(source) << "some notes";
    const auto copy = get(item_path(source.string(), 0));
    ASSERT_TRUE(copy.is_path);
    EXPECT_EQ(fs::path(copy.path).parent_path(), folder);
    EXPECT_EQ(fs::path(copy.path).extension(), ".txt");
    EXPECT_EQ(fs::path(copy.path).filename().string().rfind("notes_", 0), 0u);
    EXPECT_EQ(read_file(copy.path), "some notes");
}

TEST_F(archives, a_file_made_in_the_cache_is_created_empty_and_found_again) {
    const item_path key("made.bin", 2);
    const auto made = get(key);
    ASSERT_TRUE(made.is_path);
    // Unlike a copied file, which gets a new name such as `notes_` with a suffix, this one keeps
    // exactly the name in its key.
    EXPECT_EQ(made.path, (folder / "made.bin").string());
    EXPECT_TRUE(fs::exists(made.path));
    std::ofstream(made.path) << "written";
    // The second request must find the existing file; creating it anew would empty it and lose the
    // text just written.
    EXPECT_EQ(get(key).path, made.path);
    EXPECT_EQ(read_file(made.path), "written");
}

// The cache's thread is held while requests queue up, so that they run in
// the order given.
TEST_F(archives, a_cancelled_entry_extraction_leaves_nothing_and_its_waiter_takes_over) {
    const fs::path zip = book("story.epub", "A");
    const item_path key = entry_of(zip, "OEBPS/text/c1.xhtml");
    answers first, second;
    // Without a reply reference the callbacks run on the cache's thread while the test reads the
    // flag on its own, hence the atomic.
    std::atomic<bool> done{false};
    const tb::owner_token one = tb::owner_token::next();
    {
        // At the end of this block the thread goes on with three queued steps: the first request
        // starts the extraction, the second finds it running and waits, and the cancel ends the
        // first one's job.
        hold held(*cache);
        cache->get(nullptr, key, first.callbacks(), one, false);
        cache->get(nullptr, key, second.callbacks(), tb::owner_token::next(), false);
        cache->cancel(one, [&] { done = true; });
    }
    ASSERT_TRUE(second.wait());
    // The second answer may arrive before `done` is called. An empty step sent through the queue
    // lets the steps ahead of it finish before the flag is read.
    run_on(*cache, [] {});
    EXPECT_TRUE(done);
    // A cancelled request gets no answer at all, not even a failure; only `done` tells that it has
    // ended.
    EXPECT_EQ(first.count(), 0u);
    ASSERT_TRUE(second.at(0).is_path);
    EXPECT_EQ(read_file(second.at(0).path), "A" + noise(200000));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, a_cancelled_whole_extraction_removes_its_folder_and_its_waiter_takes_over) {
    const fs::path zip = book("story.epub", "A");
    answers first, second;
    std::atomic<bool> done{false};
    const tb::owner_token one = tb::owner_token::next();
    {
        hold held(*cache);
        cache->get(nullptr, whole_of(zip), first.callbacks(), one, false);
        cache->get(nullptr, whole_of(zip), second.callbacks(), tb::owner_token::next(), false);
        cache->cancel(one, [&] { done = true; });
    }
    ASSERT_TRUE(second.wait());
    run_on(*cache, [] {});
    EXPECT_TRUE(done);
    EXPECT_EQ(first.count(), 0u);
    ASSERT_TRUE(second.at(0).is_path);
    // The waiter's extraction starts over and delivers the four files; the folder begun for the
    // cancelled request must not stay behind.
    EXPECT_EQ(files_below(second.at(0).path).size(), 4u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, a_whole_extraction_cancelled_between_two_entries_removes_its_folder) {
    const fs::path zip = book("story.epub", "A");
    answers first;
    std::atomic<bool> done{false};
    const tb::owner_token one = tb::owner_token::next();
    // The request, the cancel and the end of the abort share one step, so nothing that `get_`
    // queued can run between them.
    run_on(*cache, [&] {
        cache->get_(nullptr, whole_of(zip), first.callbacks(), one, false);
        // No entry is being extracted yet.
        cache->cancel_(one, [&] { done = true; });
        cache->finish_abort_(one);
    });
    // Runs behind whatever the step above left in the queue, so a late step of the ended job has
    // had its turn before the checks.
    run_on(*cache, [] {});
    EXPECT_TRUE(done);
    EXPECT_EQ(first.count(), 0u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, a_cancel_crossing_the_last_step_of_an_entry_still_aborts_the_extraction) {
    const fs::path zip = work / "two.zip";
    make_zip(zip, {{"a.txt", "first"}, {"b.txt", "second"}});
    answers whole;
    std::atomic<bool> done{false};
    const tb::owner_token one = tb::owner_token::next();
    run_on(*cache, [&] {
        cache->get_(nullptr, whole_of(zip), whole.callbacks(), one, false);
        // Behind the first step: by then the first entry's last step is
        // queued ahead of the abort.
        cache->thread->post(
            [&] { cache->thread->post([&] { cache->cancel_(one, [&] { done = true; }); }); });
    });
    // One empty step waits only for what is queued at that moment, while the extraction and its
    // abort queue further steps as they go. Repeated rounds let the chain run out.
    for (int i = 0; i < 20; ++i)
        run_on(*cache, [] {});
    EXPECT_TRUE(done);
    EXPECT_EQ(whole.count(), 0u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(archives, requests_are_served_between_the_slices_of_a_long_extraction) {
    const fs::path zip = work / "long.zip";
    make_zip(zip, {{"a.bin", noise(2000000, 1)}, {"b.bin", noise(2000000, 2)}});
    answers a;
    run_on(*cache, [&] {
        cache->get_(nullptr, whole_of(zip), a.callbacks("whole"), tb::owner_token::next(), false);
        // Runs once the extraction has begun: asks for an entry being extracted.
        cache->thread->post([&] {
            // `get` only posts its step, so the request lines up behind the slice already queued
            // and is served before the slices that follow.
            cache->get(nullptr, entry_of(zip, "a.bin"), a.callbacks("entry"),
                       tb::owner_token::next(), false);
        });
    });
    ASSERT_TRUE(a.wait(2));
    // Both requests answer into the same `a`, which records their order. An extraction done in one
    // go would put "whole" first.
    EXPECT_EQ(a.order(), (std::vector<std::string>{"entry", "whole"}));
    EXPECT_EQ(read_file(a.at(0).path), noise(2000000, 1));
    EXPECT_EQ(read_file(fs::path(a.at(1).path) / "b.bin"), noise(2000000, 2));
}

TEST_F(archives, an_extraction_never_waits_for_the_clock) {
    // Its destructor takes the fixed clock away again even when an ASSERT leaves the test early,
    // so later tests are not affected.
    struct frozen {
        frozen() {
            // Time stays at 1, so a step scheduled for a later moment would not come due and the
            // archive would not be completed.
            tb::aqueue::set_clock([] { return std::int64_t(1); });
        }
        ~frozen() { tb::aqueue::set_clock(nullptr); }
    } stopped_time;
    const fs::path zip = work / "long.zip";
    make_zip(zip, {{"a.bin", noise(1000000, 1)}, {"b.bin", noise(1000000, 2)}});
    const auto whole = get(whole_of(zip));
    ASSERT_TRUE(whole.is_path);
    EXPECT_EQ(read_file(fs::path(whole.path) / "b.bin"), noise(1000000, 2));
}

TEST_F(archives, archives_that_would_write_outside_or_cannot_be_read_fail_cleanly) {
    struct bad_case {
        const char* label;
        std::vector<entry> entries;
    };
    // The first five cases fail for their names, the last for its compression method under a
    // harmless name. `OEBPS/../../evil.txt` goes one level down and two up, so it would end beside
    // the extraction folder, in the cache folder itself; that is where `folder / "evil.txt"` is
    // looked for.
    const std::vector<bad_case> cases = {
        {"parent segment", {{"../evil.txt", "x"}}},
        {"inner parent segment", {{"OEBPS/../../evil.txt", "x"}}},
        {"absolute path", {{"/tmp/quarlo_evil.txt", "x"}}},
        {"backslash", {{"..\\evil.txt", "x"}}},
        {"drive letter", {{"C:evil.txt", "x"}}},
        {"bzip2 entry", {{"OEBPS/c1.xhtml", "some text some text", ZIP_CM_BZIP2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path zip = work / "bad.zip";
        make_zip(zip, c.entries);
        const auto whole = get(whole_of(zip));
        EXPECT_FALSE(whole.is_path);
        EXPECT_EQ(whole.s, status::failed);
        const auto one = get(entry_of(zip, c.entries[0].name));
        EXPECT_FALSE(one.is_path);
        EXPECT_FALSE(fs::exists(work / "evil.txt"));
        EXPECT_FALSE(fs::exists(folder / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/quarlo_evil.txt"));
        EXPECT_TRUE(leftovers().empty());
    }
    // A request naming a way out fails even when the archive is sound.
    const fs::path sound = book("sound.epub", "S");
    EXPECT_FALSE(get(entry_of(sound, "../sound.epub")).is_path);
    EXPECT_FALSE(get(entry_of(sound, "/etc/passwd")).is_path);
    EXPECT_TRUE(fatal.get().empty());
}

TEST_F(archives, what_an_extraction_inflates_is_bounded) {
    const fs::path zip = work / "bomb.zip";
    // 4 MiB of zeros deflate to a few KiB.
    make_zip(zip, {{"a.bin", std::string(4u << 20, '\0')}, {"b.bin", std::string(4u << 20, '\0')}});
    // Makes sure the archive is tiny beside the 8 MiB it unpacks to, so the bounds are tested
    // against inflated bytes rather than the size of the file.
    ASSERT_LT(fs::file_size(zip), 64u * 1024);
    struct bound_case {
        const char* label;
        tb::unpack_limits limits;
        bool whole_ok;
        bool entry_ok;
    };
    // Each bound is set against two entries of 4 MiB. 1 MiB per entry stops both requests; 6 MiB
    // in total stops the whole archive at 8 MiB but lets a single entry pass; one entry at most
    // stops the whole archive, while a request for `b.bin` unpacks just one.
    tb::unpack_limits per_entry, total, entries;
    per_entry.max_entry_bytes = 1u << 20;
    total.max_total_bytes = 6u << 20;
    entries.max_entries = 1;
    for (const bound_case& c :
         {bound_case{"per entry", per_entry, false, false}, bound_case{"total", total, false, true},
          bound_case{"entry count", entries, false, true},
          bound_case{"defaults", tb::unpack_limits(), true, true}}) {
        SCOPED_TRACE(c.label);
        run_on(*cache, [&] { cache->limits = c.limits; });
        const auto whole = get(whole_of(zip));
        EXPECT_EQ(whole.is_path, c.whole_ok);
        const auto one = get(entry_of(zip, "b.bin"));
        EXPECT_EQ(one.is_path, c.entry_ok);
        if (one.is_path) {
            EXPECT_EQ(fs::file_size(one.path), 4u << 20);
        }
        cache->release(whole_of(zip));
        cache->release(entry_of(zip, "b.bin"));
        // Clears the copies of this round, since the next one would otherwise be answered from the
        // index without unpacking anything. A refused request left no record, hence the
        // `load_item` check before the removal.
        run_on(*cache, [&] {
            for (const auto& key : {whole_of(zip), entry_of(zip, "b.bin")}) {
                bat::cache_index::record r(key);
                if (cache->index.load_item(r))
                    cache->remove_(key);
            }
        });
        EXPECT_TRUE(leftovers().empty());
    }
    EXPECT_TRUE(fatal.get().empty());
}

TEST_F(archives, a_corrupt_archive_fails_its_request_without_a_fatal_error) {
    // Not an archive at all.
    const fs::path garbage = work / "garbage.epub";
    std::ofstream(garbage) << "PK this is not a zip";
    EXPECT_FALSE(get(whole_of(garbage)).is_path);

    // A sound directory over damaged data: found only while inflating.
    const fs::path damaged = work / "damaged.zip";
    make_zip(damaged, {{"a.txt", noise(300000)}});
    {
        // Opening for both reading and writing keeps the existing content; output alone would
        // truncate the file. Bytes 20000 to 23999 are overwritten, inside the entry's data and
        // well ahead of the directory at the end.
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20000);
        f.write(std::string(4000, '\x55').data(), 4000);
    }
    const auto whole = get(whole_of(damaged));
    EXPECT_FALSE(whole.is_path);
    const auto one = get(entry_of(damaged, "a.txt"));
    EXPECT_FALSE(one.is_path);
    // Part of the entry may have been inflated before the damage was met; it must not be recorded
    // as a copy.
    EXPECT_FALSE(known(*cache, entry_of(damaged, "a.txt")));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fatal.get().empty());
}

TEST_F(archives, every_test_book_is_extracted_or_refused_cleanly) {
    const fs::path books = fs::path(test_paths::testdata_dir()) / "epub";
    const std::vector<std::string> refused = {"ocf-zip-comp.epub", "ocf-zip-mult.epub"};
    for (const auto& f : fs::directory_iterator(books)) {
        const std::string name = f.path().filename().string();
        SCOPED_TRACE(name);
        const auto whole = get(whole_of(f.path()));
        const bool expect_refused =
            std::find(refused.begin(), refused.end(), name) != refused.end();
        // Checks both ways: a listed book must be refused and each other book must be extracted.
        EXPECT_EQ(whole.is_path, !expect_refused);
        if (whole.is_path && name == "linear-algebra.epub") {
            std::uintmax_t total = 0;
            for (const auto& e : fs::recursive_directory_iterator(whole.path))
                if (e.is_regular_file())
                    total += e.file_size();
            // More than 20 MiB from one book shows that the default limits leave room for large
            // real content.
            EXPECT_GT(total, 20u * 1024 * 1024);
        }
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fatal.get().empty());
}

} // namespace

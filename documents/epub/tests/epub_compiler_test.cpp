/*
 * Runs whole books through epub_compiler and checks which callback it reports and what package it
 * leaves. A test makes a cache, starts a compiler through `receiver`, waits for the first callback
 * and then reads the recorded calls and the copied package. The callbacks run on the receiver's
 * own queue thread, so the calls, the compiler pointer and the package are shared under one mutex.
 * Several tests release the compiler before they read the results, so that it is no longer at work
 * by then. Books come from the test data or are zipped on the spot where a test needs a certain
 * spine or size.
 */
#include "documents/epub/epub_compiler.h"

#include "book_fixture.h"
#include "core/tasks/queue_thread.h"
#include "documents/epub/book_path.h"
#include "documents/epub/toc_entries.h"
#include "storage_double.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using vqm::applet::epub_compiler;
using vqm::doc::package;

namespace {

// The creator's side: a queue thread that receives the callbacks, and what
// they brought.
struct receiver {
    receiver() : thread(tb::make_queue_thread("epub_receiver", {})) {}

    // Pairs the receiver's queue with a lambda that notes `name`, so the outcome of a job can be
    // compared as a plain string. The lambda holds `this`, so the receiver has to outlive whatever
    // is still queued on its thread.
    epub_compiler::result_callback record(const std::string& name) {
        return {thread->get_reference(), [this, name] {
                    std::lock_guard<std::mutex> lock(mutex);
                    calls.push_back(name);
                    // `compiler` is empty once release() has moved it out. A completion that is
                    // handled after that still counts as a call but copies no package, and
                    // `result` keeps its default value.
                    if (name == "on_completed" && compiler)
                        result = compiler->package; // the creator copies the package here
                    changed.notify_all();
                }};
    }

    // Starts a compiler for `path`.
    void compile(const std::string& path, std::shared_ptr<bat::storage> cache) {
        struct epub_compiler::callbacks cb;
        cb.on_media_type_error = record("on_media_type_error");
        cb.on_container_unreadable = record("on_container_unreadable");
        cb.on_container_invalid = record("on_container_invalid");
        cb.on_package_error = record("on_package_error");
        cb.on_completed = record("on_completed");
        cb.on_too_many_items = record("on_too_many_items");
        cb.on_too_large = record("on_too_large");
        // The lock is held until `compiler` is assigned. A quick job may post on_completed before
        // make() returns; its callback then waits here for the mutex, and would otherwise find no
        // compiler to copy the package from.
        std::lock_guard<std::mutex> lock(mutex);
        compiler = bat::applet::make<epub_compiler>(path, cb, std::move(cache));
    }

    // The first callback; empty when none came within the bound.
    std::string wait(std::chrono::seconds bound = std::chrono::seconds(60)) {
        // The predicate is tested before the first sleep, so a callback that came before wait()
        // was called is not missed. After a timeout the empty string matches no callback name, and
        // the caller's comparison fails instead of hanging.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, bound, [this] { return !calls.empty(); });
        return calls.empty() ? std::string() : calls.front();
    }

    // Takes the pointer out under the lock but destroys the compiler outside it, so callbacks can
    // still lock the mutex while the compiler stops. A second call finds an empty pointer and does
    // nothing, which lets the destructor repeat a release the test has already made.
    void release() {
        std::shared_ptr<epub_compiler> held;
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = std::move(compiler);
        }
        held.reset(); // stops the compiler's thread
    }

    // The order matters: first the compiler, which posts callbacks, then the thread that runs
    // them. Left to the members' own destruction, `mutex` and `calls` would go before `thread`,
    // which is declared ahead of them, and a late callback would use dead members.
    ~receiver() {
        release();
        thread.reset();
    }

    tb::queue_thread_ptr thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::shared_ptr<epub_compiler> compiler;
    package result;
};

// One row of the book table. For a book that is refused only `callback` is compared, so its title,
// creators and spine count are left empty or 0.
struct book_expectation {
    const char* file;
    const char* callback;
    const char* title;
    std::vector<std::string> creators; // in order
    std::size_t spine;
};

std::vector<std::string> creator_names(const package& p) {
    std::vector<std::string> out;
    for (const auto& c : p.creators)
        out.push_back(c.name);
    return out;
}

// The spine counts are those of the finished package, where sections started by links of the table
// of contents have entries of their own. A change in how sections are made or merged therefore
// shows here as a different number.
TEST(epub_compiler, compiles_every_test_book_to_its_expected_outcome) {
    const std::vector<book_expectation> books = {
        // Its contents' first link names the start of its text file, which
        // starts no section of its own.
        {"childrens-literature.epub",
         "on_completed",
         "Children's Literature",
         {"Charles Madison Curry", "Erle Elsworth Clippinger"},
         24},
        // The appendix's heading is followed by its first section's ("A.1.
        // NAME"), which starts no section of its own.
        {"debmake-doc.en.epub",
         "on_completed",
         "Guide for Debian Maintainers",
         {"Osamu Aoki"},
         161},
        {"hefty-water.epub", "on_completed", "Hefty Water", {}, 4}, // likewise
        {"linear-algebra.epub",
         "on_completed",
         "A First Course in Linear Algebra",
         {"Robert A. Beezer"},
         94},
        {"moby-dick.epub", "on_completed", "Moby-Dick", {"Herman Melville"}, 144},
        {"nav-non-text_img.epub", "on_completed", "nav-non-text_img", {"Ivan Herman"}, 2},
        {"nav-spine_in-spine.epub", "on_completed", "nav-spine_in-spine", {"Dave Cramer"}, 3},
        {"nav-spine_not-in-spine.epub",
         "on_completed",
         "nav-spine_not-in-spine",
         {"Dave Cramer"},
         2},
        {"ocf-font_obfuscation.epub", "on_completed", "ocf-font_obfuscation", {"Ivan Herman"}, 1},
        {"ocf-package_arbitrary.epub", "on_completed", "ocf-package_arbitrary", {"Dave Cramer"}, 1},
        {"ocf-package_multiple.epub", "on_completed", "ocf-package_multiple", {"Dave Cramer"}, 1},
        {"ocf-url_link-leaking-relative.epub",
         "on_completed",
         "ocf-url_link-leaking-relative",
         {"Ivan Herman"},
         1},
        {"ocf-url_link-path-absolute.epub",
         "on_completed",
         "ocf-url_link-path-absolute",
         {"Ivan Herman"},
         1},
        {"ocf-url_relative.epub", "on_completed", "ocf-url_relative", {"Dan Lazin"}, 1},
        {"ocf-zip-comp.epub", "on_container_invalid", "", {}, 0},
        {"ocf-zip-mult.epub", "on_container_invalid", "", {}, 0},
        {"pkg-creator-order.epub",
         "on_completed",
         "pkg-creator-order",
         {"Dave Cramer", "Wendy Reid", "Dan Lazin", "Ivan Herman", "Brady Duga"},
         1},
        {"pkg-manifest-unlisted-resource.epub",
         "on_completed",
         "pkg-manifest-unlisted-resource",
         {"Dave Cramer"},
         1},
        {"pkg-spine-nonlinear-activation.epub",
         "on_completed",
         "pkg-spine-nonlinear-activation",
         {"Dave Cramer"},
         2},
        {"pkg-spine-order.epub", "on_completed", "pkg-spine-order", {"Dave Cramer"}, 4},
        // Two titles without refinements: the last one is kept.
        {"pkg-title-order.epub",
         "on_completed",
         "This title must not display first, also",
         {"Dave Cramer"},
         1},
        {"pkg-version-backward.epub", "on_completed", "pkg-version-backward", {"Dave Cramer"}, 1},
        // Two headings are followed directly by their first subsection's
        // ("Chapter 4. A Detailed History" by "4.1. The 0.x Releases",
        // "4.13. Important Events" by "4.13.1. July 2000"): each pair shares
        // a section.
        {"project-history.en.epub", "on_completed", "A Brief History of Debian", {}, 43},
        {"pub-foreign_bad-fallback.epub", "on_package_error", "", {}, 0},
        {"sec-untrusted-consent_scripting.epub",
         "on_completed",
         "sec-untrusted-consent_scripting",
         {"Gertjan Franken"},
         1},
        {"trees.epub", "on_completed", "Trees", {}, 3},
        {"wasteland-otf-obf.epub", "on_completed", "The Waste Land", {"T.S. Eliot"}, 7},
        {"wasteland.epub", "on_completed", "The Waste Land", {"T.S. Eliot"}, 7},
    };
    auto cache = quarlo_test::make_temp_cache();
    for (const auto& b : books) {
        SCOPED_TRACE(b.file);
        receiver r;
        r.compile(quarlo_test::testdata_epub(b.file), cache);
        // An unexpected outcome ends the whole test, since the package checks below would be
        // pointless; the rows after it are not run. The trace set above names the book in the
        // message.
        ASSERT_EQ(r.wait(), b.callback);
        r.release();
        EXPECT_EQ(r.calls.size(), 1u); // exactly one outcome
        if (std::string(b.callback) != "on_completed")
            continue;
        const package& p = r.result;
        ASSERT_FALSE(p.titles.empty());
        EXPECT_EQ(p.titles.front().text, b.title);
        EXPECT_EQ(creator_names(p), b.creators);
        EXPECT_EQ(p.spine.size(), b.spine);
        EXPECT_GT(vqm::doc::count_toc_entries(p), 0u);
        // Fails only when a package has neither a table of contents id nor a navigation file. A
        // book with a converted NCX has no file, so it must at least carry an id.
        EXPECT_FALSE(p.nav.toc_id.empty() && !p.nav.is_file);
    }
}

// The Arabic book's spine says its pages progress right to left.
TEST(epub_compiler, a_book_whose_spine_says_rtl_progresses_right_to_left) {
    // The second row is the counterpart: a book that must come out with the flag false, so a
    // reader that set it for every book would fail.
    const std::pair<const char*, bool> rows[] = {
        {"regime-anticancer-arabic.epub", true},
        {"wasteland.epub", false},
    };
    auto cache = quarlo_test::make_temp_cache();
    for (const auto& [file, rtl] : rows) {
        SCOPED_TRACE(file);
        receiver r;
        r.compile(quarlo_test::testdata_epub(file), cache);
        ASSERT_EQ(r.wait(), "on_completed");
        r.release();
        EXPECT_EQ(r.result.right_to_left, rtl);
    }
}

TEST(epub_compiler, a_book_linking_above_its_folder_reads_nothing_outside_it) {
    auto cache = quarlo_test::make_temp_cache();
    receiver r;
    r.compile(quarlo_test::testdata_epub("ocf-url_link-leaking-relative.epub"), cache);
    ASSERT_EQ(r.wait(), "on_completed");
    r.release();
    const std::vector<std::string> folders = quarlo_test::unpacked_folders(*cache);
    // The cache is new and has served one book, so there is exactly one folder, and it must be the
    // root of that book.
    ASSERT_EQ(folders.size(), 1u);
    const std::string root = folders[0];
    const package& p = r.result;
    ASSERT_EQ(p.base_folder, root + "/EPUB");
    EXPECT_EQ(p.book_root, root);
    ASSERT_TRUE(p.nav.is_file);
    // rfind with position 0 compares only at the start of the string, so this is a prefix test.
    // The slash after the root matters: without it a neighbouring folder whose name merely begins
    // like the root's would pass.
    EXPECT_EQ(p.nav.document.rfind(root + "/", 0), 0u);
    // The photo's href climbs four folders from EPUB/: it names no file.
    const auto* photo = p.find_item("photo");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(vqm::doc::resolve_book_path(root, "EPUB", photo->href), "");
    for (const auto& item : p.manifest) {
        const std::string path = vqm::doc::resolve_book_path(root, "EPUB", item.href);
        EXPECT_TRUE(path.empty() || path.rfind(root + "/", 0) == 0) << item.href;
    }
}

TEST(epub_compiler, spine_items_outside_the_book_are_left_out_and_a_book_of_none_is_refused) {
    // The package lies in OPS/: "../../" climbs above the book.
    auto opf = [](const std::string& first_href) {
        return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
               "version=\"3.0\"><metadata/><manifest><item id=\"out\" href=\"" +
               first_href +
               "\" media-type=\"application/xhtml+xml\"/><item id=\"gone\" "
               "href=\"missing.xhtml\" media-type=\"application/xhtml+xml\" fallback=\"out\"/>"
               "<item id=\"in\" href=\"in.xhtml\" media-type=\"application/xhtml+xml\"/>"
               "</manifest><spine><itemref idref=\"out\"/><itemref idref=\"gone\"/>"
               "<itemref idref=\"in\"/></spine></package>";
    };
    struct row {
        const char* name;
        const char* first_href;
        bool with_inside_page;
        const char* callback;
        std::vector<std::string> spine;
    };
    // With "../../out.xhtml" the first step up from OPS/ reaches the book's root and the second
    // leaves it, so "out" is dropped. "gone" has no file and falls back to "out", so it is dropped
    // as well, and only "in" remains. In the second row in.xhtml is not zipped either, which
    // leaves nothing to read. In the third row "out" is OPS/out.xhtml, and "gone" stays because
    // its fallback can be read.
    const std::vector<row> rows = {
        {"some outside", "../../out.xhtml", true, "on_completed", {"in"}},
        {"all outside", "../../out.xhtml", false, "on_package_error", {}},
        {"none outside", "out.xhtml", true, "on_completed", {"out", "gone", "in"}},
    };
    quarlo_test::temp_folder books("outside");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // out.xhtml is stored twice, in OPS/ and at the root. The one at the root is what
        // "../../out.xhtml" would reach if climbing merely stopped at the root instead of failing.
        std::vector<std::pair<std::string, std::string>> entries = {
            {"mimetype", "application/epub+zip"},
            {"META-INF/container.xml",
             quarlo_test::container_xml("OPS/content.opf", "application/oebps-package+xml")},
            {"OPS/content.opf", opf(r.first_href)},
            {"OPS/out.xhtml", "<html/>"},
            {"out.xhtml", "<html/>"}};
        if (r.with_inside_page)
            entries.push_back({"OPS/in.xhtml", "<html/>"});
        const auto book = books.path / (std::string(r.name) + ".epub");
        quarlo_test::zip_book(book, entries);
        auto cache = quarlo_test::make_temp_cache();
        receiver rec;
        rec.compile(book.string(), cache);
        ASSERT_EQ(rec.wait(), r.callback);
        std::vector<std::string> spine;
        for (const auto& ref : rec.result.spine)
            spine.push_back(ref.idref);
        // For the refused book no package was copied, so the list is empty like the one in its
        // row.
        EXPECT_EQ(spine, r.spine);
    }
}

// A book the cache refuses for a bound of what unpacking may do is reported
// with that bound, to the opener and in the log, not as a damaged book.
TEST(epub_compiler, a_book_past_an_unpacking_bound_is_refused_for_that_bound) {
    struct row {
        const char* name;
        std::uint64_t max_entries, max_total_bytes;
        const char* callback;
        const char* logged;
    };
    // The book zipped below has four entries, so a bound of 3 is one too few. Its page alone holds
    // 200 letters, more than the 64 bytes of the second row. 1u << 30 bytes, 1 GiB, is far above
    // both, so each refusal comes from a single bound.
    const std::vector<row> rows = {
        {"more entries than the bound", 3, 1u << 30, "on_too_many_items",
         "refused, more files than a book may hold: "},
        {"larger than the bound", 100, 64, "on_too_large", "refused, too large once unpacked: "},
        {"within the bounds", 100, 1u << 30, "on_completed", ""}};
    quarlo_test::temp_folder books("bounds");
    const auto book = books.path / "book.epub";
    quarlo_test::zip_book(
        book, {{"mimetype", "application/epub+zip"},
               {"META-INF/container.xml",
                quarlo_test::container_xml("OPS/content.opf", "application/oebps-package+xml")},
               {"OPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                "version=\"3.0\"><metadata/><manifest><item id=\"a\" href=\"a.xhtml\" "
                "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                "idref=\"a\"/></spine></package>"},
               {"OPS/a.xhtml", "<html><body><p>" + std::string(200, 'a') + "</p></body></html>"}});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto cache = quarlo_test::make_temp_cache();
        cache->limits.max_entries = r.max_entries;
        cache->limits.max_total_bytes = r.max_total_bytes;
        // Set up before the compiler starts, so that an error line written early in the job is
        // caught.
        quarlo_test::log_capture log;
        receiver rec;
        rec.compile(book.string(), cache);
        EXPECT_EQ(rec.wait(), r.callback);
        if (*r.logged) {
            EXPECT_TRUE(log.has_error(r.logged + book.string())) << log.text();
        }
        // A refused book must leave no unpacked folder behind, while the accepted one leaves its
        // own. An empty `logged` marks the accepted row.
        EXPECT_EQ(quarlo_test::unpacked_folders(*cache).size(), *r.logged ? 0u : 1u);
    }
}

TEST(epub_compiler, the_job_runs_on_a_thread_named_after_the_book) {
    auto cache = quarlo_test::make_temp_cache();
    receiver r;
    r.compile(quarlo_test::testdata_epub("wasteland.epub"), cache);
    ASSERT_EQ(r.wait(), "on_completed");
    // The compiler is still held here, as this test does not call release() before reading its
    // name.
    EXPECT_EQ(r.compiler->name, quarlo_test::testdata_epub("wasteland.epub") + "_compiler");
}

TEST(epub_compiler, a_job_stopped_while_it_waits_for_the_cache_reports_nothing) {
    auto cache = std::make_shared<quarlo_test::silent_storage>();
    receiver r;
    r.compile(quarlo_test::testdata_epub("wasteland.epub"), cache);
    // The request reaches the cache before anything else can happen.
    for (int i = 0; i < 6000 && cache->requests == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above gives up after 6000 naps of at least a millisecond, so a request that never
    // comes fails here instead of hanging the test.
    ASSERT_EQ(cache->requests, 1);
    r.release();
    // Releasing the compiler while its request is open has to withdraw that request, once.
    EXPECT_EQ(cache->cancels, 1);
    // Anything posted before the release would already be queued on the receiver.
    r.thread->stop();
    EXPECT_TRUE(r.calls.empty());
}

// Without a cache there is nothing to unpack the book with. The outcome is the one for an invalid
// container, and the log line ends with the book's path, in the same form epub_reader uses when it
// is given an empty folder name.
TEST(epub_compiler, no_cache_is_an_invalid_container) {
    receiver r;
    quarlo_test::log_capture log;
    r.compile("/nowhere/x.epub", nullptr);
    EXPECT_EQ(r.wait(), "on_container_invalid");
    EXPECT_TRUE(log.has_error("vqm::applet::epub_compiler::compile_: 1: /nowhere/x.epub"));
}

} // namespace

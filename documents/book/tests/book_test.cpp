/*
 * Checks the parts of a book that need no server: page sizes and style names, title and author,
 * the package callbacks, the timed history save, removal of added pages, and cover ids. Tests that
 * need a live book build a plain_book on a test_host, which supplies its queue and data manager.
 * The book posts its work instead of running it in the call, so a test sees the effects only after
 * host.drain(). The host is declared before the book in each of these tests and so outlives it.
 * The static helpers are called directly, without a host.
 */
#include "documents/book/book.h"

#include "core/text/string_table.h"
#include "core/xml/namespaces.h"
#include "documents/book/document_format.h"
#include "documents/locator/locator.h"
#include "host_fixture.h"
#include "platform/win/desktop.h"
#include "platform/win/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using style = book::page_style;

// One screen setup and the sizes it must give, in the order they are returned. A width_share of 0
// leaves no area to fit, and the expected list is then empty, not a list of zero sizes.
struct size_case {
    const char* name;
    int screen_height; // the full-screen client height; the width is 1920
    bool double_page;
    int zoom;
    float width_share;
    std::vector<book::page_format_size> expected;
};

// At height 1080 pages are 1040 high, 40 being kept as margin, and the width follows from the
// style's proportions. For a double page each page may be at most 940 wide, 20 less than half of
// 1920. An album page would need 956, so it is narrowed to 940 and its height drops to 1021; a
// book page at 642 fits and keeps its full height. Zoom scales the result and fractions are cut
// off: 1351 at 50 percent gives 675.
TEST(page_sizes, fit_the_full_screen_area_in_priority_order) {
    const std::vector<size_case> cases = {
        {"single",
         1080,
         false,
         100,
         1.f,
         {{style::book, 642, 1040},
          {style::magazine, 780, 1040},
          {style::album, 956, 1040},
          {style::album_landscape, 1351, 1040},
          {style::book_landscape, 800, 1040}}},
        {"double",
         1080,
         true,
         100,
         1.f,
         {{style::book, 642, 1040},
          {style::magazine, 780, 1040},
          {style::album, 940, 1021},
          {style::album_landscape, 940, 723},
          {style::book_landscape, 800, 1040}}},
        {"zoom_50",
         1080,
         false,
         50,
         1.f,
         {{style::book, 321, 520},
          {style::magazine, 390, 520},
          {style::album, 478, 520},
          {style::album_landscape, 675, 520},
          {style::book_landscape, 400, 520}}},
        {"height_30_has_no_margin",
         30,
         false,
         100,
         1.f,
         {{style::book, 18, 30},
          {style::magazine, 22, 30},
          {style::album, 27, 30},
          {style::album_landscape, 38, 30},
          {style::book_landscape, 23, 30}}},
        {"zero_area", 1080, false, 100, 0.f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::win::headless::options screen;
        screen.screen_width = 1920;
        // The caption takes its height from the screen, so it is added here to leave exactly
        // c.screen_height for the client area.
        screen.screen_height = c.screen_height + platform::win::caption_height;
        platform::win::headless::activate(screen);
        const auto sizes = book::get_page_format_sizes(c.double_page, c.zoom, c.width_share, 1.f);
        // Must stop the test on a mismatch, since the loop below indexes c.expected by the
        // position in sizes.
        ASSERT_EQ(sizes.size(), c.expected.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sizes[i].style, c.expected[i].style);
            EXPECT_EQ(sizes[i].width, c.expected[i].width);
            EXPECT_EQ(sizes[i].height, c.expected[i].height);
        }
    }
}

// Covers values outside the enumeration too: 5 and -1 have no name and give an empty text, while
// parsing an empty text gives book.
TEST(page_styles, names_labels_and_formats) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "book"}, {1, "album"}, {2, "magazine"}, {3, "book_landscape"}, {4, "album_landscape"},
        {5, ""},     {-1, ""}};
    for (const auto& [value, name] : names) {
        SCOPED_TRACE(value);
        EXPECT_EQ(book::page_style_to_string(style(value)), name);
    }
    const std::vector<std::pair<std::string, style>> parsed = {
        {"Book", style::book},   {"book ", style::book},
        {"album", style::album}, {"magazine", style::magazine},
        {"", style::book},       {"album_landscape", style::album_landscape}};
    for (const auto& [name, value] : parsed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(book::page_style_from_string(name), value);
    }

    // Only the album label is loaded, so a valid style without an entry (book) and a value that is
    // no style (9) both come out as "unknown".
    std::istringstream strings("<strings xmlns=\"" + rsd_namespace +
                               "\"><string id=\"name:page_style:album\">Album</string></strings>");
    ASSERT_TRUE(vqm::string_table::load(strings));
    EXPECT_EQ(book::get_page_style_label(style::album), "Album");
    EXPECT_EQ(book::get_page_style_label(style::book), "unknown");
    EXPECT_EQ(book::get_page_style_label(style(9)), "unknown");
    // The string table is shared by the whole program; left filled, it would hand the album label
    // to later tests.
    vqm::string_table::clear();

    // The path's extension plays no part here: even notes.txt and an empty path give epub. The
    // check below is exact, so a capital letter or a trailing blank yields an empty text.
    for (const char* path : {"/books/A.EPUB", "/books/notes.txt", "/books/plain", ""})
        EXPECT_EQ(vqm::doc::get_document_format(path), "epub") << path;
    const std::vector<std::pair<std::string, std::string>> checked = {
        {"epub", "epub"}, {"txt", "txt"}, {"EPUB", ""}, {"pdf", ""}, {"epub ", ""}, {"", ""}};
    for (const auto& [format, result] : checked)
        EXPECT_EQ(vqm::doc::check_document_format(format), result) << format;
}

// A title of type main or primary wins, whichever comes first in the list, and a creator with role
// aut wins likewise. Without such an entry the first one is taken. The type is compared with case:
// "Main" does not count, so "Sub" is chosen in the last case.
TEST(book_identity, title_and_author_take_the_first_fitting_entry) {
    using package = vqm::doc::package;
    struct identity_case {
        const char* name;
        std::vector<package::title> titles;
        std::vector<package::creator> creators;
        const char* title;
        const char* author;
    };
    const std::vector<identity_case> cases = {
        {"none", {}, {}, "", ""},
        {"main_after_subtitle",
         {{"subtitle", "Sub"}, {"main", "Main"}, {"primary", "Other"}},
         {{"Editor", "edt", ""}, {"Writer", "aut", ""}, {"Second", "aut", ""}},
         "Main",
         "Writer"},
        {"primary_counts_as_main", {{"subtitle", "Sub"}, {"primary", "Prime"}}, {}, "Prime", ""},
        {"no_main_takes_the_first",
         {{"subtitle", "Sub"}, {"Main", "Case"}},
         {{"Editor", "edt", ""}, {"Illustrator", "ill", ""}},
         "Sub",
         "Editor"},
    };
    book_test::test_host host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        book_test::plain_book b(&host, {});
        package p;
        p.titles = c.titles;
        p.creators = c.creators;
        b.set_package(p, false);
        EXPECT_EQ(b.get_title(), c.title);
        EXPECT_EQ(b.get_author(), c.author);
        EXPECT_EQ(package::get_main_title(p), c.title);
    }
}

// Both callbacks are posted to the book's queue, so none has run when set_package returns;
// draining the host then runs them in the order package, updated. Without load no locator is made.
TEST(book, set_package_without_load_reports_the_package_then_the_update) {
    book_test::test_host host;
    std::vector<std::string> calls;
    struct book::callbacks cb;
    cb.on_package = [&] { calls.push_back("package"); };
    cb.on_updated = [&] { calls.push_back("updated"); };
    book_test::plain_book b(&host, cb);
    EXPECT_EQ(b.queue.name, "central_manager/doc_base");
    ASSERT_NE(b.connection, nullptr);
    EXPECT_EQ(b.connection->queue.name, "central_manager/data_manager/connection/book");
    EXPECT_EQ(b.edition, "default");

    quarlo_test::log_capture log;
    b.set_package(vqm::doc::package(), false);
    // All three texts empty: the MD5 of the empty text.
    EXPECT_EQ(b.docid, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(b.paths.at("private"), "/doc/d41d8cd98f00b204e9800998ecf8427e/private/users/" +
                                         host.manager->user_key() + "/");
    EXPECT_TRUE(calls.empty()); // posted, not called
    host.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"package", "updated"}));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::set_package: updated")) << log.text();
    EXPECT_EQ(b.locator, nullptr);
}

// The counter lives outside the block so that it can still be read after the book is gone. The
// package callback is queued but not yet run when the book is destroyed, and the later drain must
// not call it: it stays at 0.
TEST(book, set_package_without_an_update_callback_logs_nothing_and_pending_calls_die_with_it) {
    book_test::test_host host;
    int packages = 0;
    {
        struct book::callbacks cb;
        cb.on_package = [&] { ++packages; };
        book_test::plain_book b(&host, cb);
        quarlo_test::log_capture log;
        vqm::doc::package p;
        p.identifier = "urn:x";
        b.set_package(p, false);
        EXPECT_EQ(b.docid, vqm::user_store::make_vqid("", "", "urn:x"));
        EXPECT_EQ(log.text().find("set_package: updated"), std::string::npos);
    } // destroyed before its queue ran
    host.drain();
    EXPECT_EQ(packages, 0);
}

// The delayed calls are keyed by their due time in nanoseconds, so 5000 ms is 5,000,000,000. At
// 4999 ms the entry is still the same one; one millisecond later it runs and puts in its
// successor, due 5000 ms after the first.
TEST(book, the_history_save_runs_every_5000_ms) {
    // Has to be in place before the book is made, because the first due time is compared exactly
    // with this clock.
    book_test::fake_clock clock;
    book_test::test_host host;
    {
        book_test::plain_book b(&host, {});
        host.drain();
        ASSERT_EQ(b.queue.delayed.size(), 1u);
        const std::int64_t first = b.queue.delayed.begin()->first;
        EXPECT_EQ(first - clock.now_ns, 5000 * 1'000'000LL);
        clock.advance_ms(4999);
        host.drain();
        EXPECT_EQ(b.queue.delayed.begin()->first, first);
        clock.advance_ms(1);
        host.drain();
        ASSERT_EQ(b.queue.delayed.size(), 1u); // ran, and scheduled the next run
        EXPECT_EQ(b.queue.delayed.begin()->first - first, 5000 * 1'000'000LL);
    }
}

// Items with origin 1 are the added ones, here front and back. Removing them must clear three
// places alike: the package, the locator's tables in memory, and the pagination kept in the
// manager's store. The item "a" has origin 0 and must keep its counts in both of the latter.
TEST(book, removing_added_pages_leaves_the_package_and_counts_of_the_others) {
    book_test::test_host host;
    book_test::plain_book b(&host, {});
    using package = vqm::doc::package;
    package p;
    p.identifier = "added-pages";
    const auto item = [](const char* id, int origin) {
        package::item i;
        i.id = id;
        i.origin = origin;
        return i;
    };
    p.manifest = {item("front", 1), item("a", 0), item("b", 0), item("back", 1)};
    // "back" stands here twice, first non-linear and then linear. Only the non-linear entry goes,
    // so the linear one is still in the spine afterwards although its manifest item is gone.
    p.spine = {{"front", true}, {"a", true}, {"back", false}, {"b", true}, {"back", true}};
    b.set_package(p, true); // makes the locator
    ASSERT_NE(b.locator, nullptr);
    for (const char* id : {"front", "a", "back"})
        b.locator->set_item_pages(0, 100, id, {3, 0, 0});

    b.remove_added_pages();
    std::vector<std::string> manifest, spine;
    for (const auto& i : b.package.manifest)
        manifest.push_back(i.id);
    for (const auto& r : b.package.spine)
        spine.push_back(r.idref + (r.linear ? "" : " (non-linear)"));
    EXPECT_EQ(manifest, (std::vector<std::string>{"a", "b"}));
    // One spine entry per added item: the first one.
    EXPECT_EQ(spine, (std::vector<std::string>{"a", "b", "back"}));
    ASSERT_EQ(b.locator->tables.size(), 1u);
    EXPECT_EQ(b.locator->tables[0].items.size(), 1u);
    // Read from the store by docid, not from the locator, to show that the removal was also
    // written there.
    const auto rows = host.manager->store().load_pagination(b.docid);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].items.size(), 1u);
    EXPECT_EQ(rows[0].items.count("a"), 1u);
}

// An item is public only if its access value is exactly "public"; other case, a trailing blank or
// a missing value all mean no.
TEST(book_items, public_items_and_cover_item_ids) {
    const auto make = [](const char* type, const char* id,
                         std::vector<std::pair<std::string, std::string>> values) {
        auto i = std::make_shared<hicl::item>(type, id);
        // An empty text still creates the entry, which matters for "using" below.
        for (const auto& [name, text] : values)
            i->values[name] = hicl::item::value(text);
        return i;
    };
    EXPECT_TRUE(book::is_public_item(*make("cover", "x", {{"access", "public"}})));
    EXPECT_FALSE(book::is_public_item(*make("cover", "x", {{"access", "Public"}})));
    EXPECT_FALSE(book::is_public_item(*make("cover", "x", {{"access", "public "}})));
    EXPECT_FALSE(book::is_public_item(*make("cover", "x", {})));

    // What counts is that a "using" value is present, not what it says: f1 has none and is passed
    // over, f2 has an empty one and is chosen.
    const hicl::collection items = {
        make("front_cover", "f1", {}), make("front_cover", "f2", {{"using", ""}}),
        make("back_cover", "", {{"using", ""}}), make("back_cover", "b2", {{"using", ""}})};
    EXPECT_EQ(book::cover_item_id(items, "front_cover"), "f2");
    // The first used back cover has no id: a fresh one, not the next item's.
    const std::string fresh = book::cover_item_id(items, "back_cover");
    EXPECT_EQ(fresh.size(), 32u);
    EXPECT_NE(fresh, "b2");
    // With no item of the type, each call makes a new id, so a caller that needs the same id again
    // has to keep the first.
    EXPECT_NE(book::cover_item_id(items, "spine"), book::cover_item_id(items, "spine"));
}

} // namespace

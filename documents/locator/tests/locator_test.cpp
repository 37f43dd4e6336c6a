#include "documents/locator/locator.h"

#include "core/sqlite/db.h"
#include "documents/book/tests/host_fixture.h"
#include "documents/locator/position.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using vqm::doc::locator;
using position = locator::position;
using page_info = vqm::user_store::page_info;
constexpr int book_style = 0, album_style = 1;

vqm::doc::package::item item(const char* id, const char* title) {
    vqm::doc::package::item i;
    i.id = id;
    i.title = title;
    return i;
}

// A book of three linear items a (10 pages), b (5) and c (7) in the style
// book and volume 100, with a non-linear item between a and b; b and c form
// the chapter "Two". The counts are in the user's pgn.bin when the locator
// is made.
struct locator_test : ::testing::Test {
    void SetUp() override {
        vqm::doc::package p;
        p.identifier = "urn:locator-fixture";
        p.titles = {{"main", "Locator"}};
        p.manifest = {item("a", "One"), item("n", "Notes"), item("b", "Two"), item("c", "Two")};
        p.spine = {{"a", true}, {"n", false}, {"b", true}, {"c", true}};
        doc.set_package(p, false);
        for (const auto& [id, pages] : {std::pair{"a", 10}, {"b", 5}, {"c", 7}})
            host.manager->store().store_page(id, doc.docid, {"book", 100},
                                             {pages, pages * 100, 900});
        doc.load_history(); // makes the locator
        ASSERT_NE(doc.locator, nullptr);
    }

    locator& loc() { return *doc.locator; }
    position at(const char* id, int page, int volume = 100, int style = book_style) {
        position p(volume, 100);
        p.style = style;
        p.item_id = id;
        p.page = page;
        EXPECT_TRUE(loc().normalize(p));
        return p;
    }

    book_test::test_host host;
    book_test::plain_book doc{&host, {}};
};

TEST_F(locator_test, counts_and_page_numbers_across_volumes_and_styles) {
    int used = 0;
    EXPECT_EQ(loc().get_page_count(book_style, 100, &used), 22);
    EXPECT_EQ(loc().get_page_count(book_style, 50, &used), 38);
    EXPECT_EQ(used, 100);
    used = 0;
    EXPECT_EQ(loc().get_page_count(album_style, 100, &used), 22);
    EXPECT_EQ(used, 100);
    EXPECT_EQ(loc().get_item_page_count(book_style, 100, "n"), -1);

    bool estimated = true;
    EXPECT_EQ(loc().get_page_number(at("b", 0), &estimated), 11);
    EXPECT_FALSE(estimated);
    EXPECT_EQ(loc().get_page_number(at("c", 6)), 22);
    // Beyond the item's end: its last page.
    EXPECT_EQ(loc().get_page_number(at("b", position::last_page_marker)), 15);
}

TEST_F(locator_test, set_page_number) {
    position p = at("c", 3);
    ASSERT_TRUE(loc().set_page_number(11, p));
    EXPECT_EQ(p.item_id, "b");
    EXPECT_EQ(p.page, 0);
    EXPECT_EQ(p.chapter_title, "Two");
    const position before = p;
    EXPECT_TRUE(loc().set_page_number(23, p));
    EXPECT_EQ(p, before);
    ASSERT_TRUE(loc().set_page_number(22, p));
    EXPECT_EQ(p.item_id, "c");
    EXPECT_EQ(p.page, 6);
}

TEST_F(locator_test, page_by_page) {
    position p = at("b", 0);
    ASSERT_TRUE(loc().prev_page(p));
    EXPECT_EQ(p.item_id, "a");
    EXPECT_EQ(p.page, 9);
    EXPECT_EQ(p.chapter_title, "One");
    EXPECT_EQ(p.linear_index, 0);
    ASSERT_TRUE(loc().next_page(p));
    EXPECT_EQ(p.item_id, "b"); // over the non-linear item
    EXPECT_EQ(p.page, 0);
    EXPECT_EQ(p.linear_index, 1);

    // Only the table of volume 100 exists: the last page of a, unknown here.
    position half = at("b", 0, 50);
    ASSERT_TRUE(loc().prev_page(half));
    EXPECT_EQ(half.item_id, "a");
    EXPECT_EQ(half.page, position::last_page_marker);
    bool estimated = false;
    EXPECT_EQ(loc().get_page_number(half, &estimated), 18);
    EXPECT_TRUE(estimated);
    ASSERT_TRUE(loc().prev_page(half)); // a page beyond the item just steps back
    EXPECT_EQ(half.page, position::last_page_marker - 1);

    position beyond = at("a", 40);
    ASSERT_TRUE(loc().prev_page(beyond));
    EXPECT_EQ(beyond.page, 9);

    position last = at("c", 6);
    const position before = last;
    EXPECT_FALSE(loc().next_page(last));
    EXPECT_EQ(last, before);
    position first = at("a", 0);
    EXPECT_FALSE(loc().prev_page(first));

    position anywhere = at("c", 4, 70, album_style);
    ASSERT_TRUE(loc().go_first_page(anywhere));
    EXPECT_EQ(anywhere.item_id, "a");
    EXPECT_EQ(anywhere.page, 0);
    EXPECT_EQ(anywhere.volume, 70);
    EXPECT_EQ(anywhere.style, album_style);
}

TEST_F(locator_test, chapters) {
    position p = at("c", 2);
    EXPECT_EQ(loc().get_chapter_page(p), 8);
    EXPECT_EQ(loc().get_chapter_page_count(p), 12);
    ASSERT_TRUE(loc().set_chapter_page(p, 6));
    EXPECT_EQ(p.item_id, "c");
    EXPECT_EQ(p.page, 0);
    ASSERT_TRUE(loc().set_chapter_page(p, 5));
    EXPECT_EQ(p.item_id, "b");
    EXPECT_EQ(p.page, 4);
    EXPECT_FALSE(loc().set_chapter_page(p, 13));
    EXPECT_FALSE(loc().set_chapter_page(p, 0));

    // A stale chapter title: its run (a) ends before the position's item.
    position stale = at("c", 2);
    stale.chapter_title = "One";
    quarlo_test::log_capture log;
    EXPECT_EQ(loc().get_chapter_page(stale), -1);
    EXPECT_TRUE(log.has_error("vqm::doc::locator::get_chapter_page"));
    EXPECT_EQ(loc().get_chapter_page_count(stale), 10);
    stale.chapter_title = "Nowhere";
    EXPECT_EQ(loc().get_chapter_page_count(stale), 0);
}

TEST_F(locator_test, normalize_falls_back_on_the_linear_index) {
    struct normalize_case {
        const char* item;
        int linear_index;
        const char* item_after;
        int index_after;
        int page_after;
    };
    const std::vector<normalize_case> cases = {
        {"gone", 1, "b", 1, 0}, {"gone", 9, "c", 2, 0}, {"gone", -1, "c", 2, 0},
        {"n", 5, "n", 0, 3},    {"c", 0, "c", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.linear_index));
        position p(100, 100);
        p.item_id = c.item;
        p.linear_index = c.linear_index;
        p.page = 3;
        p.chapter_title = "stale";
        ASSERT_TRUE(loc().normalize(p));
        EXPECT_EQ(p.item_id, c.item_after);
        EXPECT_EQ(p.linear_index, c.index_after);
        EXPECT_EQ(p.page, c.page_after);
        EXPECT_EQ(p.chapter_title, doc.package.find_item(c.item_after)->title);
    }
}

TEST_F(locator_test, stored_counts_only_grow_and_the_cache_follows_every_change) {
    const auto rows = [this] {
        std::vector<std::tuple<std::string, int, std::string, int, int, int>> out;
        for (const auto& t : host.manager->store().load_pagination(doc.docid))
            for (const auto& [id, i] : t.items)
                out.emplace_back(t.style, t.volume, id, i.pagenum, i.item_volume, i.page_height);
        return out;
    };
    const auto stored = rows();
    loc().set_item_pages(book_style, 100, "a", {8, 1, 1});
    EXPECT_EQ(loc().tables[0].items.at("a").pagenum, 10);
    EXPECT_EQ(rows(), stored);
    loc().set_item_pages(book_style, 100, "a", {12, 3, 4});
    EXPECT_EQ(loc().tables[0].items.at("a").item_volume, 3);
    EXPECT_EQ(loc().get_page_count(book_style, 100), 24);

    // A table without every linear item counts only items; for the book a
    // complete table of another volume is taken.
    loc().set_item_pages(book_style, 50, "a", {30, 0, 0});
    int used = 0;
    EXPECT_EQ(loc().get_item_page_count(book_style, 50, "a", &used), 30);
    EXPECT_EQ(used, 50);
    EXPECT_EQ(loc().get_page_count(book_style, 50, &used), 42);
    EXPECT_EQ(used, 100);

    loc().replace_pagination(album_style, 80, {{"a", {4, 0, 0}}, {"b", {2, 0, 0}}});
    loc().replace_pagination(book_style, 100, {{"a", {9, 0, 0}}, {"c", {6, 0, 0}}});
    // The only complete tables are gone: no count for the book.
    EXPECT_EQ(loc().get_page_count(book_style, 100), -1);
    loc().remove_item("a");

    // A new locator on the same pgn.bin sees the same counts (a table left
    // without items has no rows).
    const auto counts = [](const locator& l) {
        std::vector<std::tuple<int, int, std::string, int>> out;
        for (const auto& t : l.tables)
            for (const auto& [id, info] : t.items)
                out.emplace_back(t.style, t.volume, id, info.pagenum);
        return out;
    };
    locator again(doc);
    EXPECT_EQ(counts(again), counts(loc()));
    EXPECT_EQ(rows().size(), 2u); // b (album 80) and c (book 100)
}

TEST_F(locator_test, a_cache_that_cannot_be_used_costs_only_the_stored_counts) {
    host.manager->store().close_pagination_db(); // as if pgn.bin could not be opened
    quarlo_test::log_capture log;
    loc().set_item_pages(album_style, 60, "b", {3, 0, 0});
    EXPECT_EQ(loc().get_item_page_count(album_style, 60, "b"), 3);
    EXPECT_TRUE(log.has_error("vqm::doc::locator::store_item_row"));
    locator unread(doc);
    EXPECT_TRUE(unread.tables.empty());
    EXPECT_TRUE(log.has_error("vqm::doc::locator::locator"));
}

// A book shown page by page and never counted: a cover and a title page
// laid out whole (one page each), a long item cut only as far as its second
// page (two pages cut and the one known to follow: a partial count of 3)
// and an item of two pages after it.
struct partial_counts : ::testing::Test {
    void SetUp() override {
        vqm::doc::package p;
        p.identifier = "urn:partial-fixture";
        p.manifest = {item("cover", "Cover"), item("title", "Title"), item("text", "Text"),
                      item("end", "End")};
        p.spine = {{"cover", true}, {"title", true}, {"text", true}, {"end", true}};
        doc.set_package(p, false);
        doc.load_history();
        ASSERT_NE(doc.locator, nullptr);
        loc().set_item_pages(book_style, 100, "cover", {1, 100, 900});
        loc().set_item_pages(book_style, 100, "title", {1, 100, 900});
        loc().set_partial_item_pages(book_style, 100, "text", {3, 300, 1800});
        loc().set_item_pages(book_style, 100, "end", {2, 200, 1800});
    }
    locator& loc() { return *doc.locator; }
    position at(const char* id, int page) {
        position p(100, 100);
        p.style = book_style;
        p.item_id = id;
        p.page = page;
        EXPECT_TRUE(loc().normalize(p));
        return p;
    }
    // The rows of pgn.bin: item id and pages.
    std::vector<std::pair<std::string, int>> rows() {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& t : host.manager->store().load_pagination(doc.docid))
            for (const auto& [id, i] : t.items)
                out.emplace_back(id, i.pagenum);
        return out;
    }

    book_test::test_host host;
    book_test::plain_book doc{&host, {}};
};

TEST_F(partial_counts, turn_pages_but_make_no_whole_count_and_no_exact_number) {
    // No total, though every linear item has a count.
    EXPECT_EQ(loc().get_page_count(book_style, 100), -1);
    bool partial = false;
    EXPECT_EQ(loc().get_item_page_count(book_style, 100, "text", nullptr, &partial), 3);
    EXPECT_TRUE(partial);

    // Numbers that rest on the partial count are estimates.
    const struct {
        const char* item;
        int page;
        int number;
        bool estimated;
    } numbers[] = {{"title", 0, 2, false}, {"text", 1, 4, true}, {"end", 0, 6, true}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(std::string(n.item) + " " + std::to_string(n.page));
        bool estimated = !n.estimated;
        EXPECT_EQ(loc().get_page_number(at(n.item, n.page), &estimated), n.number);
        EXPECT_EQ(estimated, n.estimated);
    }

    // The page known to follow the pages cut is turned to.
    position p = at("text", 1);
    ASSERT_TRUE(loc().next_page(p));
    EXPECT_EQ(p.item_id, "text");
    EXPECT_EQ(p.page, 2);
    // Back from the next item: the item's last page, whatever its length.
    p = at("end", 0);
    ASSERT_TRUE(loc().prev_page(p));
    EXPECT_EQ(p.item_id, "text");
    EXPECT_EQ(p.page, position::last_page_marker);
    ASSERT_TRUE(loc().prev_page(p)); // no partial count's last page: one back
    EXPECT_EQ(p.page, position::last_page_marker - 1);

    // A book page is found within the pages known, never past them.
    p = at("cover", 0);
    ASSERT_TRUE(loc().set_page_number(5, p));
    EXPECT_EQ(p.item_id, "text");
    EXPECT_EQ(p.page, 2);
    EXPECT_FALSE(loc().set_page_number(6, p));
    EXPECT_EQ(p.page, 2);
}

TEST_F(partial_counts, stay_in_memory_and_give_way_to_a_whole_count) {
    // Not in pgn.bin, so a later session never reads it as a count.
    EXPECT_EQ(rows(),
              (std::vector<std::pair<std::string, int>>{{"cover", 1}, {"end", 2}, {"title", 1}}));
    EXPECT_EQ(locator(doc).get_item_page_count(book_style, 100, "text"), -1);

    // A partial count only grows, and one of no page says nothing.
    loc().set_partial_item_pages(book_style, 100, "text", {2, 0, 0});
    loc().set_partial_item_pages(book_style, 100, "title", {0, 0, 0});
    loc().set_partial_item_pages(book_style, 100, "text", {5, 0, 0});
    EXPECT_EQ(loc().get_item_page_count(book_style, 100, "text"), 5);
    // Nor does it take a whole count's place.
    loc().set_partial_item_pages(book_style, 100, "end", {7, 0, 0});
    EXPECT_EQ(loc().get_item_page_count(book_style, 100, "end"), 2);

    // A whole count that another volume's table holds stands for the book,
    // as an estimate, before the partial count.
    for (const auto& [id, pages] : {std::pair{"cover", 1}, {"title", 1}, {"text", 3}, {"end", 1}})
        loc().set_item_pages(book_style, 200, id, {pages, 0, 0});
    int used = 0;
    EXPECT_EQ(loc().get_page_count(book_style, 100, &used), 1 + 1 + 4 + 1);
    EXPECT_EQ(used, 200);

    // The whole count takes the partial one's place, smaller as it may be,
    // and is stored.
    loc().set_item_pages(book_style, 100, "text", {4, 400, 1800});
    bool partial = true;
    EXPECT_EQ(loc().get_item_page_count(book_style, 100, "text", nullptr, &partial), 4);
    EXPECT_FALSE(partial);
    EXPECT_EQ(loc().get_page_count(book_style, 100, &used), 8);
    EXPECT_EQ(used, 100);
    EXPECT_EQ(locator(doc).get_page_count(book_style, 100), 8);

    // A partial count of an item removed goes with it.
    loc().set_partial_item_pages(book_style, 300, "end", {2, 0, 0});
    loc().remove_item("end");
    for (const auto& t : loc().tables)
        EXPECT_EQ(t.partial.count("end"), 0u) << t.volume;
}

TEST(locator_spine, a_spine_without_linear_items_fails_the_move_and_logs) {
    book_test::test_host host;
    book_test::plain_book doc(&host, {});
    vqm::doc::package p;
    p.manifest = {item("x", "X")};
    p.spine = {{"x", false}};
    doc.set_package(p, false);
    locator loc(doc);
    loc.set_item_pages(book_style, 100, "gone", {3, 0, 0});
    position pos(100, 100);
    pos.item_id = "gone";
    const position before = pos;
    quarlo_test::log_capture log;
    EXPECT_FALSE(loc.next_page(pos));
    EXPECT_EQ(pos, before);
    EXPECT_TRUE(log.has_error("vqm::doc::locator::normalize: the spine doesn't have linear items"));
    EXPECT_FALSE(loc.go_first_page(pos));
    EXPECT_FALSE(loc.normalize(pos));
    EXPECT_EQ(loc.get_page_count(book_style, 100), 0);
}

} // namespace

// An EPUB 3 book can keep its navigation document as a linear spine entry
// without a manifest item; the pager skips it, so the locator counts,
// numbers and turns pages as if it were not there.
TEST(locator_spine, a_linear_entry_without_a_manifest_item_counts_for_nothing) {
    book_test::test_host host;
    book_test::plain_book doc(&host, {});
    vqm::doc::package p;
    p.manifest = {item("a", "A"), item("b", "B")};
    p.spine = {{"a", true}, {"nav", true}, {"b", true}};
    doc.set_package(p, false);
    locator loc(doc);
    loc.set_item_pages(book_style, 100, "a", {3, 300, 900});
    loc.set_item_pages(book_style, 100, "b", {2, 200, 900});
    EXPECT_EQ(loc.get_page_count(book_style, 100), 5);

    position pos(100, 100);
    pos.item_id = "a";
    pos.page = 2;
    ASSERT_TRUE(loc.normalize(pos));
    ASSERT_TRUE(loc.next_page(pos));
    EXPECT_EQ(pos.item_id, "b");
    EXPECT_EQ(pos.page, 0);
    EXPECT_EQ(pos.linear_index, 1);
    EXPECT_EQ(loc.get_page_number(pos), 4);
    ASSERT_TRUE(loc.prev_page(pos));
    EXPECT_EQ(pos.item_id, "a");
    EXPECT_EQ(pos.page, 2);

    position gone(100, 100);
    gone.item_id = "gone";
    gone.linear_index = 1;
    ASSERT_TRUE(loc.normalize(gone));
    EXPECT_EQ(gone.item_id, "b");
    position first = gone;
    ASSERT_TRUE(loc.go_first_page(first));
    EXPECT_EQ(first.item_id, "a");
}

// Paged pages: where pages break, what the pagination callback is told,
// requests that go on from an earlier run, the page cache, and what a page
// shows once it is cut.
#include "layout/web/tests/web_page_fixture.h"

#include "layout/tests/expect_screen.h"

#include "layout/web/page_cache.h"

#include "tests/fixtures/test_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace web_test;

const std::string pages_folder = "/layout/web/tests/fixtures/pages/";

web_box::content fixture_page(const std::string& name) {
    return url_page("file://" + test_paths::source_dir() + pages_folder + name);
}

// blocks.html with a background colour on `element` ("html" or "body").
web_box::content coloured_blocks(const std::string& element) {
    std::string text =
        test_fixtures::read_file(test_paths::source_dir() + pages_folder + "blocks.html");
    const std::string start = "<html>";
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
    return html_page(text.replace(0, start.size(),
                                  start + "<head><style>" + element +
                                      " { background-color: rgb(40,80,160) }</style></head>"));
}

std::string text_of(const pagination_count& c) {
    return std::to_string(c.pages) + " " + std::to_string(c.width) + " " +
           std::to_string(c.height) + (c.partial ? " partial" : "");
}

std::vector<std::pair<int, int>> tops_and_heights(const web_page& h) {
    std::vector<std::pair<int, int>> out;
    for (const auto& p : h.page_list.list)
        out.emplace_back(p.top, p.height);
    return out;
}

const char* mode_name(web_page::break_search mode) {
    return mode == web_page::break_search::layout ? "layout" : "drawing";
}

class pagination : public cached_page_stage {
protected:
    void TearDown() override {
        set_page_cache_clock({});
        cached_page_stage::TearDown();
    }

    // Shows the fixture page `name` (or the page `content`) in a width x
    // height box, then asks for `page` with the given break search.
    web_page& show_paged(const std::string& name, float width, float height, int page,
                         web_page::break_search mode = web_page::break_search::layout,
                         const std::string& anchor = {}) {
        return show_paged(fixture_page(name), width, height, page, mode, anchor);
    }
    web_page& show_paged(const web_box::content& content, float width, float height, int page,
                         web_page::break_search mode = web_page::break_search::layout,
                         const std::string& anchor = {}) {
        box = page_box(content, width, height);
        std::get<pagination_slot>(box->attributes.callbacks) = [this](const pagination_count& c) {
            reports.push_back(text_of(c));
        };
        web_page& h = show(box, std::max(300.f, width), std::max(200.f, height));
        pump();
        h.breaks = mode;
        h.pagination_reads = 0; // the box's page may be the one of the last screen
        request_page(page, anchor);
        return h;
    }
    // A new page request, as the box's owner hands over a new layout.
    void request_page(int page, const std::string& anchor = {}) {
        auto request = std::make_shared<pagination_info::pagination>();
        request->page = page;
        request->anchor = anchor;
        box->pagination = request;
        layout->update_all();
    }

    ref<web_box> box;
    std::vector<std::string> reports;
};

TEST_F(pagination, PagesOfTheFixturesInBothBreakSearches) {
    struct row {
        const char* page;
        int width, height;
        std::vector<std::pair<int, int>> pages;
        const char* report;
    };
    const std::vector<row> rows = {
        // Breaks on the gaps in the lower four fifths, else full pages.
        {"blocks.html", 200, 100, {{0, 100}, {99, 91}, {189, 100}, {288, 23}}, "4 200 314"},
        {"blocks.html", 200, 300, {{0, 190}, {189, 122}}, "2 200 312"},
        // Shorter than the view: one page of u + 1 rows.
        {"blocks.html", 200, 400, {{0, 311}}, "1 200 311"},
        // 40 rows: 40 tries, still never above the upper fifth.
        {"blocks.html",
         200,
         40,
         {{0, 16},
          {15, 40},
          {54, 40},
          {93, 27},
          {119, 40},
          {158, 32},
          {189, 40},
          {228, 40},
          {267, 40},
          {306, 5}},
         "10 200 320"},
        // 50 rows: no tries at all, every page full.
        {"blocks.html",
         200,
         50,
         {{0, 50}, {49, 50}, {98, 50}, {147, 50}, {196, 50}, {245, 50}, {294, 17}},
         "7 200 317"},
        // No blank row: pages of exactly h rows, each starting on the last
        // row of the one before.
        {"solid.html", 200, 100, {{0, 100}, {99, 100}, {198, 53}}, "3 200 253"},
        // Wider than the view: the line in the left strip is never cut; the
        // blank rows below the bar make no page.
        {"wide.html", 200, 100, {{0, 90}, {89, 100}}, "2 400 190"},
        // Too low a view: only the final report, of no pages and no count.
        {"blocks.html", 200, 3, {}, "0 0 0 partial"},
    };
    for (const auto mode : {web_page::break_search::layout, web_page::break_search::drawing})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.page) + " " + std::to_string(r.width) + "x" +
                         std::to_string(r.height) + " " + mode_name(mode));
            page_cache_clear();
            reports.clear();
            web_page& h = show_paged(r.page, r.width, r.height, 1000, mode);
            EXPECT_EQ(tops_and_heights(h), r.pages);
            EXPECT_EQ(reports, std::vector<std::string>{r.report});
            EXPECT_EQ(h.paginated, r.height > 3);
            EXPECT_EQ(h.pagination_reads > 0, r.height > 3);
        }
}

// A last page shows content from its own top: what is left below the last
// break when it shows nothing (a margin) makes no page, and the pages end
// where the document ends however far the body's box reaches past it, so
// that the view, which scrolls no further than the document's end, shows
// the last page from its top (or the row it shares with the page before),
// not the foot of the page before again.
TEST_F(pagination, TheLastPageShowsContentFromItsTop) {
    const struct {
        const char* page;
        std::vector<std::pair<int, int>> pages;
    } rows[] = {
        {"blank_tail.html", {{0, 100}}},
        {"top_margin.html", {{0, 100}, {99, 92}}},
    };
    for (const auto mode : {web_page::break_search::layout, web_page::break_search::drawing})
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.page) + " " + mode_name(mode));
            page_cache_clear();
            web_page& h = show_paged(r.page, 200, 100, 1000, mode);
            EXPECT_EQ(tops_and_heights(h), r.pages);
            const auto pages = h.page_list.list;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                request_page(static_cast<int>(i));
                pump();
                const int shown = h.to_screen(h.browser->scroll_top());
                EXPECT_LE(pages[i].top - shown, 1) << "page " << i;
                EXPECT_GE(pages[i].top - shown, 0) << "page " << i;
            }
        }
}

TEST_F(pagination, AWidthOfZeroGivesOnlyTheFinalReport) {
    web_page& h = show_paged("blocks.html", 200, 100, 1000);
    reports.clear();
    h.reset_pages();
    h.primitive.width = 0;
    h.paginate();
    EXPECT_EQ(reports, std::vector<std::string>{"0 0 0 partial"});
    EXPECT_TRUE(h.page_list.list.empty());
}

TEST_F(pagination, APageIsLaidOutAtTheBoxSizeWhateverPageWasShownBefore) {
    // The last page of anchor.html leaves the view 200 x 104, wider than
    // high; media.html is still laid out for the box, higher than wide.
    web_page& h = show_paged("anchor.html", 200, 300, 1000);
    ASSERT_EQ(h.page_list.list.back().height, 104);
    reports.clear();
    box->page = fixture_page("media.html");
    layout->update_all();
    pump();
    EXPECT_EQ(reports, std::vector<std::string>{"1 200 201"});
}

// The box made smaller and larger again, as a resized window makes its
// pages: the pages are cut again for each size, the old ones never kept.
TEST_F(pagination, ABoxOfAnotherSizeCutsItsPagesAgain) {
    const std::vector<std::pair<int, int>> tall{{0, 190}, {189, 122}};
    const std::vector<std::pair<int, int>> low{{0, 100}, {99, 91}, {189, 100}, {288, 23}};
    web_page& h = show_paged("blocks.html", 200, 300, 1000);
    ASSERT_EQ(tops_and_heights(h), tall);
    for (const auto& [height, pages, report] :
         {std::tuple{100.f, low, "4 200 314"}, std::tuple{300.f, tall, "2 200 312"}}) {
        SCOPED_TRACE(height);
        reports.clear();
        box->attributes.top_right.y = height;
        layout->update_all();
        pump();
        EXPECT_EQ(tops_and_heights(h), pages);
        EXPECT_EQ(reports, std::vector<std::string>{report});
    }
}

TEST_F(pagination, AFreshBoxCutsItsFirstPageAsALaterRunDoes) {
    // media.html is 900 rows high in a view wider than high (200 in one
    // higher than wide): the first page of a new box is laid out for the
    // box, as every later page is.
    web_page& h = show_paged("media.html", 300, 200, 1000);
    EXPECT_EQ(reports, std::vector<std::string>{"5 300 905"});
    const auto first = tops_and_heights(h);

    // The same page again after another, cut anew.
    box->page = fixture_page("blocks.html");
    layout->update_all();
    pump();
    page_cache_clear();
    reports.clear();
    box->page = fixture_page("media.html");
    layout->update_all();
    pump();
    EXPECT_EQ(reports, std::vector<std::string>{"5 300 905"});
    EXPECT_EQ(tops_and_heights(h), first);
}

TEST_F(pagination, WithoutADocumentTheRunIsLoggedAndTheRequestStays) {
    web_page& h = show_paged("blocks.html", 200, 100, 0);
    reports.clear();
    box->pagination->request = true;
    platform::html::document* document = h.browser;
    h.browser = nullptr;
    h.paginate();
    h.browser = document;
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(box->pagination->request);
    EXPECT_NE(log().find("ERROR  : pui:pui::web_primitive::paginate: get_Document()"),
              std::string::npos)
        << log();
}

TEST_F(pagination, TheRunStopsAtTheRequestedPageAndGoesOnLater) {
    web_page& h = show_paged("blocks.html", 200, 40, 1);
    // Two pages known, more to come: the early-stop form counts one more,
    // and is partial.
    EXPECT_EQ(tops_and_heights(h), (std::vector<std::pair<int, int>>{{0, 16}, {15, 40}}));
    EXPECT_EQ(reports, std::vector<std::string>{"3 200 56 partial"});
    EXPECT_FALSE(h.paginated);

    EXPECT_EQ(h.pagination_reads, 1);

    reports.clear();
    request_page(3);
    ASSERT_EQ(h.page_list.list.size(), 4u);
    EXPECT_EQ(h.page_list.list[3].top, 93);
    EXPECT_EQ(reports, std::vector<std::string>{"5 200 123 partial"});
    // The later run goes on with the rows the layout was read for once.
    EXPECT_EQ(h.pagination_reads, 1);

    // A page already cut: the pages as they are, still partial, for the
    // content goes on past them.
    reports.clear();
    request_page(2);
    EXPECT_EQ(reports, std::vector<std::string>{"5 200 123 partial"});

    // Cut to the content's end: the whole count, also for a page cut before.
    reports.clear();
    request_page(1000);
    EXPECT_EQ(reports, std::vector<std::string>{"10 200 320"});
    reports.clear();
    request_page(2);
    EXPECT_EQ(reports, std::vector<std::string>{"10 200 320"});

    // Asked to start again: the layout is read anew, and cut the same.
    auto again = std::make_shared<pagination_info::pagination>();
    again->page = 3;
    again->request = true;
    box->pagination = again;
    layout->update_all();
    EXPECT_EQ(h.pagination_reads, 2);
    EXPECT_EQ(h.page_list.list[3].top, 93);
}

TEST_F(pagination, AnAnchorOnTheThirdPageThenAPageFurtherOn) {
    web_page& h =
        show_paged("anchor.html", 200, 100, 1000, web_page::break_search::layout, "target");
    EXPECT_EQ(tops_and_heights(h),
              (std::vector<std::pair<int, int>>{{0, 100}, {99, 100}, {198, 100}}));
    EXPECT_EQ(reports, std::vector<std::string>{"2 200 0"});
    EXPECT_FALSE(h.paginated);

    reports.clear();
    request_page(5);
    EXPECT_EQ(tops_and_heights(h),
              (std::vector<std::pair<int, int>>{
                  {0, 100}, {99, 100}, {198, 100}, {297, 100}, {396, 100}, {495, 100}}));
    EXPECT_EQ(reports, std::vector<std::string>{"7 200 600 partial"});
}

TEST_F(pagination, AnchorReportsFromTheCacheAndOutsideThePagesCut) {
    // A complete list of anchor.html in the cache: 11 pages.
    web_page& h = show_paged("anchor.html", 200, 100, 1000);
    ASSERT_TRUE(h.paginated);
    ASSERT_EQ(h.page_list.list.size(), 11u);
    ASSERT_NE(page_cache_find(h.content, 200, 100, 1.0f), nullptr);

    // From the cache: the page whose rows hold the anchor, the requested
    // page when none does. Row 297 is the last of page 2 and the first of
    // page 3: page 2 shows it, as a run that cuts the pages finds.
    struct row {
        int anchor_top;
        const char* report;
    };
    for (const row& r :
         {row{250, "2 0 0"}, row{297, "2 0 0"}, row{298, "3 0 0"}, row{5000, "4 0 0"}}) {
        SCOPED_TRACE(r.anchor_top);
        // Another document under the same key: only the anchor's row moves.
        h.browser->load_html(
            "<html><body style=\"margin:0\"><div style=\"height:" + std::to_string(r.anchor_top) +
                "px\"></div><div id=\"target\">x</div></body></html>",
            h.browser->location());
        h.reset_pages();
        reports.clear();
        box->pagination->page = 4;
        box->pagination->anchor = "target";
        h.paginate();
        EXPECT_EQ(reports, std::vector<std::string>{r.report});
        EXPECT_TRUE(h.paginated);
    }
}

TEST_F(pagination, AnAnchorAboveTheShownPartIsOutsideThePagesCut) {
    web_page& h = show_paged("anchor.html", 200, 100, 0);
    reports.clear();
    box->page.from_id = "target"; // pages from row 250 on
    box->pagination->anchor = "top";
    box->pagination->page = 1000;
    layout->update_all();
    EXPECT_EQ(h.page_list.list.front().top, 250);
    EXPECT_EQ(reports, std::vector<std::string>{"1000 0 0"});
    EXPECT_TRUE(h.paginated);
    // Not complete from the start: not kept in the cache.
    EXPECT_EQ(page_cache_find(h.content, 200, 100, 1.0f), nullptr);
}

// The sections of a file, as the reading order shows them: each part of
// the page from its element's top row to the next part's, the body's margin
// counted once, at any zoom; the rows a page may end on are read once for
// every part of the same document.
TEST_F(pagination, ThePartsOfAPageMeetOnTheTopRowOfTheNextPartsElement) {
    // The heading's top is document row 8 + 51 = 59.
    box = page_box(html_page("<html><body style=\"margin: 8px\">"
                             "<p style=\"margin: 0; height: 51px\">a</p>"
                             "<h2 id=\"b\" style=\"margin: 0; font-size: 30px; line-height: "
                             "40px\">B</h2><p style=\"margin: 0; height: 300px\">c</p>"
                             "</body></html>"),
                   200, 100);
    web_page& h = show(box, 300, 200);
    pump();
    for (const int zoom : {100, 130}) {
        SCOPED_TRACE(zoom);
        const int row = 59 * zoom / 100; // 59 and 76 (76.7 rounded down)
        box->zoom = static_cast<float>(zoom) / 100.0f;
        h.pagination_reads = 0;
        request_page(1000); // the whole page
        for (const char* part : {"before", "from"}) {
            SCOPED_TRACE(part);
            box->page.from_id = part == std::string("from") ? "b" : "";
            box->page.to_id = part == std::string("from") ? "" : "b";
            layout->update_all();
            ASSERT_TRUE(h.paginated);
            ASSERT_FALSE(h.page_list.list.empty());
            if (box->page.to_id.empty()) {
                EXPECT_EQ(h.page_list.list.front().top, row);
            } else {
                const auto& last = h.page_list.list.back();
                EXPECT_EQ(last.top + last.height - 1, row);
            }
        }
        EXPECT_EQ(h.pagination_reads, 1);
    }
}

TEST_F(pagination, AnAnchorThatNamesNoElementIsReportedNotFound) {
    // No element has the id "nowhere", whatever text the page holds. The
    // pages are cut as far as the requested page needs; every report gives
    // the form of an anchor outside the pages cut, never a count that could
    // pass for the anchor's page (a page finder asks for page 10000000).
    web_page& h =
        show_paged("anchor.html", 200, 100, 10000000, web_page::break_search::layout, "nowhere");
    EXPECT_EQ(reports, std::vector<std::string>{"10000000 0 0"});
    EXPECT_EQ(h.page_list.list.size(), 11u);
    EXPECT_TRUE(h.paginated);

    // Each run starts from the pages as they are, from an empty list that
    // the cache fills, or from scratch.
    enum start { as_is, cached, anew };
    struct row {
        const char* step;
        start from;
        int page;
        std::size_t pages;
        const char* report;
    };
    for (const row& r : {
             row{"the list complete", as_is, 10000000, 11, "10000000 0 0"},
             row{"from the cache", cached, 10000000, 11, "10000000 0 0"},
             row{"stopped early", anew, 1, 2, "1 0 0"},
             row{"the page cut already", as_is, 0, 2, "0 0 0"},
         }) {
        SCOPED_TRACE(r.step);
        if (r.from != as_is)
            h.reset_pages();
        if (r.from == anew)
            page_cache_clear();
        reports.clear();
        box->pagination->page = r.page;
        h.paginate();
        EXPECT_EQ(reports, std::vector<std::string>{r.report});
        EXPECT_EQ(h.page_list.list.size(), r.pages);
    }
}

TEST_F(pagination, RequestsBackgroundsAndThePageShown) {
    for (const auto mode : {web_page::break_search::layout, web_page::break_search::drawing}) {
        SCOPED_TRACE(mode_name(mode));
        page_cache_clear();
        web_page& h = show_paged("blocks.html", 200, 100, 0, mode);
        h.browser->set_body_style("background-color", "rgb(1,2,3)");
        std::vector<std::string> during;
        std::get<pagination_slot>(box->attributes.callbacks) = [&](const pagination_count&) {
            during.push_back(h.browser->body_style("background-color"));
        };
        box->pagination->request = true;
        request_page(100);
        // The background is the blank colour while a drawing run reports,
        // and reads back as it was after any run.
        EXPECT_EQ(during, std::vector<std::string>{mode == web_page::break_search::drawing
                                                       ? "rgb(255,254,253)"
                                                       : "rgb(1,2,3)"});
        EXPECT_EQ(h.browser->body_style("background-color"), "rgb(1,2,3)");
        EXPECT_EQ(h.browser->body_style("background-image"), "");
        EXPECT_FALSE(box->pagination->request);

        // A page beyond the list shows and measures the last one.
        std::vector<extent_info> extents;
        std::get<extent_slot>(box->attributes.callbacks) = [&](const extent_info& e) {
            extents.push_back(e);
        };
        box->attributes.alpha = 0.99f; // a visible change: the page is drawn again
        layout->update_all();
        ASSERT_TRUE(h.primitive.composed);
        EXPECT_EQ(h.primitive.composed->height, 100); // the box's, below the page's 23
        ASSERT_EQ(extents.size(), 1u);
        EXPECT_EQ(extents[0].scroll_top, 288);
        EXPECT_EQ(extents[0].content_height, 23);
        EXPECT_EQ(extents[0].content_width, 200);
    }
}

TEST_F(pagination, ThePageBackgroundFillsTheBoxBelowThePageEndWithoutTheNextLines) {
    // BGRA bytes of a row, each pixel as 0xRRGGBB.
    const auto row_colours = [](const web_page& h, int y) {
        std::vector<std::uint32_t> out;
        const auto& bitmap = *h.primitive.composed->bitmap;
        const std::uint8_t* p = bitmap.row(y);
        for (int x = 0; x < bitmap.width; ++x, p += 4)
            out.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
        return out;
    };
    const std::uint32_t background = 0x2850a0, green = 0x30a030, yellow = 0xc0c030;
    struct row {
        int page;
        int top;                        // the page's first row in the document
        std::uint32_t first_row_colour; // the page's own content above its end
        int end;                        // the page's end in the picture
    };
    // Page 1 ends above the yellow block's top, which is laid out in the
    // rows below its end; page 3, the last, ends 23 rows down.
    const row rows[] = {{1, 99, green, 91}, {3, 288, yellow, 23}};
    for (const char* coloured : {"body", "html"})
        for (const auto mode : {web_page::break_search::layout, web_page::break_search::drawing})
            for (const row& r : rows) {
                SCOPED_TRACE(std::string(coloured) + " coloured, " + mode_name(mode) + " page " +
                             std::to_string(r.page));
                page_cache_clear();
                web_page& h = show_paged(coloured_blocks(coloured), 200, 100, r.page, mode);
                ASSERT_GT(h.page_list.list.size(), std::size_t(r.page));
                const auto& shown = h.page_list.list[std::size_t(r.page)];
                ASSERT_EQ(std::make_pair(shown.top, shown.height), std::make_pair(r.top, r.end));
                ASSERT_TRUE(h.primitive.composed);
                ASSERT_EQ(h.primitive.composed->height, 100);
                EXPECT_EQ(row_colours(h, 0), std::vector<std::uint32_t>(200, r.first_row_colour));
                for (int y = r.end; y < 100; ++y)
                    ASSERT_EQ(row_colours(h, y), std::vector<std::uint32_t>(200, background))
                        << "row " << y;

                // Turned to from the page next to it after a turn the same
                // way, the page shows as drawn ahead: the same picture. (A
                // run of the drawing search sets the body's colour and back,
                // which drops a picture drawn ahead.)
                if (mode != web_page::break_search::layout)
                    continue;
                const auto pixels = h.primitive.composed->bitmap->pixels;
                const int from = r.page >= 2 ? r.page - 2 : r.page + 2;
                request_page(from);
                request_page((from + r.page) / 2);
                pump();
                const int drawn = h.pages_drawn;
                request_page(r.page);
                EXPECT_EQ(h.pages_drawn, drawn);
                ASSERT_TRUE(h.primitive.composed);
                EXPECT_TRUE(h.primitive.composed->bitmap->pixels == pixels);
            }
}

// A page of a paragraph of tightly set lines takes the lines that fit: it
// does not end a few lines higher (less than a quarter of the view) on the
// one row of the paragraph where two lines happen to leave a blank row
// between them, which parts the paragraph all the same.
TEST_F(pagination, APageOfTightlySetLinesTakesTheLinesThatFit) {
    web_page& h = show_paged("tight_paragraph.html", 300, 200, 1000);
    ASSERT_TRUE(h.paginated);
    const auto pages = h.page_list.list;
    ASSERT_GE(pages.size(), 2u);
    // Lines of 15 rows from row 0: the page ends on the edge of one of the
    // view's last lines.
    const int end = pages[0].top + pages[0].height - 1;
    EXPECT_GE(end, 199 - 15);
    EXPECT_TRUE(end % 15 == 0 || end % 15 == 14) << end;
    EXPECT_EQ(pages[1].top, end);
}

// At a zoom that is not whole, the row a page shares with the next one lies
// partly in the next page's first line (at a section's end, in the next
// section's heading): the page's picture shows nothing of that row or of the
// rows below it but the page's background (and the ink of its own last
// line's letters that reaches there), and the next page shows the row at its
// head.
TEST_F(pagination, AtAZoomThatIsNotWholeNothingOfTheNextPageShowsAtAPagesFoot) {
    // The pixels of a picture row that are not the page's white.
    const auto inked = [](const platform::gdi::bitmap& b, int y) {
        int n = 0;
        const std::uint8_t* p = b.row(y);
        for (int x = 0; x < b.width; ++x, p += 4)
            n += p[0] != 255 || p[1] != 255 || p[2] != 255;
        return n;
    };
    for (const float zoom : {1.1f, 1.25f})
        for (const std::string to : {"", "next"}) {
            SCOPED_TRACE(std::to_string(zoom) + " to " + to);
            page_cache_clear();
            web_page& h = show_paged("tight_lines.html", 300, 200, 0);
            box->page.to_id = to;
            box->zoom = zoom;
            request_page(1000);
            ASSERT_TRUE(h.paginated);
            const auto pages = h.page_list.list;
            ASSERT_GE(pages.size(), 3u);
            // The last page of the file is followed by nothing.
            const std::size_t followed = to.empty() ? pages.size() - 1 : pages.size();
            for (std::size_t i = 0; i < followed; ++i) {
                SCOPED_TRACE("page " + std::to_string(i));
                request_page(static_cast<int>(i));
                ASSERT_TRUE(h.primitive.composed);
                const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
                // Row y of the picture shows the document's screen rows
                // [start + y, start + y + 1).
                const double start = h.browser->scroll_top() * h.zoom_percent() / 100.0;
                const int shared = pages[i].top + pages[i].height - 1;
                const int next_rows = static_cast<int>(std::floor(shared - start));
                ASSERT_GT(next_rows, 20);
                int own_ink = 0; // the page's own last lines
                for (int y = next_rows - 20; y < next_rows; ++y)
                    own_ink += inked(b, y);
                EXPECT_GT(own_ink, 0);
                // The page's own last line keeps the ink of its letters
                // that reaches below its end (at most 8 rows at zoom 1);
                // nothing below it shows.
                const int own_reach = static_cast<int>(std::ceil(8 * zoom));
                for (int y = next_rows + own_reach; y < b.height; ++y)
                    if (inked(b, y) != 0) {
                        ADD_FAILURE() << inked(b, y) << " inked pixels in row " << y << " of "
                                      << b.height << ", the next page's from row " << next_rows;
                        break;
                    }
            }
        }
}

// Which of neighbour_ink.html's three text colours a pixel shows (its
// letters are drawn over white, antialiased): 0, 1 or 2; -1 for none.
int ink_colour(const std::uint8_t* bgra) {
    const int b = bgra[0], g = bgra[1], r = bgra[2];
    if (r > g + 60 && r > b + 60)
        return 0;
    if (g > r + 40 && g > b + 40)
        return 1;
    if (b > r + 60 && b > g + 60)
        return 2;
    return -1;
}

// The foot of page `i` over the head of page `i + 1`, `rows` of each, a red
// line between: what a reader sees of a break.
w::headless::image break_picture(web_page& h, const std::function<void(int)>& turn, int i,
                                 int rows) {
    w::headless::image picture;
    const auto take = [&](int page, int from) {
        turn(page);
        const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
        picture.width = b.width;
        for (int y = from; y < from + rows; ++y)
            picture.bgra.insert(picture.bgra.end(), b.row(y), b.row(y) + b.width * 4);
    };
    const auto& pages = h.page_list.list;
    take(i, pages[static_cast<std::size_t>(i)].height - rows);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.bgra.insert(picture.bgra.end(), {0, 0, 0xFF, 0xFF});
    take(i + 1, 0);
    picture.height = static_cast<int>(picture.bgra.size() / 4 / picture.width);
    return picture;
}

// Letters that reach past their line into the lines above and below: a
// page shows none of the ink of the lines of the pages before and after it
// (no tops of the next page's first letters under its last line, no
// descenders of the page before above its first), and the page's own last
// line keeps the ink that reaches below the page's last row.
TEST_F(pagination, APageShowsNoInkOfTheLinesOfThePagesBesideIt) {
    constexpr int line = 14; // rows of each one-line paragraph at zoom 1
    for (const std::string page : {"neighbour_ink", "neighbour_ink_hebrew"})
        for (const float zoom : {1.0f, 1.25f}) {
            SCOPED_TRACE(page + " at zoom " + std::to_string(zoom));
            page_cache_clear();
            web_page& h = show_paged(page + ".html", 300, 200, 0);
            box->zoom = zoom;
            request_page(1000);
            ASSERT_TRUE(h.paginated);
            const auto pages = h.page_list.list;
            ASSERT_GE(pages.size(), 2u);
            const int z = h.zoom_percent();
            for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
                SCOPED_TRACE("break after page " + std::to_string(i));
                const int shared = pages[i].top + pages[i].height - 1;
                // The lines whose middle lies above the shared row are the
                // page's; the next page begins with line `next`.
                int next = 0;
                while ((next * line + line / 2) * z / 100 < shared)
                    ++next;
                const int own_colour = (next - 1) % 3, next_colour = next % 3;
                const auto count = [&](int colour, int from, int to) {
                    const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
                    int n = 0;
                    for (int y = std::max(from, 0); y < std::min(to, b.height); ++y)
                        for (int x = 0; x < b.width; ++x)
                            n += ink_colour(b.row(y) + x * 4) == colour;
                    return n;
                };
                request_page(static_cast<int>(i));
                ASSERT_TRUE(h.primitive.composed);
                const int end = pages[i].height;
                // The foot: the page's last lines, and below them nothing of the
                // next page's first line.
                EXPECT_GT(count(own_colour, end - line, end), 0);
                // (The letters of the line two above reach 8 rows, at zoom 1, into
                // the rows taken.)
                EXPECT_EQ(count(next_colour, end - (2 * line - 8) * z / 100, INT32_MAX), 0);
                request_page(static_cast<int>(i + 1));
                ASSERT_TRUE(h.primitive.composed);
                // The head: the next page's first line, and above it nothing of
                // the page before.
                EXPECT_GT(count(next_colour, 0, line * z / 100), 0);
                EXPECT_EQ(count(own_colour, 0, (2 * line - 8) * z / 100), 0);
            }
            if (zoom != 1.0f)
                continue;
            const auto turn = [this](int page) { request_page(page); };
            screen_test::expect_screen(break_picture(h, turn, 0, 40),
                                       fs::path(test_paths::source_dir()) /
                                           "layout/web/tests/fixtures/breaks",
                                       page + "_break.png", screen_test::match::text);
        }
}

// The pixels of heading_bar.html's bar in a picture.
int bar_pixels(const platform::gdi::bitmap& b) {
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* p = b.row(y) + x * 4;
            n += p[2] == 200 && p[1] == 0 && p[0] == 0;
        }
    return n;
}

// A heading with a bar at its left (a side border) and a background under
// every line: the page ends above the heading's box, not across its first
// rows, so that no dash of the bar stands at the page's foot and no strip
// of it is cut off the heading.
TEST_F(pagination, APageEndsAboveTheBoxOfTheNextHeadingNotAcrossItsBar) {
    page_cache_clear();
    web_page& h = show_paged("heading_bar.html", 300, 200, 1000);
    ASSERT_TRUE(h.paginated);
    const auto pages = h.page_list.list;
    ASSERT_GE(pages.size(), 2u);
    const int bar_top = h.element_row_("bar");
    // The heading's box begins on the row after the first page's end.
    EXPECT_EQ(pages[0].top + pages[0].height - 1, bar_top - 1);
    request_page(0);
    ASSERT_TRUE(h.primitive.composed);
    EXPECT_EQ(bar_pixels(*h.primitive.composed->bitmap), 0);
    request_page(1);
    ASSERT_TRUE(h.primitive.composed);
    // The bar whole: 6 columns down the heading's 36 rows.
    EXPECT_EQ(bar_pixels(*h.primitive.composed->bitmap), 6 * 36);
    const auto turn = [this](int page) { request_page(page); };
    screen_test::expect_screen(break_picture(h, turn, 0, 40),
                               fs::path(test_paths::source_dir()) /
                                   "layout/web/tests/fixtures/breaks",
                               "heading_bar_break.png", screen_test::match::text);
}

// A heading (by its tag or by its role), a table's caption, a contents
// entry's title above its entries or a block that asks for no break after
// it does not end a page when what it introduces follows it: it goes to the
// next page with it. A paragraph that asks for nothing does end it.
TEST_F(pagination, AHeadingOrCaptionGoesToThePageOfWhatItIntroduces) {
    // Nine lines of 20 rows, the leading line (id "lead"), then what it
    // introduces (id "after"), in a view of 205 rows: the page would end on
    // the first row of the line after the leading one.
    std::string lines;
    for (int i = 0; i < 9; ++i)
        lines += "<p>One line of text, number " + std::to_string(i) + ".</p>\n";
    const std::string style = "<html><head><style>body { margin: 0; font-family: serif; } "
                              "p, li, h3, caption, td { margin: 0; padding: 0; font-size: 16px; "
                              "line-height: 20px; } ul { margin: 0; padding: 0; "
                              "list-style: none; } table { border-spacing: 0; } dl, dt, dd { "
                              "margin: 0; padding: 0; font-size: 16px; line-height: 20px; }"
                              "</style></head>"
                              "<body>";
    const std::string after = "<p id=\"after\">What follows.</p><p>More.</p><p>More.</p>"
                              "<p>More.</p><p>More.</p><p>More.</p><p>More.</p><p>More.</p>"
                              "<p>More.</p><p>More.</p><p>More.</p>";
    const std::string list = "<ul><li id=\"after\">A. Terms</li><li>B. Sources</li>"
                             "<li>C. Index</li><li>D. Notes</li></ul><p>More.</p>";
    const struct {
        const char* name;
        std::string text;
        bool kept = true;
    } cases[] = {
        {"heading", lines + "<h3 id=\"lead\">Appendices</h3>" + after},
        {"two-line heading", lines.substr(0, lines.rfind("<p>")) +
                                 "<h3 id=\"lead\">Appendices<br>and notes</h3>" + after},
        {"contents entry", "<ul>" + lines +
                               "<li id=\"lead\">Appendices<ul><li id=\"after\">A. Terms</li>" +
                               "<li>B. Sources</li><li>C. Index</li></ul></li></ul><p>More.</p>"},
        {"caption", lines + "<table><caption id=\"lead\">Appendices</caption>"
                            "<tr><td id=\"after\">A. Terms</td></tr><tr><td>B.</td></tr>"
                            "<tr><td>C.</td></tr></table><p>More.</p>"},
        // A contents page's caption above the list it introduces.
        {"heading role",
         lines + "<p id=\"lead\" class=\"caption\" role=\"heading\">Appendices</p>" + list},
        {"heading among roles", lines +
                                    "<div role=\"note heading\"><p id=\"lead\">Appendices</p>"
                                    "</div>" +
                                    list},
        {"break-after: avoid",
         lines + "<p id=\"lead\" style=\"break-after: avoid\">Appendices</p>" + after},
        {"page-break-after: avoid on the block it ends",
         lines.substr(0, lines.rfind("<p>")) +
             "<div style=\"page-break-after: avoid\"><p>Appendices</p><p id=\"lead\">and "
             "notes</p></div>" +
             after},
        {"term", lines + "<dl><dt id=\"lead\">Appendices</dt><dd id=\"after\">A. Terms</dd>"
                         "<dd>B. Sources</dd><dd>C. Index</dd></dl><p>More.</p>"},
        {"paragraph", lines + "<p id=\"lead\" class=\"caption\">Appendices</p>" + list, false},
        // A contents list of terms alone: no term introduces the next one.
        {"term before a term",
         lines + "<dl><dt id=\"lead\">Appendices</dt><dt id=\"after\">A. "
                 "Terms</dt><dt>B. Sources</dt><dt>C. Index</dt></dl>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_cache_clear();
        web_page& h = show_paged(html_page(style + c.text + "</body></html>"), 300, 205, 1000);
        ASSERT_TRUE(h.paginated);
        const auto& pages = h.page_list.list;
        ASSERT_GE(pages.size(), 2u);
        const int lead = h.element_row_("lead"), follows = h.element_row_("after");
        ASSERT_GT(lead, 100);
        ASSERT_GT(follows, lead);
        if (!c.kept) {
            // The page ends after the line, on the first row of what follows.
            EXPECT_GE(pages[0].top + pages[0].height - 1, follows);
            continue;
        }
        // The first page ends at the leading line's first row or above it.
        EXPECT_LE(pages[0].top + pages[0].height - 1, lead);
        EXPECT_GE(pages[1].top + pages[1].height - 1, follows);
    }
}

// A block taller than what is left of the page starts right after the text
// before it and goes on on the next page, cut between two of its lines: a
// background behind its lines, or glyphs that reach into the lines next to
// them (a tree drawn with box characters), no longer end the page above it.
TEST_F(pagination, ABlockTallerThanWhatIsLeftStartsWhereItComes) {
    const std::string style = "<html><head><style>body { margin: 0; font-family: serif; } "
                              "p { margin: 0; font-size: 16px; line-height: 20px; } "
                              "pre { margin: 0; font-size: 16px; line-height: 20px; }"
                              "</style></head><body>"
                              "<p>One line of text.</p><p>Another line.</p><p>A third.</p>";
    std::string text, paragraphs, tree;
    for (int i = 0; i < 15; ++i) {
        tree += "\u2502   \u251c\u2500\u2500 file" + std::to_string(i) + "\n";
        text += "line " + std::to_string(i) + "\n";
        paragraphs += "<p>Paragraph " + std::to_string(i) + ".</p>";
    }
    const struct {
        const char* name;
        std::string block;
    } cases[] = {
        {"pre on a background",
         "<pre id=\"block\" style=\"background: #e0e0e0; padding: 4px\">" + text + "</pre>"},
        {"paragraphs on a background",
         "<div id=\"block\" style=\"background: #e0e0e0\">" + paragraphs + "</div>"},
        // Box characters reach from a line's top to the next line's first
        // row: no row between two lines of the tree is free of ink.
        {"glyphs that reach into the next line",
         "<pre id=\"block\" style=\"font-family: 'liberation mono', monospace; font-size: "
         "14.4px; line-height: 17px\">" +
             tree + "</pre>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_cache_clear();
        web_page& h =
            show_paged(html_page(style + c.block + "<p>After.</p></body></html>"), 300, 205, 1000);
        ASSERT_TRUE(h.paginated);
        const auto& pages = h.page_list.list;
        ASSERT_GE(pages.size(), 2u);
        const int block = h.element_row_("block");
        ASSERT_GT(block, 50);
        ASSERT_LT(block, 100);
        // The first page holds the block's first lines, down to its foot
        // less a line.
        EXPECT_GE(pages[0].height, 205 - 20);
    }
    // Where less than a quarter of the page is left above the block, the
    // page ends above it and the block begins the next page.
    page_cache_clear();
    std::string lead;
    for (int i = 0; i < 5; ++i)
        lead += "<p>More text.</p>";
    web_page& h = show_paged(
        html_page(style + lead + cases[0].block + "<p>After.</p></body></html>"), 300, 205, 1000);
    ASSERT_TRUE(h.paginated);
    const int block = h.element_row_("block");
    ASSERT_GT(block, 205 - 205 / 4);
    EXPECT_LE(h.page_list.list[0].top + h.page_list.list[0].height - 1, block);
}

// The last page of a section ends on the row where the next section
// begins, the next page's first row: the heading there, with a bar at its
// left, shows nothing of its bar at the foot of the section's page (no dash
// under its last line), and its whole bar on the next section's first page.
TEST_F(pagination, APageShowsNothingOfTheBoxesOfThePageAfterIt) {
    web_box::content before = fixture_page("heading_bar.html");
    before.to_id = "bar";
    web_page& h = show_paged(before, 300, 200, 1000);
    ASSERT_TRUE(h.paginated);
    const auto pages = h.page_list.list;
    ASSERT_EQ(pages.size(), 1u);
    const int bar_top = h.element_row_("bar");
    // The section's page ends on the heading's first row.
    ASSERT_EQ(pages[0].top + pages[0].height - 1, bar_top);
    request_page(0);
    ASSERT_TRUE(h.primitive.composed);
    EXPECT_EQ(bar_pixels(*h.primitive.composed->bitmap), 0);
    // Nothing else of the page is lost: its last line is there.
    const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
    int ink = 0;
    for (int y = bar_top - 20; y < bar_top; ++y)
        for (int x = 0; x < b.width; ++x)
            ink += b.row(y)[x * 4 + 1] < 100;
    EXPECT_GT(ink, 0);

    page_cache_clear();
    web_box::content after = fixture_page("heading_bar.html");
    after.from_id = "bar";
    web_page& next = show_paged(after, 300, 200, 0);
    ASSERT_FALSE(next.page_list.list.empty());
    ASSERT_TRUE(next.primitive.composed);
    EXPECT_EQ(bar_pixels(*next.primitive.composed->bitmap), 6 * 36);
}

// The pixels of page_marker.html's marker border in a picture.
int marker_pixels(const platform::gdi::bitmap& b) {
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* p = b.row(y) + x * 4;
            n += p[2] == 0 && p[1] == 0 && p[0] == 200;
        }
    return n;
}

// A section that begins with a page number in a box (an inline box whose
// padding and border rise above its line, above the section's first row):
// the page before the section, which ends where the section begins, shows
// nothing of the box (no bracket of its border under its last line), and
// the section's first page shows the whole box, its top border too.
TEST_F(pagination, APageShowsNothingOfTheInlineBoxesOfThePageAfterIt) {
    web_box::content before = fixture_page("page_marker.html");
    before.to_id = "next";
    web_page& h = show_paged(before, 300, 400, 1000);
    ASSERT_TRUE(h.paginated);
    ASSERT_EQ(h.page_list.list.size(), 1u);
    const platform::html::element marker = h.browser->get_element_by_id("marker");
    ASSERT_TRUE(marker);
    const int width = marker.offset_width(), height = marker.offset_height();
    const int marker_top = marker.offset_top();
    // The marker's box rises above its line's top, the section's border box.
    const int line_top = h.browser->get_element_by_id("next").offset_top();
    ASSERT_LT(marker_top, line_top);
    // The page ends on the marker box's first row.
    const web_page::page& page = h.page_list.list.front();
    EXPECT_EQ(page.top + page.height - 1, marker_top);
    request_page(0);
    ASSERT_TRUE(h.primitive.composed);
    EXPECT_EQ(marker_pixels(*h.primitive.composed->bitmap), 0);
    // Nothing else of the page is lost: its last line is there.
    const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
    int ink = 0;
    for (int y = marker_top - 20; y < marker_top; ++y)
        for (int x = 0; x < b.width; ++x)
            ink += b.row(y)[x * 4 + 1] < 100;
    EXPECT_GT(ink, 0);

    page_cache_clear();
    web_box::content after = fixture_page("page_marker.html");
    after.from_id = "next";
    web_page& next = show_paged(after, 300, 200, 0);
    ASSERT_FALSE(next.page_list.list.empty());
    EXPECT_EQ(next.page_list.list.front().top, marker_top);
    ASSERT_TRUE(next.primitive.composed);
    // The box's border whole, its top row first in the page.
    const platform::gdi::bitmap& shown = *next.primitive.composed->bitmap;
    EXPECT_EQ(marker_pixels(shown), 2 * width + 2 * (height - 2));
    int top_row = 0;
    for (int x = 0; x < shown.width; ++x) {
        const std::uint8_t* p = shown.row(0) + x * 4;
        top_row += p[2] == 0 && p[1] == 0 && p[0] == 200;
    }
    EXPECT_EQ(top_row, width);
}

// A box's bottom padding (its background) that reaches past the page holding
// its last line makes no page of its own.
TEST_F(pagination, TheBottomPaddingOfABoxAloneMakesNoPage) {
    page_cache_clear();
    web_page& padded = show_paged("box_padding.html", 300, 200, 1000);
    ASSERT_TRUE(padded.paginated);
    EXPECT_EQ(tops_and_heights(padded), (std::vector<std::pair<int, int>>{{0, 200}}));
    // A box that begins below the last break is content of its own: its
    // page stays.
    page_cache_clear();
    web_page& h = show_paged(
        html_page("<html><body style=\"margin: 0\"><p style=\"margin: 0; line-height: 20px\">"
                  "A line.</p><div style=\"margin-top: 300px; height: 40px; background: "
                  "rgb(40,80,160)\"></div></body></html>"),
        300, 200, 1000);
    ASSERT_TRUE(h.paginated);
    EXPECT_EQ(h.page_list.list.size(), 2u);
}

TEST_F(pagination, SwitchingPaginationClearsTheSelectionAndTheListAnotherPageKeepsThem) {
    web_page& h = show_paged("blocks.html", 200, 100, 1000);
    ASSERT_EQ(h.page_list.list.size(), 4u);
    const auto select_all = [&] {
        ASSERT_TRUE(h.browser->body_range().select());
        h.selecting = 1;
    };
    // The blocks have no text: a page with some is shown in the same box.
    h.browser->load_html("<html><body><p>some text</p></body></html>", h.browser->location());

    select_all();
    request_page(2); // another page: the list stays
    EXPECT_EQ(h.page_list.list.size(), 4u);
    EXPECT_EQ(h.selecting, 0);
    EXPECT_EQ(h.browser->selection_type(), "None");

    select_all();
    box->pagination.reset(); // off
    layout->update_all();
    EXPECT_TRUE(h.page_list.list.empty());
    EXPECT_FALSE(h.paginated);
    EXPECT_EQ(h.browser->selection_type(), "None");
    EXPECT_EQ(h.selecting, 0);

    select_all();
    request_page(0); // on again
    EXPECT_EQ(h.browser->selection_type(), "None");
}

TEST_F(pagination, TheSamePageAgainComesFromTheCacheWithoutDrawing) {
    for (const auto mode : {web_page::break_search::layout, web_page::break_search::drawing}) {
        SCOPED_TRACE(mode_name(mode));
        page_cache_clear();
        web_page& h = show_paged("blocks.html", 200, 100, 1000, mode);
        ASSERT_TRUE(h.paginated);
        EXPECT_EQ(page_cache_size(), 1u);
        const auto pages = tops_and_heights(h);

        // Another page in the box, then the first again.
        box->page = fixture_page("solid.html");
        layout->update_all();
        pump();
        reports.clear();
        h.pagination_reads = 0;
        box->page = fixture_page("blocks.html");
        layout->update_all();
        pump();
        EXPECT_EQ(h.pagination_reads, 0);
        EXPECT_EQ(tops_and_heights(h), pages);
        EXPECT_TRUE(h.paginated);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), "4 200 314");

        // The request flag drops the entry: the pages are cut again.
        h.pagination_reads = 0;
        box->pagination->request = true;
        layout->update_all();
        EXPECT_GT(h.pagination_reads, 0);
        EXPECT_EQ(tops_and_heights(h), pages);
    }
}

TEST_F(pagination, ThePageExpectedNextIsDrawnAheadAndTheSamePictureIsNotDrawnAgain) {
    web_page& h = show_paged("blocks.html", 200, 60, 1000);
    const int last = static_cast<int>(h.page_list.list.size()) - 1;
    ASSERT_GE(last, 4);
    const auto pixels = [&h] {
        return h.primitive.composed ? h.primitive.composed->bitmap->pixels
                                    : std::vector<std::uint8_t>();
    };

    // Page 0 shown; once the UI thread is free the page after it is drawn.
    request_page(0);
    EXPECT_EQ(h.pages_drawn_ahead, 0);
    pump();
    EXPECT_EQ(h.pages_drawn_ahead, 1);
    // The turn to it takes that picture, which is the one a drawing makes.
    int drawn = h.pages_drawn;
    request_page(1);
    EXPECT_EQ(h.pages_drawn, drawn);
    const auto ahead = pixels();
    ASSERT_FALSE(ahead.empty());
    h.needs_redraw = true; // as a change made by the mouse asks
    layout->update_all();
    EXPECT_EQ(h.pages_drawn, drawn + 1);
    EXPECT_EQ(pixels(), ahead);

    // The step of the last turn is the next one's (the pages of a spread).
    request_page(0);
    request_page(2);
    pump();
    EXPECT_EQ(h.pages_drawn_ahead, 2); // page 4
    drawn = h.pages_drawn;
    request_page(4);
    EXPECT_EQ(h.pages_drawn, drawn);
    // Back by two: page 0 is drawn ahead; a change of the document drops it.
    request_page(2);
    pump();
    EXPECT_EQ(h.pages_drawn_ahead, 3);
    h.browser->set_body_style("background-color", "rgb(1,2,3)");
    drawn = h.pages_drawn;
    request_page(0);
    EXPECT_EQ(h.pages_drawn, drawn + 1);

    // A page beyond the list shows the last one: once shown, that picture
    // shows again without a drawing.
    request_page(last);
    const auto* shown = h.primitive.composed.get();
    drawn = h.pages_drawn;
    request_page(last + 5);
    EXPECT_EQ(h.pages_drawn, drawn);
    EXPECT_EQ(h.primitive.composed.get(), shown);
}

// ---- the page cache -----------------------------------------------------------

class page_cache : public ::testing::Test {
protected:
    void SetUp() override {
        page_cache_clear();
        set_page_cache_clock([this] { return now; });
    }
    void TearDown() override {
        page_cache_clear();
        set_page_cache_clock({});
    }
    static web_box::content page(int n) {
        return url_page("file:///book/chapter" + std::to_string(n) + ".html");
    }
    static web_page::pages list_of(int top) {
        web_page::pages p;
        p.list.push_back(web_page::page{top, 100, 50, ""});
        return p;
    }

    std::time_t now = 1000;
};

TEST_F(page_cache, KeysMatchBySourceShownPartSizeAndZoom) {
    page_cache_store(list_of(7), page(1), 600, 800, 1.0f);
    // The same source written with other slashes, and a zoom within the
    // float epsilon: the same entry.
    web_box::content other_slashes = url_page("file:\\\\\\book\\chapter1.html");
    struct row {
        web_box::content content;
        int width, height;
        float zoom;
        bool found;
    };
    web_box::content part = page(1);
    part.from_id = "c2";
    for (const row& r :
         {row{page(1), 600, 800, 1.0f, true}, row{other_slashes, 600, 800, 1.0f, true},
          row{page(1), 600, 800, 1.0000001f, true}, row{page(1), 600, 800, 1.5f, false},
          row{page(1), 601, 800, 1.0f, false}, row{page(1), 600, 799, 1.0f, false},
          row{part, 600, 800, 1.0f, false}, row{page(2), 600, 800, 1.0f, false}}) {
        SCOPED_TRACE(r.content.source + " " + r.content.from_id + " " + std::to_string(r.width) +
                     "x" + std::to_string(r.height) + " " + std::to_string(r.zoom));
        page_cache_entry* e = page_cache_find(r.content, r.width, r.height, r.zoom);
        ASSERT_EQ(e != nullptr, r.found);
        if (e) {
            EXPECT_EQ(e->pages.list.at(0).top, 7);
        }
    }
    // Storing again under the same key replaces the entry.
    page_cache_store(list_of(9), page(1), 600, 800, 1.0000001f);
    EXPECT_EQ(page_cache_size(), 1u);
    EXPECT_EQ(page_cache_find(page(1), 600, 800, 1.0f)->pages.list.at(0).top, 9);
}

TEST_F(page_cache, The65thListEvictsTheOldestUnlessAllAreOfThisSecond) {
    for (int i = 0; i < 64; ++i) {
        now = 1000 + (i == 10 ? -5 : 0); // entry 10 is the oldest
        page_cache_store(list_of(i), page(i), 600, 800, 1.0f);
    }
    ASSERT_EQ(page_cache_size(), 64u);

    // All but one stamped this second: the older one gives way.
    now = 1000;
    page_cache_store(list_of(64), page(64), 600, 800, 1.0f);
    EXPECT_EQ(page_cache_size(), 64u);
    EXPECT_EQ(page_cache_find(page(10), 600, 800, 1.0f), nullptr);
    EXPECT_NE(page_cache_find(page(64), 600, 800, 1.0f), nullptr);

    // Every entry of this second: the new list is not kept.
    page_cache_store(list_of(65), page(65), 600, 800, 1.0f);
    EXPECT_EQ(page_cache_size(), 64u);
    EXPECT_EQ(page_cache_find(page(65), 600, 800, 1.0f), nullptr);

    // A second later the first stored (of the earliest stamps) goes.
    now = 1001;
    page_cache_store(list_of(65), page(65), 600, 800, 1.0f);
    EXPECT_NE(page_cache_find(page(65), 600, 800, 1.0f), nullptr);
    EXPECT_EQ(page_cache_find(page(0), 600, 800, 1.0f), nullptr);
    EXPECT_NE(page_cache_find(page(1), 600, 800, 1.0f), nullptr);

    page_cache_clear();
    EXPECT_EQ(page_cache_size(), 0u);
}

} // namespace

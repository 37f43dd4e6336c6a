// Pages of a book whose block of a fixed height holds more than that height
// once its lines wrap (a listing of markup in a box 200 pixels high): the
// block grows to hold its lines, the text after it stands below them, and
// the pages are cut between lines, none across one (by the break search
// that reads the layout; the one that reads the drawing takes blank rows of
// pixels, which a line's leading also has).
#include "layout/web/tests/web_page_fixture.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace web_test;

std::string fixed_box_page() {
    std::string listing;
    for (int i = 0; i < 14; ++i)
        listing += "&lt;video controls=\"controls\" width=\"360\" height=\"200\" "
                   "src=\"video/sample.mp4\"&gt;\n";
    std::string after;
    for (int i = 0; i < 6; ++i)
        after += "<p>So we wanted to create a simple way for the pages that follow to stand "
                 "below the listing, each of their lines whole on one page.</p>";
    return "<html><head><style>body { margin: 8px; font: 16px/20px 'DejaVu Sans'; } "
           "#video1 { display: block; width: 360px; height: 200px; } "
           "pre { margin: 0; color: rgb(200,0,0); }</style></head><body>"
           "<p>The video below plays where the reader can.</p>"
           "<div id=\"video1\"><pre><code>" +
           listing + "</code></pre></div>" + after + "</body></html>";
}

class grown_block_pages : public cached_page_stage {};

TEST_F(grown_block_pages, TextAfterAGrownBlockStandsBelowItAndNoBreakCutsALine) {
    auto box = page_box(html_page(fixed_box_page()), 400, 300);
    web_page& h = show(box, 400, 300);
    pump();
    ASSERT_EQ(h.breaks, web_page::break_search::layout);
    auto request = std::make_shared<pagination_info::pagination>();
    request->page = INT_MAX; // every page
    box->pagination = request;
    layout->update_all();
    pump();
    ASSERT_TRUE(h.paginated);

    std::vector<platform::html::rect> lines;
    for (const platform::html::kept_box& k : h.browser->break_boxes())
        if (k.kind == platform::html::box_kind::line)
            lines.push_back(k.box);
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.top < b.top; });
    ASSERT_GT(lines.size(), 40u);
    // Each line below the one before: none is drawn over another.
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].top, lines[i - 1].bottom) << "line " << i;

    const auto& pages = h.page_list.list;
    ASSERT_GT(pages.size(), 2u);
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        const int row = pages[i].top + pages[i].height - 1;
        for (const auto& line : lines)
            EXPECT_FALSE(line.top < row && row < line.bottom - 1)
                << "page " << i << " ends on row " << row << " across " << line.top << "-"
                << line.bottom - 1;
    }
    EXPECT_GE(pages.back().top + pages.back().height, lines.back().bottom);
}

} // namespace

// Page breaks of real books: every content document of the test books is
// cut into 600 x 800 pages from where its layout paints, and the row where
// each page ends (the first row of the next one) is drawn: it must show
// nothing but the body's background, unless the page has the view's full
// height because no such row was found.
#include "layout/web/page_cache.h"
#include "layout/web/tests/web_page_fixture.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace web_test;

constexpr int view_width = 600;
constexpr int view_height = 800;

std::vector<fs::path> content_documents(const fs::path& book) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(book)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".xhtml" || ext == ".html" || ext == ".htm"))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Whether document row `row` draws in the blank colour across the view.
bool blank_row(platform::html::document& d, int row) {
    d.set_viewport(view_width, 1);
    d.scroll_to(0, row);
    if (d.scroll_top() != row)
        return false;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(view_width) * 4);
    d.draw(platform::html::bitmap_view{view_width, 1, view_width * 4, pixels.data()});
    for (int x = 0; x < view_width; ++x) {
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(x) * 4];
        if (p[0] != 0xFD || p[1] != 0xFE || p[2] != 0xFF)
            return false;
    }
    return true;
}

class page_breaks : public cached_page_stage {};

TEST_F(page_breaks, NoBreakOfTheTestBooksCutsALine) {
    auto box = page_box(html_page("<p>start</p>"), view_width, view_height);
    auto request = std::make_shared<pagination_info::pagination>();
    request->page = INT_MAX; // every page
    box->pagination = request;
    web_page& h = show(box, view_width, view_height);
    int documents = 0, cuts = 0;
    for (const char* book : {"moby-dick.epub", "wasteland.epub", "childrens-literature.epub",
                             "trees.epub", "hefty-water.epub"}) {
        for (const fs::path& file : content_documents(unpacked_book(book))) {
            SCOPED_TRACE(file.string());
            box->page = url_page("file://" + file.string());
            layout->update_all();
            pump();
            ASSERT_EQ(h.content.source, box->page.source);
            ASSERT_TRUE(h.paginated);
            ++documents;
            h.browser->set_body_style("background-image", "none");
            h.browser->set_body_style("background-color", "rgb(255,254,253)");
            const auto& pages = h.page_list.list;
            for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
                if (pages[i].height == view_height)
                    continue; // no blank row within reach: a full page
                ++cuts;
                const int row = pages[i].top + pages[i].height - 1;
                EXPECT_TRUE(blank_row(*h.browser, row)) << "page " << i << ", row " << row;
            }
        }
    }
    EXPECT_GT(documents, 150);
    EXPECT_GT(cuts, 500);
}

} // namespace

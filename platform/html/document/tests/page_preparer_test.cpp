// Pages prepared ahead on worker threads: a document that takes one shows,
// measures and draws exactly what it would have made itself.
#include "platform/html/document/html_document.h"
#include "platform/html/document/page_preparer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace platform::html;

// Justified text in several fonts, a list and a picture-less float: the
// fonts move with the document between threads.
std::string page_text(int n) {
    std::string html = "<html><head><style>p{text-align:justify} .b{font-weight:bold}"
                       " em{font-style:italic} li{margin-left:20px}</style></head><body>";
    for (int i = 0; i < n; ++i)
        html += "<p id=\"p" + std::to_string(i) + "\">Paragraph " + std::to_string(i) +
                " of a page <span class=\"b\">with bold words</span> and <em>italic "
                "ones</em>, long enough to be broken into several justified lines by the "
                "layout of a narrow viewport.</p><ul><li>an item</li><li>another</li></ul>";
    return html + "</body></html>";
}

struct shown {
    int width = 0, height = 0;
    std::vector<rect> painted;
    int row_of_last = 0;
    std::vector<std::uint8_t> pixels;
};

shown show(int n, bool prepared_ahead) {
    const std::string css = "body{margin:8px}";
    const std::string html = page_text(n);
    const std::string base = "file:///nowhere/page.xhtml";
    document d;
    d.set_host_css(css);
    d.set_viewport(300, 400);
    d.set_zoom(100);
    if (prepared_ahead) {
        prepare_ahead(page_inputs{html, base, css, 300, 400, 100});
        finish_preparing();
    }
    d.load_html(html, base);
    shown s;
    s.width = d.body_scroll_width();
    s.height = d.body_scroll_height();
    s.painted = d.painted_boxes();
    s.row_of_last = d.get_element_by_id("p" + std::to_string(n - 1)).offset_top();
    d.scroll_to(0, s.height / 2);
    s.pixels.assign(300 * 400 * 4, 0);
    d.draw(bitmap_view{300, 400, 300 * 4, s.pixels.data()});
    return s;
}

TEST(page_preparer, APreparedPageShowsAsAPageMadeInPlace) {
    const int before = pages_taken_ahead();
    set_preparing_threads(2);
    for (int n : {3, 12}) {
        SCOPED_TRACE(n);
        const shown made = show(n, false);
        const shown taken = show(n, true);
        EXPECT_EQ(taken.width, made.width);
        EXPECT_EQ(taken.height, made.height);
        EXPECT_TRUE(taken.painted == made.painted);
        EXPECT_EQ(taken.row_of_last, made.row_of_last);
        EXPECT_TRUE(taken.pixels == made.pixels);
        EXPECT_GT(made.height, 400);
    }
    EXPECT_EQ(pages_taken_ahead(), before + 2);

    // A page prepared for another viewport is not taken.
    const std::string html = page_text(2);
    prepare_ahead(page_inputs{html, "", "", 301, 400, 100});
    finish_preparing();
    document d;
    d.set_viewport(300, 400);
    d.load_html(html, "");
    EXPECT_EQ(pages_taken_ahead(), before + 2);
    drop_prepared_pages();
    set_preparing_threads(0);
}

} // namespace

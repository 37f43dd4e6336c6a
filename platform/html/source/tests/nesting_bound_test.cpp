/*
 * Runs pages through bound_nesting and checks both what it returns: the rewritten page and the
 * number of elements it flattened. The first test calls it directly with small bounds, where each
 * result can be followed by hand. The second goes through document.load_html with a very deep page
 * and looks at the laid-out elements and the warning that reached the sink.
 */
#include "platform/html/source/nesting_bound.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/document/html_document.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace platform::html;

namespace {

std::string repeat_(const std::string& text, std::size_t count) {
    std::string s;
    // With the full length reserved first, the 50,000 appends of the deep page don't reallocate.
    s.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        s += text;
    return s;
}

} // namespace

TEST(nesting_bound, elements_past_the_bound_are_flattened_and_the_rest_kept) {
    struct row {
        const char* name;
        std::string page;
        std::string expected;
        std::size_t flattened;
    };
    // Expected results are for a bound of 2. In the second row div is at depth 1 and p at 2, so b
    // would be at 3: its two tags go, x stays, and the count is 1. The sibling i is back at depth
    // 1 and is kept.
    const std::vector<row> rows = {
        {"within the bound", "<div><p>a<br>b</p><!-- <x> --></div>",
         "<div><p>a<br>b</p><!-- <x> --></div>", 0},
        {"deeper, text kept", "<div><p><b>x</b>y</p></div><i>z</i>", "<div><p>xy</p></div><i>z</i>",
         1},
        {"raw text past the bound goes whole", "<div><p><style>p{}</style>x</p></div>",
         "<div><p>x</p></div>", 1},
        {"<div/> opens in HTML", "<div/><div/><div/>x", "<div/><div/>x", 1},
        {"'/>' closes inside svg", "<svg><g/><g/><g/></svg>", "<svg><g/><g/><g/></svg>", 0},
        {"an end tag closes what is inside", "<div><p><b>x</div><i>y</i>",
         "<div><p>x</div><i>y</i>", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const nesting_result got = bound_nesting(r.page, 2);
        EXPECT_EQ(got.page, r.expected);
        EXPECT_EQ(got.flattened, r.flattened);
    }
    // Formatting elements closed by an enclosing end tag are opened again
    // by the parser inside the next element: past their bound they go.
    std::string reopened;
    for (std::size_t k = 0; k < 2 * max_reopened_formatting; ++k)
        reopened += "<div><b id=\"" + std::to_string(k) + "\"></div>";
    const nesting_result got = bound_nesting(reopened + "x", 8);
    EXPECT_EQ(got.flattened, max_reopened_formatting);
    // Kept b elements have no end tag, and nothing else in the page contains that letter, so
    // counting it counts them.
    EXPECT_EQ(std::count(got.page.begin(), got.page.end(), 'b'),
              static_cast<long>(max_reopened_formatting));
}

// A hostile page nested a hundred thousand deep lays out: the words
// are there, the depth is the bound's, a warning says what was done.
TEST(nesting_bound, a_page_nested_past_the_bound_lays_out_with_its_words) {
    std::vector<std::string> warnings;
    set_warning_sink([&warnings](const std::string& text) { warnings.push_back(text); });
    // Each repeated pair opens two elements, hence half the depth in each call.
    const std::size_t depth = 100000;
    document d;
    d.set_viewport(400, 300);
    d.load_html("<html><body id=\"all\"><p id=\"before\">before</p>" +
                    repeat_("<div><span>", depth / 2) + "<b id=\"deep\">deep</b>" +
                    repeat_("</span></div>", depth / 2) + "<p id=\"after\">after</p>" +
                    repeat_("<div><b id=\"r\"></div>", 1000) + "<p>end</p></body></html>",
                "book.xhtml");
    // The sink holds a reference to the local vector, so it is removed before an ASSERT can leave
    // the test early.
    set_warning_sink(nullptr);
    EXPECT_TRUE(d.get_element_by_id("before"));
    EXPECT_TRUE(d.get_element_by_id("after"));
    const std::string text = d.get_element_by_id("after").inner_text();
    EXPECT_EQ(text, "after");
    EXPECT_GT(d.get_element_by_id("before").offset_height(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("book.xhtml: "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("nested past the bound of 256 were flattened"), std::string::npos)
        << warnings[0];
    const std::string all = d.get_element_by_id("all").inner_text();
    EXPECT_NE(all.find("deep"), std::string::npos);
    EXPECT_NE(all.find("end"), std::string::npos);
}

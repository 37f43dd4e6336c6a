// A one-line box with text-overflow: ellipsis draws the start of its text
// that fits with "…" after it, and nothing of the words after the cut.
#include "platform/html/html_document.h"
#include "platform/html/tests/page_pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::html;

const char* const box_style = "font: 14px 'DejaVu Sans'; width: 70px; white-space: nowrap; "
                              "overflow: hidden; padding: 0; margin: 0";

page_test::pixels line_of(const std::string& text, const std::string& more_style) {
    document d;
    d.set_viewport(120, 24);
    d.load_html("<html><body style=\"margin:0\"><div style=\"" + std::string(box_style) + ";" +
                    more_style + "\">" + text + "</div></body></html>",
                "");
    return page_test::draw(d);
}

// The rightmost column with ink (alpha) in it, -1 for none.
int last_inked_column(const page_test::pixels& p) {
    for (int x = p.width; x-- > 0;)
        for (int y = 0; y < p.height; ++y)
            if (p.at(x, y)[3] > 0)
                return x;
    return -1;
}

TEST(text_overflow, a_cut_line_ends_in_an_ellipsis_drawn_as_its_start_would_be) {
    const std::string label = "The Carpet-Bag and more";
    const page_test::pixels cut = line_of(label, "text-overflow: ellipsis");
    ASSERT_GE(last_inked_column(cut), 0);
    EXPECT_LT(last_inked_column(cut), 70);
    // Exactly one start of the words, with "…", draws the same pixels; it
    // is more than the first word (which fits) and less than the whole.
    int matches = 0;
    std::string matched;
    for (size_t n = 1; n < label.size(); ++n) {
        const std::string start = label.substr(0, n);
        if (start.back() == ' ')
            continue;
        if (line_of(start + "\u2026", "").data == cut.data)
            ++matches, matched = start;
    }
    EXPECT_EQ(matches, 1);
    EXPECT_GT(matched.size(), std::string("The").size()) << matched;
}

TEST(text_overflow, text_that_fits_or_a_box_that_asks_no_ellipsis_is_drawn_as_it_stands) {
    struct row {
        const char* text;
        const char* style;
        const char* same_as; // the style it draws like
    };
    const std::string long_text = "The Carpet-Bag and more";
    for (const row& r : {row{"The Bag", "text-overflow: ellipsis", ""},
                         row{long_text.c_str(), "text-overflow: clip", ""},
                         row{long_text.c_str(), "text-overflow: ellipsis; overflow: visible",
                             "overflow: visible"}}) {
        const page_test::pixels drawn = line_of(r.text, r.style);
        EXPECT_EQ(drawn.data, line_of(r.text, r.same_as).data) << r.text << " / " << r.style;
    }
    // Without the ellipsis a long line is cut through at the box's edge,
    // and a visible overflow runs past it.
    EXPECT_GE(last_inked_column(line_of(long_text, "")), 66);
    EXPECT_GT(last_inked_column(line_of(long_text, "overflow: visible")), 70);
}

} // namespace

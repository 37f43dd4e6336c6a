// A one-line box with text-overflow: ellipsis draws the start of its text
// that fits with "…" after it, and nothing of the words after the cut.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The account panel's kind of markup (a picture column, then the name on a
// line of its own, out of the table's flow, cut at `width` pixels), 240
// pixels wide.
std::string panel(const std::string& name, int width, const std::string& dir,
                  const std::string& overflow) {
    return "<html><head><style>"
           "body { margin: 0; padding: 6px; font: 12px 'DejaVu Sans'; background: #F4F1EA }"
           "table { border-collapse: collapse } td.pic { width: 68px; vertical-align: top }"
           "td.text { vertical-align: top; padding-left: 6px }"
           "div.line { position: relative; height: 17px; margin: 0 0 6px 0 }"
           "p.name { position: absolute; left: 0; top: 0; margin: 0; width: " +
           std::to_string(width) +
           "px; font: bold 13px 'DejaVu Sans'; color: #4C5D78; overflow: hidden;"
           " white-space: nowrap; text-overflow: " +
           overflow +
           " }</style></head><body><table><tr><td class=\"pic\"><div style=\"width:64px;"
           "height:64px\"></div></td><td class=\"text\"><div class=\"line\"><p class=\"name\""
           " id=\"name\"" +
           (dir.empty() ? "" : " dir=\"" + dir + "\"") + ">" + name +
           "</p></div><p style=\"margin:0\">Edit account</p></td></tr></table></body></html>";
}

struct drawn_panel {
    page_test::pixels pixels;
    rect name; // the name's box
};

drawn_panel draw_panel(const std::string& name, int width, const std::string& dir,
                       const std::string& overflow = "ellipsis") {
    document d;
    d.set_viewport(240, 40);
    d.load_html(panel(name, width, dir, overflow), "");
    drawn_panel out{page_test::draw(d), d.get_element_by_id("name").bounding_client_rect()};
    return out;
}

bool same_column(const page_test::pixels& a, const page_test::pixels& b, int x) {
    for (int y = 0; y < a.height; ++y)
        if (!std::equal(a.at(x, y), a.at(x, y) + 4, b.at(x, y)))
            return false;
    return true;
}

const std::string arabic_name = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 "
                                "\u064a\u0627 \u0635\u062f\u064a\u0642\u064a";

// A right-to-left name too long for its line keeps its words from the
// right, where reading starts, and ends in "…" at the left: it draws what
// exactly one start of the name with "…" draws in a right-to-left line
// that is only clipped, and that start holds its first words.
TEST(text_overflow, a_right_to_left_line_keeps_its_first_words_at_the_right) {
    struct row {
        std::string name;
        int width;
        const char* dir;  // of the name's box
        const char* kept; // the start the cut line must hold at least
    };
    const std::string first_three = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645 "
                                    "\u064a\u0627";
    const std::string first_one = "\u0633\u0644\u0627\u0645";
    for (const row& r : {row{arabic_name, 136, "", first_three.c_str()},
                         row{arabic_name, 70, "", first_one.c_str()},
                         row{arabic_name, 70, "auto", first_one.c_str()},
                         row{arabic_name, 100, "rtl", first_one.c_str()},
                         row{"Jo " + arabic_name, 100, "rtl", "Jo"}}) {
        SCOPED_TRACE(r.name + " in " + std::to_string(r.width) + " px, dir " + r.dir);
        const drawn_panel cut = draw_panel(r.name, r.width, r.dir);
        int matches = 0;
        std::string matched;
        // Each start, cut between characters, in a box that clips it (the
        // starts too long for the line draw alike: only its right part).
        for (const char* end = g_utf8_next_char(r.name.c_str()); *end;
             end = g_utf8_next_char(end)) {
            const std::string start(r.name.c_str(), end);
            if (draw_panel(start + "\u2026", r.width, "rtl", "clip").pixels.data == cut.pixels.data)
                ++matches, matched = start;
        }
        EXPECT_EQ(matches, 1);
        EXPECT_EQ(matched.rfind(r.kept, 0), 0u) << matched;
    }
}

// A left-to-right line that holds right-to-left words keeps what is drawn
// from its left: the words the line's order puts there, as the clipped
// line draws them, then "…" (three dots and nothing else) before the
// box's right edge, and no ink past it.
TEST(text_overflow, a_left_to_right_line_keeps_what_is_drawn_from_its_left) {
    struct row {
        std::string name;
        int width;
        const char* dir;
    };
    for (const row& r : {row{"John Smith " + arabic_name, 150, ""},
                         row{"John " + arabic_name, 110, ""}, row{arabic_name, 110, "ltr"}}) {
        SCOPED_TRACE(r.name + " in " + std::to_string(r.width) + " px, dir " + r.dir);
        const drawn_panel cut = draw_panel(r.name, r.width, r.dir);
        const drawn_panel clipped = draw_panel(r.name, r.width, r.dir, "clip");
        const drawn_panel blank = draw_panel("", r.width, r.dir);
        const int left = cut.name.left, right = cut.name.right;
        int same = left;
        while (same < right && same_column(cut.pixels, clipped.pixels, same))
            ++same;
        // More than half the line is drawn as it stands.
        EXPECT_GT(same - left, r.width / 2);
        // After it, ink on a few rows at most: the dots.
        int top = cut.pixels.height, bottom = -1;
        for (int x = same; x < cut.pixels.width; ++x)
            for (int y = 0; y < cut.pixels.height; ++y)
                if (!std::equal(cut.pixels.at(x, y), cut.pixels.at(x, y) + 4,
                                blank.pixels.at(x, y))) {
                    EXPECT_LT(x, right) << "ink past the box";
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_GE(bottom, top) << "no ellipsis";
        EXPECT_LE(bottom - top, 3);
    }
}

} // namespace

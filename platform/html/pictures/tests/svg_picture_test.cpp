// The text of SVG pictures is drawn where the picture places it: a list of
// positions (x, y, dx, dy) places each character, as page layout programs
// write their lines, one x per glyph.
#include "platform/html/document/html_document.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/pictures/svg_placed_glyphs.h"
#include "platform/html/tests/page_pixels.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace platform::html;

// A picture of 320 x 80 whose text is set in DejaVu Sans at 20 pixels:
// class "ls" with the letter spacing of a book's line, "plain" with none.
// A capital I is a bar that stands on the baseline, so each one's ink tells
// where it was placed.
// librsvg draws a picture of no namespace as SVG too.
std::string picture_of(const std::string& text, bool namespaced = true) {
    return std::string(namespaced ? "<svg xmlns=\"http://www.w3.org/2000/svg\"" : "<svg") +
           " width=\"320\" height=\"80\"><style>"
           "text { font-family: 'DejaVu Sans'; font-size: 20px; fill: black }"
           ".ls { letter-spacing: 2.041px } .plain { letter-spacing: 0 }</style>" +
           text + "</svg>";
}

// Where a glyph's ink is: its left column and the row below its lowest ink.
struct ink {
    int left = 0;
    int bottom = 0;
};

// The runs of inked columns of a drawn picture, left to right.
std::vector<ink> inks_of(cairo_surface_t* surface) {
    std::vector<ink> inks;
    if (!surface)
        return inks;
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    bool in_run = false;
    for (int x = 0; x < width; ++x) {
        int bottom = -1;
        for (int y = 0; y < height; ++y)
            if (data[y * stride + x * 4 + 3] >= 128) // alpha of B, G, R, A
                bottom = y + 1;
        if (bottom < 0) {
            in_run = false;
            continue;
        }
        if (!in_run)
            inks.push_back(ink{x, bottom});
        inks.back().bottom = std::max(inks.back().bottom, bottom);
        in_run = true;
    }
    return inks;
}

std::vector<ink> inks_of_picture(const std::string& svg) {
    auto picture = svg_picture::load(svg, "file:///picture.svg", nullptr);
    if (!picture)
        return {};
    return inks_of(picture->surface(picture->width(), picture->height()));
}

// How far right of its x a bar's ink begins, and how far one bar's pen
// moves the next (its advance), with no spacing.
struct bar_metrics {
    int bearing = 0;
    double advance = 0;
};

bar_metrics measure_bars() {
    const auto inks =
        inks_of_picture(picture_of("<text class=\"plain\" x=\"100\" y=\"40\">IIIIIIIIII</text>"));
    bar_metrics m;
    if (inks.size() == 10) {
        m.bearing = inks[0].left - 100;
        m.advance = (inks[9].left - inks[0].left) / 9.0;
    }
    return m;
}

TEST(svg_picture, each_glyph_is_drawn_where_its_positions_place_it) {
    const bar_metrics bar = measure_bars();
    ASSERT_GT(bar.advance, 4) << "DejaVu Sans, which tools/setup-deps installs, is missing";
    const double a = bar.advance;
    struct row {
        const char* name;
        std::string text;
        // Where each bar stands: its x and its baseline.
        std::vector<std::pair<double, double>> bars;
        bool namespaced = true;
    };
    const row rows[] = {
        {"one x per glyph with letter spacing",
         "<text class=\"ls\" x=\"10 62 114 166 218 270\" y=\"40\">IIIIII</text>",
         {{10, 40}, {62, 40}, {114, 40}, {166, 40}, {218, 40}, {270, 40}}},
        {"one x per glyph without letter spacing",
         "<text class=\"plain\" x=\"10 62 114 166 218 270\" y=\"40\">IIIIII</text>",
         {{10, 40}, {62, 40}, {114, 40}, {166, 40}, {218, 40}, {270, 40}}},
        {"the list on a tspan, glyphs closer than their advances",
         "<text class=\"ls\" y=\"40\"><tspan x=\"10 16 22 200 206\">III II</tspan></text>",
         {{10, 40}, {16, 40}, {22, 40}, {206, 40}, {206 + a + 2.041, 40}}},
        // A justified line: the first tspan's words stand apart, and the
        // second goes on from where the first's last glyph stands.
        {"two abutting tspans",
         "<text class=\"ls\" y=\"40\"><tspan x=\"10 20 30 110 120\">II II</tspan>"
         "<tspan x=\"130 140\">II</tspan></text>",
         {{10, 40}, {20, 40}, {110, 40}, {120, 40}, {130, 40}, {140, 40}}},
        {"the text's list reaches the characters of its tspans",
         "<text class=\"plain\" x=\"10 60 110 160\" y=\"40\"><tspan>II</tspan><tspan "
         "class=\"ls\">II</tspan></text>",
         {{10, 40}, {60, 40}, {110, 40}, {160, 40}}},
        {"the nearest list places a character, the text's those the tspan's does not reach",
         "<text class=\"plain\" x=\"10 60 110 160\" y=\"40\"><tspan x=\"200 250\">III</tspan>"
         "I</text>",
         {{110, 40}, {160, 40}, {200, 40}, {250, 40}}},
        {"characters past the list's end follow on from the last placed one",
         "<text class=\"plain\" x=\"10 100\" y=\"40\">IIII</text>",
         {{10, 40}, {100, 40}, {100 + a, 40}, {100 + 2 * a, 40}}},
        {"a list of baselines",
         "<text class=\"plain\" x=\"10 60 110\" y=\"30 45 60\">III</text>",
         {{10, 30}, {60, 45}, {110, 60}}},
        {"lists of shifts",
         "<text class=\"plain\" x=\"10\" y=\"30\" dx=\"0 40 40\" dy=\"0 15 15\">III</text>",
         {{10, 30}, {10 + a + 40, 45}, {10 + 2 * a + 80, 60}}},
        {"a position and a shift of one character add up",
         "<text class=\"plain\" x=\"10 100\" y=\"40\" dx=\"0 50\">II</text>",
         {{10, 40}, {150, 40}}},
        // Line ends go, runs of blanks count once, and a blank takes a
        // value of the list as a letter does.
        {"white space counts as the picture sets it",
         "<text class=\"plain\" x=\"10 40 70 100 130\" y=\"40\">  I \n  I\t I</text>",
         {{10, 40}, {70, 40}, {130, 40}}},
        {"preserved white space counts blank by blank",
         "<text class=\"plain\" xml:space=\"preserve\" x=\"10 40 70 100\" y=\"40\">I  I</text>",
         {{10, 40}, {100, 40}}},
        {"lengths with units",
         "<text class=\"plain\" x=\"10px,5em , 190\" y=\"40\">III</text>",
         {{10, 40}, {100, 40}, {190, 40}}},
        {"a picture of no namespace",
         "<text class=\"ls\" x=\"10 100 190\" y=\"40\">III</text>",
         {{10, 40}, {100, 40}, {190, 40}},
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<ink> inks = inks_of_picture(picture_of(r.text, r.namespaced));
        ASSERT_EQ(inks.size(), r.bars.size());
        for (std::size_t i = 0; i < inks.size(); ++i) {
            SCOPED_TRACE("bar " + std::to_string(i));
            EXPECT_NEAR(inks[i].left, r.bars[i].first + bar.bearing, 1.5);
            EXPECT_NEAR(inks[i].bottom, r.bars[i].second, 1.5);
        }
    }
}

// A combining mark is drawn with the letter before it and takes its value
// of the list with it: the next letter goes to the value after both.
TEST(svg_picture, a_combining_mark_stays_on_its_letter) {
    const bar_metrics bar = measure_bars();
    ASSERT_GT(bar.advance, 4) << "DejaVu Sans, which tools/setup-deps installs, is missing";
    const std::vector<ink> inks = inks_of_picture(
        picture_of("<text class=\"plain\" x=\"10 100 190\" y=\"40\">I\xCC\xA3I</text>"));
    ASSERT_EQ(inks.size(), 2u);
    EXPECT_NEAR(inks[0].left, 10 + bar.bearing, 2);
    EXPECT_GT(inks[0].bottom, 42); // the dot below the bar
    EXPECT_NEAR(inks[1].left, 190 + bar.bearing, 1.5);
}

// An SVG element of a page is drawn by the same way as an SVG file.
TEST(svg_picture, the_svg_elements_of_pages_place_their_glyphs) {
    const bar_metrics bar = measure_bars();
    ASSERT_GT(bar.advance, 4) << "DejaVu Sans, which tools/setup-deps installs, is missing";
    document d;
    d.set_viewport(400, 100);
    d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body style=\"margin:0; "
                "background:#FFFFFF\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" "
                "height=\"80\" style=\"display:block\"><text x=\"10 120 230\" y=\"40\" "
                "style=\"font-family: 'DejaVu Sans'; font-size: 20px; letter-spacing: 2.041px\">"
                "III</text></svg></body></html>",
                "file:///page/");
    const page_test::pixels p = page_test::draw(d);
    std::vector<int> lefts;
    bool in_run = false;
    for (int x = 0; x < p.width; ++x) {
        bool inked = false;
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* px = p.at(x, y);
            inked = inked || px[0] + px[1] + px[2] < 300;
        }
        if (inked && !in_run)
            lefts.push_back(x);
        in_run = inked;
    }
    ASSERT_EQ(lefts.size(), 3u);
    EXPECT_NEAR(lefts[0], 10 + bar.bearing, 1.5);
    EXPECT_NEAR(lefts[1], 120 + bar.bearing, 1.5);
    EXPECT_NEAR(lefts[2], 230 + bar.bearing, 1.5);
}

// Only texts with a list of more than one position are written again; every
// other picture reaches librsvg as it came, and so does one that is not
// well-formed, which librsvg then refuses as before.
TEST(svg_picture, pictures_without_lists_of_positions_are_left_as_they_are) {
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">";
    const std::string malformed = open + "<text x=\"1 2 3\" y=\"20\">abc</tex></svg>";
    struct row {
        const char* name;
        std::string svg;
    };
    const row rows[] = {
        {"no text", open + "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/></svg>"},
        {"one position each",
         "<?xml version=\"1.0\"?>\n<!-- a comment -->\n" + open +
             "<text x=\"1\" y=\"20\" dx=\" 2 \">one <tspan x=\"40\" y=\"30\">two</tspan></text>"
             "</svg>"},
        {"lists of other elements", open + "<polyline points=\"1 2 3 4 5 6\"/></svg>"},
        {"a text of another vocabulary",
         open + "<metadata><t:text xmlns:t=\"urn:t\" x=\"1 2 3\">abc</t:text></metadata></svg>"},
        {"rotations only", open + "<text x=\"1\" y=\"20\" rotate=\"10 20 30\">abc</text></svg>"},
        {"a list along a path", open +
                                    "<path id=\"p\" d=\"M0 0 L100 0\"/><text x=\"1 2 3\"><textPath "
                                    "href=\"#p\">abc</textPath></text></svg>"},
        {"a list that is not one of lengths",
         open + "<text x=\"1 2 three\" y=\"20\">abc</text></svg>"},
        {"a list with a value that is no number",
         open + "<text x=\"1 2 nan\" y=\"20\">abc</text></svg>"},
        {"not well-formed", malformed},
        {"an undeclared prefix", open + "<text x=\"1 2 3\" y=\"20\" p:a=\"b\">abc</text></svg>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(svg_with_placed_glyphs(r.svg), r.svg);
    }
    EXPECT_EQ(svg_picture::load(malformed, "file:///picture.svg", nullptr), nullptr);
}

// A text written again keeps its classes, styles and other attributes, the
// elements it holds that are no text, and the namespaces it declares; all
// around it stays byte for byte.
TEST(svg_picture, a_text_written_again_keeps_all_but_its_lists) {
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg [ <!ENTITY e \"&#233;\"> ]>\n"
        "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">\n"
        "  <s:rect x=\"1 \" width=\"2\" height=\"2\"/> ";
    const std::string text =
        "<s:text class=\"a\" x=\"1 2 3\" y=\"9\" transform=\"scale(2)\" xmlns:q=\"urn:q\" "
        "q:note=\"&lt;&amp;\">&e;<s:title>T &amp; t</s:title><s:a href=\"#x\"><s:tspan "
        "style=\"fill:red\" dy=\"5 6\">&lt;b</s:tspan></s:a></s:text>";
    const std::string after = "\n  <!-- after -->\n</s:svg>\n";
    EXPECT_EQ(svg_with_placed_glyphs(before + text + after),
              before +
                  "<s:text xmlns:q=\"urn:q\" class=\"a\" transform=\"scale(2)\" "
                  "q:note=\"&lt;&amp;\" xml:space=\"preserve\"><s:tspan x=\"1\" "
                  "y=\"9\">\xC3\xA9</s:tspan><s:title>T &amp; t</s:title><s:a href=\"#x\"><s:tspan "
                  "style=\"fill:red\"><s:tspan x=\"2\" dy=\"5\">&lt;</s:tspan><s:tspan x=\"3\" "
                  "dy=\"6\">b</s:tspan></s:tspan></s:a></s:text>" +
                  after);
}

} // namespace

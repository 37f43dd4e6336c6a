// A page cannot scroll: what it holds is shown inside its edges. Pictures
// are never wider than the page's text area, tables wider than the page
// narrow to it, a picture styled inline is laid out and drawn, and a word
// narrower than the page is never cut between its letters at the edge.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;
using image_test::encoded_picture;
using page_test::draw;
using page_test::ink_of;
using page_test::pixels;

// A folder of pictures of one colour each, for the pages of a test.
struct picture_folder {
    fs::path dir;
    explicit picture_folder(const std::string& name)
        : dir(test_fixtures::fresh_test_folder("quarlo_page_edges_" + name)) {}
    ~picture_folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void add(const std::string& name, int width, int height, std::uint32_t argb) const {
        std::ofstream(dir / name, std::ios::binary)
            << encoded_picture("image/png", width, height, argb);
    }
    std::string base() const { return platform::shell::file_url_from_path(dir.string()) + "/"; }
};

void load(document& d, const picture_folder& folder, int width, int height, const std::string& css,
          const std::string& body) {
    d.set_viewport(width, height);
    d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>body { margin: 10px; "
                "font: 16px/20px 'DejaVu Sans'; } p { margin: 0 0 10px 0; } " +
                    css + "</style></head><body>" + body + "</body></html>",
                folder.base());
}

rect box(const document& d, const std::string& id) {
    element e = d.get_element_by_id(id);
    EXPECT_TRUE(e) << id;
    return e ? e.bounding_client_rect() : rect{};
}

std::uint32_t colour_at(const pixels& p, int x, int y) {
    const std::uint8_t* px = p.at(x, y);
    return static_cast<std::uint32_t>((px[2] << 16) | (px[1] << 8) | px[0]);
}

// A picture styled `display: inline` (a drawing beside a chapter's heading,
// sized `width: auto; height: auto; max-width: 100%; max-height: 100%`) is
// laid out and drawn as a browser shows it, at its own size: a percentage
// max-height against a block whose height is its content's means none. Its
// paragraph makes room for it; the page's width still bounds it.
TEST(page_edges, pictures_styled_inline_are_laid_out_and_drawn) {
    picture_folder folder("inline");
    folder.add("drawing.png", 189, 100, 0xFF2040C0);
    folder.add("wide.png", 800, 200, 0xFF2040C0);
    const std::string style =
        "img.inline { display: inline; width: auto; height: auto; max-width: 100%; "
        "max-height: 100%; }";
    struct row {
        const char* name;
        std::string body;
        int width, height; // of the picture as laid out
    };
    const row rows[] = {
        {"in a paragraph",
         "<p id=\"b\"><img id=\"i\" class=\"inline\" src=\"drawing.png\" alt=\"\"/></p>", 189, 100},
        {"between words",
         "<p id=\"b\">A <img id=\"i\" class=\"inline\" src=\"drawing.png\"/> b</p>", 189, 100},
        {"in a block of a height of its own",
         "<div id=\"b\" style=\"height: 50px\"><img id=\"i\" class=\"inline\" "
         "src=\"drawing.png\"/></div>",
         94, 50},
        {"wider than the page", "<p id=\"b\"><img id=\"i\" class=\"inline\" src=\"wide.png\"/></p>",
         380, 95},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, 400, 600, style, r.body);
        const rect i = box(d, "i");
        EXPECT_NEAR(i.right - i.left, r.width, 1) << i.left << " " << i.right;
        EXPECT_NEAR(i.bottom - i.top, r.height, 1) << i.top << " " << i.bottom;
        EXPECT_GE(box(d, "b").bottom, i.bottom) << "its block makes room for it";
        const pixels p = draw(d);
        EXPECT_EQ(colour_at(p, (i.left + i.right) / 2, (i.top + i.bottom) / 2), 0x2040C0u);
    }
}

// Margin numbers in a right float 2 % wide at the page's right edge, 10
// pixels high, each wider than its float: a number is drawn whole on one
// line inside the page (the float grows to the left by what its word
// needs), and the text beside it makes room, so that no glyph of the
// paragraph runs into it. A word wider than the page in such a float is
// still cut at the page's edge.
TEST(page_edges, a_word_in_a_float_at_the_pages_edge_is_drawn_whole_inside_it) {
    picture_folder folder("floats");
    const std::string style =
        "body { margin: 0; } span.ocn { float: right; width: 2%; font-size: 10px; "
        "line-height: 12px; }";
    // Every other number a block down inside its float, and moved in by a
    // margin.
    std::string body;
    for (int n = 98; n < 106; ++n)
        body += "<p><span class=\"ocn\" id=\"n" + std::to_string(n) + "\">" +
                (n % 2 ? "<span style=\"display: block; margin-left: 6px\">" + std::to_string(n) +
                             "</span>"
                       : std::to_string(n)) +
                "</span>The text of a paragraph that runs across its whole line and onto the next "
                "ones.</p>";
    for (const int width : {300, 400}) {
        SCOPED_TRACE("a page " + std::to_string(width) + " wide");
        document d;
        load(d, folder, width, 2000, style, body);
        const std::vector<rect> ink = ink_of(d);
        for (int n = 98; n < 106; ++n) {
            SCOPED_TRACE("number " + std::to_string(n));
            const rect r = box(d, "n" + std::to_string(n));
            EXPECT_LE(r.bottom - r.top, 12) << "one line";
            EXPECT_LE(r.right, width);
            EXPECT_GE(r.left, 0);
            for (const rect& i : ink)
                if (i.left < r.left && i.top < r.bottom && i.bottom > r.top) {
                    EXPECT_LE(i.right, r.left) << "a glyph at " << i.left << "," << i.top;
                }
        }
        int right = 0;
        for (const rect& i : ink)
            right = std::max(right, i.right);
        EXPECT_LE(right, width);
    }
    // A word wider than the page is cut at its edge, in pieces that reach it.
    document d;
    load(d, folder, 300, 600, style,
         "<p><span class=\"ocn\" id=\"w\">" + std::string(40, 'w') + "</span>Text.</p>");
    int right = 0;
    for (const rect& i : ink_of(d))
        right = std::max(right, i.right);
    EXPECT_LE(right, 300);
    EXPECT_GT(box(d, "w").bottom - box(d, "w").top, 12) << "cut into several lines";
}

int ink_right(document& d) {
    int right = 0;
    for (const rect& i : ink_of(d))
        right = std::max(right, i.right);
    return right;
}

// A table of notes holding a figure `width="444"` on a page 400 wide: the
// figure is fitted to its column, keeping its proportions, so that the
// table fits the page's text area and the notes beside it and the list
// after it show every line whole. A picture alone is never wider than the
// text area either.
TEST(page_edges, a_picture_in_a_table_is_fitted_so_that_the_table_fits_the_page) {
    picture_folder folder("tables");
    folder.add("figure.png", 444, 300, 0xFF2040C0);
    struct row {
        const char* name;
        std::string body;
    };
    const row rows[] = {
        {"a figure beside notes",
         "<table id=\"t\"><tr><td>Notes beside the figure that say what it shows, in words that "
         "wrap.</td><td><img id=\"f\" src=\"figure.png\" width=\"444\" alt=\"\"/></td></tr>"
         "</table><ul><li>A list after the table, whose lines are as wide as the page's.</li>"
         "</ul>"},
        {"a figure in a table in a block",
         "<div><table id=\"t\" style=\"border-spacing: 6px\"><tr><td style=\"padding: 4px\">"
         "<p><img id=\"f\" src=\"figure.png\" width=\"444\" height=\"300\"/></p></td></tr>"
         "</table></div>"},
        {"a figure alone, sized by its attributes",
         "<div id=\"t\"><img id=\"f\" src=\"figure.png\" width=\"444\" height=\"300\"/>"
         "</div>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, 400, 600, "", r.body);
        const rect f = box(d, "f");
        EXPECT_LT(f.right - f.left, 444);
        EXPECT_LE(f.right, 390);
        EXPECT_NEAR((f.right - f.left) * 300, (f.bottom - f.top) * 444, 444 + 300)
            << "its proportions kept";
        EXPECT_LE(box(d, "t").right, 390);
        EXPECT_LE(ink_right(d), 390) << "every line shown whole";
        const pixels p = draw(d);
        EXPECT_EQ(colour_at(p, (f.left + f.right) / 2, (f.top + f.bottom) / 2), 0x2040C0u);
    }
}

// A notes table as books of typesetting rules make them: a label column
// that does not wrap ("Note 2)") beside notes whose list holds a figure
// `width="444" height="185"`, at a page 474 wide. The table fits the page;
// the figure is drawn as wide as its column gives it (the block it stands
// in), its proportions kept, however much wider another picture of the
// table makes it at first; a small picture keeps its own size, and a column
// of words beside a picture keeps its share of the room.
TEST(page_edges, a_picture_in_a_table_is_as_wide_as_its_column_gives_it) {
    picture_folder folder("columns");
    folder.add("figure.png", 444, 185, 0xFF2040C0);
    folder.add("strip.png", 576, 81, 0xFF2040C0);
    folder.add("icon.png", 40, 30, 0xFF2040C0);
    const std::string style =
        "table { border-collapse: collapse; margin-left: 2em; } td { vertical-align: top; "
        "padding: 0; } td.label { white-space: nowrap; padding-right: 0.5em; } "
        "div.figure { text-align: center; } div.figure img { margin: 0.5em 0; }";
    const std::string figure = "<div class=\"figure\" id=\"room\"><img id=\"f\" "
                               "src=\"figure.png\" width=\"444\" height=\"185\" alt=\"\"/></div>";
    const std::string note2 =
        "<td class=\"label\">Note 2)</td><td><p>Pages are set in other ways too, as the list "
        "shows.</p><ol><li><p>Set with a fixed space between the letters.</p>" +
        figure + "<p>Used where lines are short.</p></li></ol></td>";
    struct row {
        const char* name;
        std::string body;
        int width;    // of the figure; 0: as wide as its block
        double ratio; // its height to its width
    };
    const row rows[] = {
        {"a figure in a list in a notes table",
         "<table id=\"t\"><tr><td class=\"label\">Note 1)</td><td><p>Letters were drawn to "
         "be read set solid.</p></td></tr><tr>" +
             note2 + "</tr></table>",
         0, 185.0 / 444},
        {"beside a wider picture in another row",
         "<table id=\"t\"><tr><td class=\"label\">Note 1)</td><td><p>A strip of samples.</p>"
         "<div class=\"figure\"><img src=\"strip.png\" width=\"576\" height=\"81\"/></div>"
         "</td></tr><tr>" +
             note2 + "</tr></table>",
         0, 185.0 / 444},
        {"a small picture in a wide table",
         "<table id=\"t\"><tr><td class=\"label\">Note 1)</td><td><div class=\"figure\" "
         "id=\"room\"><img id=\"f\" src=\"icon.png\" width=\"40\" height=\"30\"/></div>"
         "<div class=\"figure\"><img src=\"strip.png\" width=\"576\" height=\"81\"/></div>"
         "</td></tr></table>",
         40, 30.0 / 40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, 474, 768, style, r.body);
        const rect f = box(d, "f");
        const rect room = box(d, "room");
        const int width = f.right - f.left;
        if (r.width > 0) {
            EXPECT_EQ(width, r.width);
        } else {
            EXPECT_LE(width, room.right - room.left);
            EXPECT_GE(width, room.right - room.left - 2) << "as wide as its block";
        }
        EXPECT_NEAR(width * r.ratio, f.bottom - f.top, 1.5) << "its proportions kept";
        EXPECT_LE(box(d, "t").right, 464) << "the table fits the page";
        EXPECT_LE(ink_right(d), 464);
        const pixels p = draw(d);
        EXPECT_EQ(colour_at(p, (f.left + f.right) / 2, (f.top + f.bottom) / 2), 0x2040C0u);
    }
    // Notes beside a figure keep their share of the room: their words wrap
    // in lines of several words, not one word a line.
    document d;
    load(d, folder, 474, 768, style,
         "<table id=\"t\"><tr><td id=\"notes\">Notes beside the figure that say what it "
         "shows, in words that wrap.</td><td><img id=\"f\" src=\"figure.png\" width=\"444\" "
         "height=\"185\"/></td></tr></table>");
    EXPECT_LE(box(d, "t").right, 464);
    const rect notes = box(d, "notes");
    EXPECT_LE(notes.bottom - notes.top, 5 * 20) << "not one word a line";
    EXPECT_GE(box(d, "f").right - box(d, "f").left, 100);
}

// A table of four columns whose headings are wider together than the page:
// the engine narrows its columns as far as their words allow, and what it
// still passes the page by comes off the words of its cells, so that no
// heading loses its end past the page's edge. One that fits by wrapping its
// cells' text keeps its words whole.
TEST(page_edges, a_table_wider_than_the_page_narrows_to_it) {
    picture_folder folder("four_columns");
    const std::string cells =
        "<tr><th>Adobe Digital Editions</th><th>Readium</th><th>Kindle Previewer</th>"
        "<th>Kindle Paperwhite</th></tr><tr><td>not supported</td><td>with MathJax</td>"
        "<td>not supported</td><td>drawn directly</td></tr>";
    const std::string style = "th, td { padding: 6px; border: 1px solid black; }";
    for (const int width : {240, 300, 360}) {
        SCOPED_TRACE("a page " + std::to_string(width) + " wide");
        document d;
        load(d, folder, width, 600, style, "<table id=\"t\">" + cells + "</table><p>After.</p>");
        EXPECT_LE(box(d, "t").right, width);
        EXPECT_LE(ink_right(d), width);
        EXPECT_LE(d.body_scroll_width(), width);
        const std::string text = d.body_range().text();
        for (const char* word : {"Digital", "Editions", "Readium", "Previewer", "Paperwhite"})
            EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
    // Wide enough for the longest words: the cells' text wraps between them.
    document d;
    load(d, folder, 560, 600, style, "<table id=\"t\">" + cells + "</table>");
    EXPECT_LE(box(d, "t").right, 560);
    const rect t = box(d, "t");
    EXPECT_GT(t.bottom - t.top, 4 * 20) << "the headings wrap";
    EXPECT_NE(d.body_range().text().find("Paperwhite"), std::string::npos);
}

// A table of headings a little wider than the page at its narrowest: the
// widest words ("Paperwhite", "Previewer") are cut, each piece on a line of
// its own, and no more than the table needs, so that a heading of shorter
// words keeps them whole and breaks its lines at blanks. Every letter of
// every heading is laid out, inside the page.
TEST(page_edges, a_table_cuts_its_widest_words_first) {
    picture_folder folder("widest_words");
    const std::string style =
        "th, td { padding: 6px; border: 1px solid black; } table { border-collapse: collapse; }";
    const std::string cells =
        "<tr><th id=\"a\">Adobe Digital Editions 2.0</th><th id=\"r\">Readium 0.5</th>"
        "<th id=\"k\">Kindle Previewer</th><th id=\"p\">Kindle Paperwhite</th></tr>";
    struct row {
        const char* name;
        int width;
        const char* whole; // a heading whose words stay whole
        int whole_lines;   // its lines, one a word
        const char* cut;   // a heading whose widest word is cut
    };
    const row rows[] = {
        {"a little too wide", 340, "a", 4, "p"},
        {"too wide by more", 300, "a", 4, "p"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, r.width, 600, style, "<table id=\"t\">" + cells + "</table>");
        EXPECT_LE(box(d, "t").right, r.width);
        EXPECT_LE(ink_right(d), r.width);
        const auto lines_of = [&](const char* id) {
            const rect c = box(d, id);
            int lines = 0;
            for (const rect& l : page_test::line_boxes(d))
                if (l.top >= c.top && l.bottom <= c.bottom && l.left >= c.left &&
                    l.right <= c.right)
                    ++lines;
            return lines;
        };
        EXPECT_EQ(lines_of(r.whole), r.whole_lines) << "broken at blanks, no word cut";
        EXPECT_EQ(lines_of(r.cut), 3) << "Kindle / Paperw / hite: a line for each piece";
        // Every letter is there, in its order.
        for (const auto& [id, text] :
             {std::pair<const char*, const char*>{"a", "AdobeDigitalEditions2.0"},
              {"r", "Readium0.5"},
              {"k", "KindlePreviewer"},
              {"p", "KindlePaperwhite"}}) {
            std::string letters;
            for (const char c : d.get_element_by_id(id).inner_text())
                if (!std::isspace(static_cast<unsigned char>(c)))
                    letters += c;
            EXPECT_EQ(letters, text);
        }
    }
}

} // namespace

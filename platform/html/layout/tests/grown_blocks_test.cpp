// A page cannot scroll: a block whose height the page fixes grows to hold
// what it holds once its lines wrap at the page's width, so that nothing
// after it is drawn over it; one whose overflow is hidden, scroll or auto
// keeps its height and clips.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;

// A listing of 14 lines, each wider than the page: every line wraps.
std::string listing() {
    std::string text;
    for (int i = 0; i < 14; ++i)
        text += "&lt;video controls=\"controls\" width=\"360\" height=\"200\" "
                "src=\"video/sample.mp4\"&gt;\n";
    return text;
}

struct page_folder {
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_grown_blocks_");
    page_folder() {
        std::ofstream(dir / "tall.png", std::ios::binary)
            << image_test::encoded_picture("image/png", 100, 300, 0xFF2040C0);
    }
    ~page_folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Loads `body` (where "LISTING" stands for the listing) followed by a red
// block 300 pixels high, id "after", into a page 400 pixels wide.
void load(document& d, const page_folder& folder, std::string body) {
    const std::size_t at = body.find("LISTING");
    if (at != std::string::npos)
        body.replace(at, 7, listing());
    d.set_viewport(400, 1400);
    d.load_html("<html><head><style>body { margin: 10px; font: 16px/20px 'DejaVu Sans'; } "
                "pre { margin: 0; }</style></head><body>" +
                    body +
                    "<div id=\"after\" style=\"clear: both; background: red; height: 300px\">"
                    "</div></body></html>",
                platform::shell::file_url_from_path(folder.dir.string()) + "/");
}

rect box(const document& d, const std::string& id) {
    element e = d.get_element_by_id(id);
    EXPECT_TRUE(e) << id;
    return e ? e.bounding_client_rect() : rect{};
}

// The pixels inside `r` (its edge left out) that are not red.
int not_red(const page_test::pixels& p, const rect& r) {
    int count = 0;
    for (int y = r.top + 1; y < std::min(r.bottom - 1, p.height); ++y)
        for (int x = r.left + 1; x < std::min(r.right - 1, p.width); ++x) {
            const std::uint8_t* px = p.at(x, y);
            if (px[2] != 0xFF || px[1] != 0 || px[0] != 0)
                ++count;
        }
    return count;
}

TEST(grown_blocks, a_block_of_fixed_height_grows_to_hold_what_it_holds) {
    page_folder folder;
    const struct {
        const char* name;
        const char* body;
    } rows[] = {
        {"height", "<div style=\"height: 200px\"><pre id=\"held\">LISTING</pre></div>"},
        {"percent of a fixed block",
         "<div style=\"height: 300px\"><div style=\"height: 50%\"><pre id=\"held\">LISTING</pre>"
         "</div></div>"},
        {"nested fixed blocks",
         "<div style=\"height: 120px\"><div style=\"height: 60px; padding: 5px\">"
         "<pre id=\"held\">LISTING</pre></div></div>"},
        {"border box",
         "<div style=\"box-sizing: border-box; height: 200px; padding: 10px; border: 4px solid "
         "blue\"><pre id=\"held\">LISTING</pre></div>"},
        {"max-height", "<div style=\"max-height: 100px\"><pre id=\"held\">LISTING</pre></div>"},
        {"float", "<div style=\"float: left; width: 380px; height: 100px\">"
                  "<pre id=\"held\">LISTING</pre></div>"},
        {"inline block", "<div style=\"display: inline-block; width: 380px; height: 100px\">"
                         "<pre id=\"held\">LISTING</pre></div>"},
        {"table cell", "<table><tr style=\"height: 50px\"><td style=\"height: 50px\">"
                       "<pre id=\"held\">LISTING</pre></td></tr></table>"},
        // A row's height is only the least it has, as the engine lays it out.
        {"table row", "<table><tr style=\"height: 50px\"><td>"
                      "<pre id=\"held\">LISTING</pre></td></tr></table>"},
        {"picture", "<div style=\"height: 50px\"><img id=\"held\" src=\"tall.png\"/></div>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, r.body);
        const rect held = box(d, "held");
        const rect after = box(d, "after");
        EXPECT_GT(held.bottom - held.top, 250);
        EXPECT_GE(after.top, held.bottom);
        EXPECT_EQ(not_red(page_test::draw(d), after), 0);
        for (const rect& ink : page_test::ink_of(d))
            EXPECT_TRUE(ink.bottom <= after.top || ink.top >= after.bottom)
                << ink.top << "-" << ink.bottom << " in " << after.top << "-" << after.bottom;
    }
}

// What fits keeps the height the page gives it (a block taller than its
// content is not made shorter), and a block that clips what passes it keeps
// its height and shows nothing of that below it.
TEST(grown_blocks, a_block_that_holds_its_content_or_clips_it_keeps_its_height) {
    page_folder folder;
    const struct {
        const char* name;
        const char* body;
        int height;
        int inner_height = -1; // of the element "inner", where there is one
    } rows[] = {
        {"content that fits",
         "<div style=\"height: 200px\"><p style=\"margin: 0\">A short "
         "paragraph.</p></div>",
         200},
        {"content that fits with a margin past the bottom",
         "<div style=\"height: 20px; border-bottom: 1px solid blue\">"
         "<p style=\"margin: 0 0 30px\">One line.</p></div>",
         21},
        // What passes the box stays within the margin below it, where
        // nothing after it is drawn (a form's field a little taller than
        // its row).
        {"a box reaching into the margin below it",
         "<div style=\"height: 20px; margin-bottom: 8px\"><div style=\"height: 24px; "
         "background: blue\"></div></div><p style=\"margin: 0\">One line.</p>",
         48},
        // The blank below the base line of its line passes the box, the
        // picture does not.
        {"a picture as high as the box",
         "<div style=\"height: 100px\"><img src=\"tall.png\" style=\"height: 100px\"/></div>", 100},
        {"overflow hidden",
         "<div style=\"height: 200px; overflow: hidden\"><pre>LISTING</pre></div>", 200},
        {"overflow auto", "<div style=\"height: 200px; overflow: auto\"><pre>LISTING</pre></div>",
         200},
        {"overflow scroll",
         "<div style=\"height: 200px; overflow: scroll\"><pre>LISTING</pre></div>", 200},
        // Placed out of the flow, it pushes nothing down: a tab under a
        // quotation mark taller than it stays as the page draws it.
        {"placed out of the flow",
         "<div style=\"position: relative; height: 20px\"><div id=\"inner\" "
         "style=\"position: absolute; top: 0; width: 10px; height: 4px; line-height: 19px; "
         "background: blue\">&#8220;</div></div>",
         20, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, std::string("<div id=\"fixed\">") + r.body + "</div>");
        const rect fixed = box(d, "fixed");
        const rect after = box(d, "after");
        EXPECT_EQ(fixed.bottom - fixed.top, r.height);
        EXPECT_EQ(after.top, fixed.bottom);
        if (r.inner_height >= 0) {
            const rect inner = box(d, "inner");
            EXPECT_EQ(inner.bottom - inner.top, r.inner_height);
        } else {
            EXPECT_EQ(not_red(page_test::draw(d), after), 0);
        }
    }
}

// Blocks of fixed heights nested inside each other grow as the ones they
// hold grow: the words inside blocks moved down by a relative position, a
// margin, a padding or a border, beside a block that clips its words and
// one placed out of the flow. Where every box ends, as laid out before the
// blocks were found in one walk of the page.
TEST(grown_blocks, nested_blocks_of_fixed_height_grow_as_before) {
    page_folder folder;
    document d;
    load(d, folder,
         "<div id=\"a\" style=\"height: 10px\">"
         "<div id=\"b\" style=\"height: 6px; padding: 3px; border: 2px solid blue\">"
         "<p id=\"b1\" style=\"margin: 0\">Words enough to wrap onto three lines at the width "
         "of this narrow page, and more.</p>"
         "<div id=\"c\" style=\"height: 4px; overflow: hidden\"><p>Clipped words that pass the "
         "bottom of their block and do not count.</p></div>"
         "<div id=\"d\" style=\"height: 5px; margin-top: 7px; position: relative; top: 9px\">"
         "<div id=\"e\" style=\"max-height: 3px\"><span>Words in a span and a picture</span>"
         "<img id=\"pic\" src=\"tall.png\" style=\"height: 40px\"/></div></div></div>"
         "<div id=\"f\" style=\"position: absolute; height: 2px\">Placed out of the flow "
         "with words enough to wrap.</div></div>"
         "<div style=\"height: 200px\"></div>"
         "<div id=\"g\" style=\"height: 8px\"><div id=\"h\" style=\"height: 8px; "
         "padding-bottom: 30px\"><div id=\"i\" style=\"height: 8px\">Deep words, "
         "three blocks down and long enough to wrap once.</div></div></div>");
    const struct {
        const char* id;
        int top, bottom;
    } rows[] = {
        {"a", 10, 144},  {"b", 10, 144},  {"b1", 15, 55},    {"c", 73, 77},
        {"d", 104, 148}, {"e", 104, 148}, {"pic", 104, 144}, {"f", 144, 146},
        {"g", 344, 414}, {"h", 344, 414}, {"i", 344, 384},   {"after", 414, 714},
    };
    for (const auto& r : rows) {
        const rect got = box(d, r.id);
        EXPECT_EQ(got.top, r.top) << r.id;
        EXPECT_EQ(got.bottom, r.bottom) << r.id;
    }
}

// A page of fixed layout is shown whole at the size its design gives it:
// its boxes stay where the design puts them.
TEST(grown_blocks, a_page_of_fixed_layout_keeps_its_boxes_where_they_are) {
    page_folder folder;
    for (const bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed layout" : "flowing");
        document d;
        d.set_fixed_layout(fixed);
        d.set_viewport(400, 600);
        d.load_html("<html><head><meta name=\"viewport\" content=\"width=400, height=600\"/>"
                    "<style>body { margin: 10px; font: 16px/20px 'DejaVu Sans'; } pre { margin: 0; "
                    "}</style></head><body><div style=\"height: 200px\"><pre>" +
                        listing() + "</pre></div><div id=\"after\">After</div></body></html>",
                    platform::shell::file_url_from_path(folder.dir.string()) + "/");
        EXPECT_EQ(box(d, "after").top > 210, !fixed);
    }
}

} // namespace

#include "platform/html/common/url_util.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/png_file.h"
#include "platform/html/source/xhtml_prepass.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::html;
using platform::shell::file_url_from_path;

namespace {

const std::string fixtures = test_paths::source_dir() + "/platform/html/tests/fixtures";

using page_test::draw;
using page_test::pixels;

// Compares a drawing with a PNG of the fixtures, allowing for small
// differences of antialiasing. QUARLO_UPDATE_GOLDEN=1 writes the PNG instead.
void expect_matches_golden(pixels& p, const std::string& name) {
    std::string path = fixtures + "/" + name;
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(write_png(p.view(), path));
        return;
    }
    owned_bitmap golden;
    ASSERT_TRUE(read_png(path, golden)) << path;
    ASSERT_EQ(golden.width, p.width);
    ASSERT_EQ(golden.height, p.height);
    long differing = 0;
    int worst = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* a = p.at(x, y);
            const std::uint8_t* b = &golden.pixels[(static_cast<size_t>(y) * golden.width + x) * 4];
            int d = 0;
            for (int c = 0; c < 4; ++c)
                d = std::max(d, std::abs(a[c] - b[c]));
            worst = std::max(worst, d);
            if (d > 40)
                ++differing;
        }
    // anti-aliasing may move a few edge pixels; anything more is a real change
    long allowed = static_cast<long>(p.width) * p.height / 500;
    EXPECT_LT(differing, allowed) << name << ": worst difference " << worst;
    if (differing >= allowed)
        write_png(p.view(), test_paths::binary_dir() + "/" + name);
}

struct chapter_page {
    document d;
    chapter_page(int width = 480, int height = 560) {
        d.set_viewport(width, height);
        EXPECT_TRUE(d.navigate(file_url_from_path(fixtures + "/chapter.xhtml")));
    }
};

} // namespace

// ---- XHTML pre-pass ---------------------------------------------------------

TEST(xhtml_prepass, rewrites_what_an_html_parser_would_misread) {
    struct {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"self-closing anchor", "<html><body><a id=\"x\"/>text</body></html>",
         "<html><body><a id=\"x\"></a>text</body></html>"},
        {"span div title", "<html><head><title/></head><body><div/><span/>t</body></html>",
         "<html><head><title></title></head><body><div></div><span></span>t</body></html>"},
        {"void elements stay void", "<p>a<br/>b<img src=\"i.png\"/></p>",
         "<p>a<br/>b<img src=\"i.png\"/></p>"},
        {"xml declaration dropped", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>x</p>",
         "<p>x</p>"},
        {"cdata becomes text", "<p><![CDATA[a < b & c]]></p>", "<p>a &lt; b &amp; c</p>"},
        {"entities re-escaped", "<p title=\"&quot;q&quot;\">&lt;&amp;&gt;</p>",
         "<p title=\"&quot;q&quot;\">&lt;&amp;&gt;</p>"},
        {"undeclared entity of the dtd kept",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
         "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
         "<html><p>a&nbsp;b</p></html>",
         "<!DOCTYPE html><html><p>a&nbsp;b</p></html>"},
        {"html entity with a short doctype", "<!DOCTYPE html><p>a&nbsp;&mdash;b</p>",
         "<!DOCTYPE html><p>a&nbsp;&mdash;b</p>"},
        {"html entity without a doctype", "<p><a id=\"n\"/>a&nbsp;b</p>",
         "<p><a id=\"n\"></a>a&nbsp;b</p>"},
        {"style text stays raw", "<style>a > b { color: red }</style>",
         "<style>a > b { color: red }</style>"},
        {"not well-formed goes unchanged", "<p>one<br>two</p>", "<p>one<br>two</p>"},
        {"unknown attributes kept", "<p tag_posxx=\"12\">x</p>", "<p tag_posxx=\"12\">x</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xhtml_prepass(c.in), c.out) << c.name;
}

TEST(xhtml_prepass, never_loads_external_entities) {
    std::string secret = fs::temp_directory_path() / "quarlo_prepass_secret.txt";
    { std::ofstream(secret) << "SECRET"; }
    std::string page = "<!DOCTYPE p [<!ENTITY e SYSTEM \"file://" + secret + "\">]><p>&e;</p>";
    EXPECT_EQ(xhtml_prepass(page).find("SECRET"), std::string::npos);
    fs::remove(secret);
}

TEST(xhtml_prepass, self_closing_anchor_keeps_following_text_outside) {
    document d;
    d.set_viewport(400, 200);
    d.load_html("<html><body><p id=\"p\"><a id=\"x\"/>after</p></body></html>", "");
    auto a = d.get_element_by_id("x");
    ASSERT_TRUE(a);
    EXPECT_EQ(a.inner_text(), "");
    EXPECT_EQ(a.parent().id(), "p");
}

// ---- loading and drawing ----------------------------------------------------

TEST(html_document, document_complete_once_and_ready_state) {
    document d;
    int completes = 0;
    d.on_document_complete = [&] { ++completes; };
    d.set_viewport(200, 100);
    d.load_html("<html><body>x</body></html>", "file:///tmp/");
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(d.state(), ready_state::complete);
    EXPECT_EQ(d.base_url(), "file:///tmp/");
}

TEST(html_document, navigate_error_reports_status_and_keeps_page) {
    document d;
    int status = 0;
    d.on_navigate_error = [&](int s) { status = s; };
    d.set_viewport(200, 100);
    d.load_html("<html><body><p id=\"keep\">x</p></body></html>", "");
    EXPECT_FALSE(d.navigate("file:///no/such/file.html"));
    EXPECT_EQ(status, navigate_error_not_found);
    EXPECT_TRUE(d.get_element_by_id("keep"));
}

TEST(html_document, body_background_comes_out_exact_and_unpainted_stays_transparent) {
    document d;
    d.set_viewport(64, 48);
    d.load_html("<html><body style=\"background-color: rgb(255,254,253)\">x</body></html>", "");
    pixels p = draw(d);
    for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {40, 30}}) {
        const std::uint8_t* px = p.at(x, y);
        EXPECT_EQ(px[0], 0xFD);
        EXPECT_EQ(px[1], 0xFE);
        EXPECT_EQ(px[2], 0xFF);
        EXPECT_EQ(px[3], 0xFF);
    }
    // a bitmap whose rows are padded is drawn row by row, padding untouched
    std::vector<std::uint8_t> padded(static_cast<size_t>(48) * (64 * 4 + 12), 0x55);
    d.draw(bitmap_view{64, 48, 64 * 4 + 12, padded.data()});
    EXPECT_EQ(padded[static_cast<size_t>(47) * (64 * 4 + 12) + 63 * 4 + 0], 0xFD);
    EXPECT_EQ(padded[static_cast<size_t>(47) * (64 * 4 + 12) + 63 * 4 + 3], 0xFF);
    EXPECT_EQ(padded[64 * 4 + 4], 0x55);
    d.load_html("<html><body><p>x</p></body></html>", "");
    p = draw(d);
    EXPECT_EQ(p.at(63, 47)[3], 0);
    EXPECT_EQ(p.at(0, 0)[3], 0);
}

// A list's circle and disc bullets are drawn alone: no line joins them to
// the text drawn before.
TEST(html_document, list_bullets_draw_no_line_from_the_text_before) {
    for (const char* kind : {"circle", "disc"}) {
        SCOPED_TRACE(kind);
        document d;
        d.set_viewport(300, 200);
        // A list placed relatively is drawn after the page's other text.
        d.load_html(std::string("<html><body style=\"margin:0; font: 16px 'DejaVu Sans'\"><p "
                                "style=\"margin:0 0 40px 0; text-align:right\">words</p><ul "
                                "style=\"margin:0; position:relative; list-style-type:") +
                        kind + "\"><li id=\"li\">item</li></ul></body></html>",
                    "");
        const rect li = d.get_element_by_id("li").bounding_client_rect();
        const pixels p = draw(d);
        // Nothing is drawn in the rows between the paragraph and the list.
        int inked = 0;
        for (int y = 24; y < li.top - 2; ++y)
            for (int x = 0; x < p.width; ++x)
                inked += p.at(x, y)[3] != 0;
        EXPECT_EQ(inked, 0);
        // The bullet itself is drawn, left of the item's text.
        int bullet = 0;
        for (int y = li.top; y < li.bottom; ++y)
            for (int x = 0; x < li.left; ++x)
                bullet += p.at(x, y)[3] != 0;
        EXPECT_GT(bullet, 4);
    }
}

TEST(html_document, body_style_is_merged_not_replaced) {
    document d;
    d.set_viewport(64, 48);
    d.load_html("<html><body style=\"color: red; background-image: url('a.png')\">x</body></html>",
                "");
    EXPECT_EQ(d.body_style("background-image"), "url('a.png')");
    EXPECT_EQ(d.body_style("background-color"), "");
    d.set_body_style("background-image", "none");
    d.set_body_style("background-color", "rgb(255,254,253)");
    EXPECT_EQ(d.body_style("color"), "red");
    EXPECT_EQ(d.body_style("background-image"), "none");
    EXPECT_EQ(d.body_style("background-color"), "rgb(255,254,253)");
    pixels p = draw(d);
    EXPECT_EQ(p.at(60, 44)[0], 0xFD);
    EXPECT_EQ(p.at(60, 44)[2], 0xFF);
}

TEST(html_document, body_style_put_back_restores_the_sheet_and_inline_styles) {
    document d;
    d.set_viewport(64, 48);
    d.load_html("<html><head><style>body { background-color: rgb(0,0,200); }</style></head><body>"
                "<div style=\"margin-top: 20px; height: 20px; background-color: "
                "rgb(200,0,0)\"></div></body></html>",
                "");
    d.set_body_style("background-color", "rgb(255,254,253)");
    pixels p = draw(d);
    EXPECT_EQ(p.at(1, 1)[0], 0xFD);
    d.set_body_style("background-color", ""); // the saved inline value was empty
    EXPECT_EQ(d.body_style("background-color"), "");
    p = draw(d);
    EXPECT_EQ(p.at(1, 1)[0], 200);   // blue of the style sheet again
    EXPECT_EQ(p.at(30, 35)[2], 200); // the div keeps its own inline red
}

// An inline display that is no display of CSS is dropped, as browsers drop
// an invalid declaration: the element keeps what the style sheets give it
// (a paragraph stays a block of its own, not a run of the line before).
// A display the sheets know, and one said with "!important", stay.
TEST(html_document, an_inline_display_that_css_does_not_know_is_left_out) {
    document d;
    d.set_viewport(400, 300);
    d.load_html("<html><body style=\"margin: 0\">"
                "<p id=\"a\" style=\"margin: 0\">one</p>"
                "<p id=\"b\" style=\"margin: 0; display: visible; color: red\">two</p>"
                "<p id=\"c\" style=\"margin: 0; display:[bc:shown]\">three</p>"
                "<p id=\"d\" style=\"display: none\">four</p>"
                "<span id=\"e\" style=\"display: block !important\">five</span>"
                "<span id=\"f\">six</span><span id=\"g\" style=\"display: inline\">seven</span>"
                "</body></html>",
                "");
    const auto top = [&d](const char* id) { return d.get_element_by_id(id).offset_top(); };
    EXPECT_EQ(top("a"), 0);
    EXPECT_GT(top("b"), top("a")); // a line of its own
    EXPECT_GT(top("c"), top("b"));
    EXPECT_EQ(d.get_element_by_id("b").attribute("style").value_or(""),
              "margin: 0; color: red;"); // the other declarations kept
    EXPECT_EQ(d.get_element_by_id("d").offset_height(), 0);
    EXPECT_GT(top("e"), top("c"));
    EXPECT_GT(top("f"), top("e")); // after the block
    EXPECT_EQ(top("g"), top("f")); // on the line of the span before it
}

// ---- DOM reads --------------------------------------------------------------

TEST(html_document, element_positions_and_offset_parents) {
    document d;
    d.set_viewport(400, 300);
    d.load_html("<html><body style=\"margin: 8px\">"
                "<div id=\"box\" style=\"position: relative; margin-left: 20px; padding: 5px; "
                "border: 2px solid black\">"
                "<p id=\"inner\" style=\"margin: 0; padding-left: 3px\">in <span "
                "id=\"s\">word</span></p></div>"
                "<p id=\"after\" style=\"margin: 10px 0; height: 30px\" data-pos=\"77\">x</p>"
                "</body></html>",
                "");
    auto box = d.get_element_by_id("box");
    auto inner = d.get_element_by_id("inner");
    auto span = d.get_element_by_id("s");
    ASSERT_TRUE(box && inner && span);
    EXPECT_EQ(box.tag_name(), "DIV");
    EXPECT_EQ(box.offset_parent().tag_name(), "BODY");
    EXPECT_EQ(box.offset_left(), 28); // body margin + own margin
    EXPECT_EQ(box.offset_top(), 8);
    EXPECT_EQ(inner.offset_parent(), box); // positioned ancestor
    EXPECT_EQ(inner.offset_left(), 5);     // the parent's padding; its border is not counted
    EXPECT_EQ(inner.offset_top(), 5);
    EXPECT_EQ(span.offset_parent(), box);
    EXPECT_GT(span.offset_left(), 5 + 3); // after "in "
    EXPECT_GT(span.offset_width(), 0);
    auto after = d.get_element_by_id("after");
    EXPECT_EQ(after.attribute("data-pos").value_or(""), "77");
    EXPECT_FALSE(after.attribute("nothing").has_value());
    rect r = after.bounding_client_rect();
    EXPECT_EQ(r.bottom - r.top, 30);
    EXPECT_EQ(d.body().offset_parent(), element());
}

// What an element paints reaches above its top where an inline box of its
// first line rises above the line with its padding and border (a page
// number in a box): by as much as that box's border box lies above the
// element's. Words alone, or a box placed out of the flow, do not.
TEST(html_document, an_inline_box_of_the_first_line_rises_above_its_element) {
    document d;
    d.set_viewport(400, 600);
    const char* box = "font-size: 12px; padding: 5px; ";
    d.load_html(std::string("<html><body style=\"margin: 0; font-size: 16px; line-height: "
                            "20px\">"
                            "<p style=\"margin: 0\">before</p>"
                            "<section id=\"border\"><div><span id=\"border-box\" style=\"") +
                    box +
                    "border: 1px solid black\">170</span></div></section>"
                    "<section id=\"background\"><div>words <b><span "
                    "id=\"background-box\" style=\"" +
                    box +
                    "background: #ccc\">171</span></b></div></section>"
                    "<section id=\"words\"><div><span style=\"" +
                    box +
                    "\">172</span> words</div></section>"
                    "<section id=\"placed\"><div><span style=\"" +
                    box +
                    "border: 1px solid black; position: absolute; top: 0\">173</span>"
                    "words</div></section>"
                    "<section id=\"after-empty\"><div></div><div><span style=\"" +
                    box +
                    "border: 1px solid black\">174</span></div></section>"
                    "</body></html>",
                "");
    const auto rise = [&d](const char* id) { return d.get_element_by_id(id).painted_rise(); };
    const auto top = [&d](const char* id) { return d.get_element_by_id(id).offset_top(); };
    EXPECT_GT(rise("border"), 0);
    EXPECT_EQ(rise("border"), top("border") - top("border-box"));
    EXPECT_GT(rise("background"), 0);
    EXPECT_EQ(rise("background"), top("background") - top("background-box"));
    EXPECT_EQ(rise("words"), 0);
    EXPECT_EQ(rise("placed"), 0);
    EXPECT_EQ(rise("border-box"), 0);
    // An empty block holds no line: the first line is the next block's.
    EXPECT_EQ(rise("after-empty"), rise("border"));
}

TEST(html_document, scroll_sizes_and_margins) {
    document d;
    d.set_viewport(300, 200);
    d.load_html("<html><body style=\"margin: 8px\"><div style=\"width: 500px; height: "
                "900px\">x</div></body></html>",
                "");
    EXPECT_EQ(d.body_margin("left"), "8px");
    EXPECT_EQ(d.body_margin("top"), "8px");
    EXPECT_GE(d.body_scroll_width(), 500);
    EXPECT_EQ(d.body_scroll_height() + 8, 900 + 16);
    d.scroll_to(0, 5000);
    EXPECT_EQ(d.scroll_top(), 916 - 200); // clamped to the content
    d.set_zoom(200);
    d.scroll_to(0, 0);
    EXPECT_EQ(d.body_scroll_height() + 8, 916); // document pixels do not change with zoom
}

// The engine places a block by the margin it collapsed with its first
// child's in the layout before, so a page's first layout kept apart margins
// that every later one collapses: a paragraph in a list item stood a margin
// further from the paragraph before the list when the page was first shown.
// Every layout collapses them as a browser does: the paragraph in the list
// item stands as far from the one before as two paragraphs do.
TEST(html_document, margins_of_nested_blocks_collapse_from_the_first_layout) {
    struct gaps {
        int first = 0, later = 0;
    };
    const auto gap_of = [](const std::string& body) {
        document d;
        d.set_viewport(400, 300);
        d.load_html("<html><head><style>body { margin: 0; font: 16px/20px 'DejaVu Sans'; } p, "
                    "ul { margin: 16px 0; }</style></head><body>" +
                        body + "</body></html>",
                    "");
        const auto gap = [&] {
            return d.get_element_by_id("b").bounding_client_rect().top -
                   d.get_element_by_id("a").bounding_client_rect().top;
        };
        gaps out;
        out.first = gap();
        d.set_viewport(300, 300);
        gap();
        d.set_viewport(400, 300);
        out.later = gap();
        return out;
    };
    const gaps paragraphs = gap_of("<p id=\"a\">A</p><p id=\"b\">B</p>");
    EXPECT_EQ(paragraphs.first, 36);
    for (const char* body :
         {"<p id=\"a\">A</p><ul><li><p id=\"b\">B</p></li></ul>",
          "<p id=\"a\">A</p><ul><li><ul><li><p id=\"b\">B</p></li></ul></li></ul>"}) {
        SCOPED_TRACE(body);
        const gaps list = gap_of(body);
        EXPECT_EQ(list.first, list.later);
        EXPECT_EQ(list.first, paragraphs.first);
    }
}

TEST(html_document, element_from_point_finds_a_link_and_its_absolute_href) {
    chapter_page page;
    auto link = page.d.get_element_by_id("link");
    ASSERT_TRUE(link);
    rect r = link.bounding_client_rect();
    auto hit = page.d.element_from_point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.tag_name(), "A");
    EXPECT_EQ(hit.href(), "notes/two.xhtml#n1");
    EXPECT_EQ(hit.href_absolute(), file_url_from_path(fixtures + "/notes/two.xhtml") + "#n1");
    // the parent walk reaches the body
    element e = hit;
    int depth = 0;
    while (e && e.tag_name() != "BODY" && depth < 10)
        e = e.parent(), ++depth;
    EXPECT_EQ(e.tag_name(), "BODY");
}

// ---- golden images --------------------------------------------------------------

TEST(html_golden, chapter) {
    chapter_page page;
    pixels p = draw(page.d);
    expect_matches_golden(p, "chapter.png");
}

// One line of each script of current books, in the fonts fontconfig picks
// for the page's default family. A character that no installed font has
// comes out as a box holding its code.
TEST(html_golden, a_line_of_each_script_draws_no_missing_glyph_box) {
    struct script_line {
        const char* script;
        const char* text;
    };
    const script_line lines[] = {
        {"Devanagari", "\u0939\u093f\u0928\u094d\u0926\u0940 \u092e\u0947\u0902 \u090f\u0915 "
                       "\u092a\u0902\u0915\u094d\u0924\u093f"},
        {"Arabic",
         "\u0633\u0637\u0631 \u0648\u0627\u062d\u062f \u0628\u0627\u0644\u0644\u063a\u0629 "
         "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
        {"Hebrew",
         "\u05e9\u05d5\u05e8\u05d4 \u05d0\u05d7\u05ea \u05d1\u05e2\u05d1\u05e8\u05d9\u05ea"},
        {"Japanese",
         "\u65e5\u672c\u8a9e\u306e\u4e00\u884c\u3067\u3059\u3002\u3072\u3089\u304c\u306a"
         "\u3068\u30ab\u30bf\u30ab\u30ca"},
        {"Chinese", "\u8fd9\u662f\u4e00\u884c\u4e2d\u6587\u6587\u5b57\u3002"},
    };
    std::string page = "<html><body style=\"margin: 6px; font-size: 20px\">";
    for (const auto& line : lines) {
        document d;
        d.set_viewport(480, 40);
        d.load_html(std::string("<html><body><p>") + line.text + "</p></body></html>", "");
        draw(d);
        EXPECT_EQ(d.missing_glyphs(), 0) << line.script;
        page += std::string("<p style=\"margin: 0 0 6px 0\">") + line.text + "</p>";
    }
    page += "</body></html>";

    // The count does see a box: no font has this private-use character.
    document unknown;
    unknown.set_viewport(480, 40);
    unknown.load_html("<html><body><p>a\U000F0000b</p></body></html>", "");
    draw(unknown);
    EXPECT_EQ(unknown.missing_glyphs(), 1);

    document all;
    all.set_viewport(400, 200);
    all.load_html(page, "");
    pixels p = draw(all);
    EXPECT_EQ(all.missing_glyphs(), 0);
    expect_matches_golden(p, "scripts.png");
}

TEST(html_golden, chapter_with_body_background_changed) {
    chapter_page page;
    page.d.set_body_style("background-color", "rgb(255,254,253)");
    pixels p = draw(page.d);
    const std::uint8_t* corner = p.at(p.width - 1, p.height - 1);
    EXPECT_EQ(corner[0], 0xFD);
    EXPECT_EQ(corner[1], 0xFE);
    EXPECT_EQ(corner[2], 0xFF);
    expect_matches_golden(p, "chapter_background.png");
}

TEST(html_golden, chapter_with_selection) {
    chapter_page page;
    auto p1 = page.d.get_element_by_id("p1");
    rect r = p1.bounding_client_rect();
    text_range a = page.d.range_from_point(r.left + 40, r.top + 5);
    text_range b = page.d.range_from_point(r.left + 200, r.top + 25);
    a.set_end_point(end_point::end_to_start, b);
    ASSERT_TRUE(a.select());
    EXPECT_EQ(page.d.selection_type(), "Text");
    pixels p = draw(page.d);
    expect_matches_golden(p, "chapter_selection.png");
}

TEST(html_document, odd_pages_load_draw_and_answer_without_failing) {
    const char* pages[] = {
        "",
        "just text, no markup",
        "<html><head><title>t</title></head></html>",
        "<p>unclosed <b>bold <i>both</p> after",
        "<html><body><table><tr><td><table><tr><td>deep</td></tr></table></td></tr></table></"
        "body></html>",
        "<html><body><img src=\"missing.png\"/><img src=\"data:x\"/><a "
        "href=\"javascript:alert(1)\">j</a></body></html>",
    };
    for (const char* page : pages) {
        document d;
        d.set_viewport(120, 80);
        d.load_html(page, "file:///nowhere/");
        EXPECT_EQ(d.state(), ready_state::complete) << page;
        pixels p = draw(d);
        (void)p;
        d.body_scroll_height();
        d.element_from_point(10, 10);
        text_range all = d.body_range();
        all.text();
        all.html_text();
        text_range r = d.range_from_point(5, 5);
        r.expand_to_word();
        d.anchor_before(r.start, "");
        d.mouse_move(10, 10, false);
        d.mouse_down(10, 10, 0);
        d.mouse_up(10, 10, 0);
        d.key_down(0x22, false);
    }
}

TEST(html_document, about_blank_then_written_page) {
    document d;
    d.set_viewport(200, 100);
    std::vector<std::string> order;
    d.on_document_complete = [&] {
        order.push_back(d.location());
        // the host writes its page when the empty document is complete
        if (order.size() == 1)
            d.load_html("<html><body><p id=\"w\">written</p></body></html>", "");
    };
    EXPECT_TRUE(d.navigate("about:blank"));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "about:blank");
    EXPECT_EQ(order[1], "about:blank");
    EXPECT_TRUE(d.get_element_by_id("w"));
}

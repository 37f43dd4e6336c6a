// MathML is laid out as a browser lays it out: scripts raised and lowered in
// a smaller size, fractions stacked over their bar, radicals over their base,
// limits stacked, tables in rows and columns, operators spaced, single
// letters in italics; the rewrite keeps the formula's text and the position
// markers that map a selection back to the page, and costs linear work on a
// formula nested without end.
#include "platform/html/document/html_document.h"
#include "platform/html/source/mathml_layout.h"
#include "platform/html/tests/page_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::html;

// The text a page shows of `html`: tags left out.
std::string text_of(const std::string& html) {
    std::string text;
    bool tag = false;
    for (char c : html) {
        if (c == '<')
            tag = true;
        else if (c == '>')
            tag = false;
        else if (!tag)
            text += c;
    }
    return text;
}

TEST(mathml_layout, blanks_between_elements_go_and_signs_stand_in_elements_of_their_own) {
    const struct {
        const char* name;
        const char* math;
        const char* text; // what the formula shows
    } cases[] = {
        {"squares",
         "<math> <msup> <mi>x</mi> <mn>2</mn> </msup> <mo>+</mo> <msup> <mi>y</mi> "
         "<mn>2</mn> </msup> <mo>=</mo> <mn>1</mn> </math>",
         "x2+y2=1"},
        {"root over a fraction", "<math><mfrac><msqrt><mn>3</mn></msqrt><mn>2</mn></mfrac></math>",
         "√32"},
        {"index before its radical", "<math><mroot><mi>x</mi><mn>3</mn></mroot></math>", "3√x"},
        {"fences and separators",
         "<math><mfenced open=\"[\" close=\"]\"><mi>a</mi><mi>b</mi></mfenced></math>", "[a,b]"},
        {"no separators", "<math><mfenced separators=\"\"><mi>a</mi><mi>b</mi></mfenced></math>",
         "(ab)"},
        {"upper script first", "<math><msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup></math>",
         "x2i"},
        {"limits over and under",
         "<math><munderover><mo>∑</mo><mi>i</mi><mi>n</mi></munderover></math>", "n∑i"},
        {"token text trimmed", "<math><mo mathsize=\"big\"> ∑</mo><mtext> a b </mtext></math>",
         "∑a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = std::string("<p>a ") + c.math + " b</p>";
        const std::string out = with_mathml_layout(page);
        EXPECT_EQ(text_of(out), std::string("a ") + c.text + " b") << out;
    }
    // The radical and the brackets are signs in elements of their own.
    const std::string root = with_mathml_layout("<math><msqrt><mn>3</mn></msqrt></math>");
    EXPECT_NE(root.find("<m-radix>√</m-radix>"), std::string::npos) << root;
    const std::string fenced =
        with_mathml_layout("<math><mfenced><mi>a</mi><mi>b</mi></mfenced></math>");
    EXPECT_NE(fenced.find("<m-fence>(</m-fence>"), std::string::npos) << fenced;
    EXPECT_NE(fenced.find("<m-sep>,</m-sep>"), std::string::npos) << fenced;
}

TEST(mathml_layout, added_elements_carry_the_marker_of_what_they_hold) {
    const std::string out = with_mathml_layout(
        "<math tag_posxx=\"0\"><mfrac tag_posxx=\"0\"><mi tag_posxx=\"0\">a</mi>"
        "<mi tag_posxx=\"1\">b</mi></mfrac><msqrt tag_posxx=\"2\"><mn tag_posxx=\"2\">3</mn>"
        "</msqrt><msup tag_posxx=\"3\"><mi tag_posxx=\"3\">x</mi><mn tag_posxx=\"4\">2</mn>"
        "</msup></math>");
    EXPECT_NE(out.find("<m-num tag_posxx=\"0\" style=\"font-size:71%;\"><mi tag_posxx=\"0\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<m-den tag_posxx=\"1\" style=\"font-size:71%;\"><mi tag_posxx=\"1\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<m-radix tag_posxx=\"2\">√</m-radix><m-radicand tag_posxx=\"2\" "
                       "style=\"line-height:1;\">"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "<m-sup tag_posxx=\"4\" style=\"font-size:71%;top:-0.600em;\"><mn tag_posxx=\"4\""),
        std::string::npos)
        << out;
}

TEST(mathml_layout, tokens_get_their_style_and_operators_their_spacing) {
    const struct {
        const char* name;
        const char* math;
        const char* expect; // in the rewritten formula
    } cases[] = {
        {"single letter in italics", "<math><mi>x</mi></math>",
         "<mi style=\"font-style:italic;\">x</mi>"},
        {"a name upright", "<math><mi>sin</mi></math>", "<mi>sin</mi>"},
        {"a letter made upright", "<math><mi mathvariant=\"normal\">d</mi></math>",
         "<mi mathvariant=\"normal\" style=\"font-style:normal;\">d</mi>"},
        {"a letter by reference", "<math><mi>&#x3B1;</mi></math>",
         "<mi style=\"font-style:italic;\">&#x3B1;</mi>"},
        {"a Greek letter", "<math><mi>λ</mi></math>", "<mi style=\"font-style:italic;\">λ</mi>"},
        {"a sign upright", "<math><mi>∞</mi><mi>&#8706;</mi></math>", "<mi>∞</mi><mi>&#8706;</mi>"},
        {"the page's own style after ours", "<math><mi style=\"color:red\">x</mi></math>",
         "<mi style=\"font-style:italic;color:red\">x</mi>"},
        {"relation", "<math><mi>a</mi><mo>=</mo><mi>b</mi></math>",
         "<mo style=\"padding-left:.2778em;padding-right:.2778em;\">=</mo>"},
        {"binary operator", "<math><mi>a</mi><mo>+</mo><mi>b</mi></math>",
         "<mo style=\"padding-left:.2222em;padding-right:.2222em;\">+</mo>"},
        {"a sign is no binary operator", "<math><mo>-</mo><mi>b</mi></math>", "<mo>−</mo>"},
        {"nor after a relation", "<math><mi>x</mi><mo>=</mo><mo>-</mo><mn>3</mn></math>",
         "</mo><mo>−</mo><mn>3</mn>"},
        {"but after a bracket", "<math><mo>)</mo><mo>-</mo><mn>3</mn></math>",
         "<mo style=\"padding-left:.2222em;padding-right:.2222em;\">−</mo>"},
        {"a relation keeps its spacing at a row's start", "<math><mo>=</mo><mi>b</mi></math>",
         "<mo style=\"padding-left:.2778em;padding-right:.2778em;\">=</mo>"},
        {"punctuation", "<math><mi>a</mi><mo>,</mo><mi>b</mi></math>",
         "<mo style=\"padding-right:.1667em;\">,</mo>"},
        {"a decimal point is no punctuation",
         "<math><mn>0</mn><mo class=\"MathClass-punc\">.</mo><mn>23</mn></math>",
         "<mo class=\"MathClass-punc\">.</mo>"},
        {"colours asked for", "<math><mi mathcolor=\"red\" mathbackground=\"#ff0\">x</mi></math>",
         "style=\"font-style:italic;color:red;background-color:#ff0;\">x</mi>"},
        {"and no more style in their name",
         "<math><mi mathcolor=\"red;display:none\">x</mi></math>",
         "<mi mathcolor=\"red;display:none\" style=\"font-style:italic;\">x</mi>"},
        {"a combining accent alone drawn in its spacing form",
         "<math><mover accent=\"true\"><mi>A</mi><mo>\u0302</mo></mover></math>",
         "<m-over style=\"line-height:.5em;\"><mo>ˆ</mo></m-over>"},
        {"a bar over", "<math><mover><mi>z</mi><mo>\u00AF</mo></mover></math>",
         "<m-overbar style=\"line-height:1;\"><mi style=\"font-style:italic;\">z</mi></m-overbar>"
         "<m-hidden><mo>\u00AF</mo></m-hidden>"},
        {"a bar under", "<math><munder><mi>z</mi><mo>_</mo></munder></math>",
         "<m-underbar style=\"line-height:1;\"><mi style=\"font-style:italic;\">z</mi>"
         "</m-underbar><m-hidden><mo>_</mo></m-hidden>"},
        {"space of a width", "<math><mspace width=\"2em\"></mspace></math>",
         "<mspace width=\"2em\" style=\"width:2em;\"></mspace>"},
        {"space of a width the engine cannot read",
         "<math><mspace width=\"2em;background:url(x)\"></mspace></math>",
         "<mspace width=\"2em;background:url(x)\"></mspace>"},
        {"a table's column alignment",
         "<math><mtable columnalign=\"left right\"><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd>"
         "<mtd><mi>c</mi></mtd></mtr></mtable></math>",
         "<mtd style=\"text-align:left;\"><mi style=\"font-style:italic;\">a</mi></mtd><mtd "
         "style=\"text-align:right;\"><mi style=\"font-style:italic;\">b</mi></mtd><mtd "
         "style=\"text-align:right;\">"},
        {"only the first child of semantics",
         "<math><semantics><mi>x</mi><annotation>x</annotation></semantics></math>",
         "<m-hidden><annotation>x</annotation></m-hidden>"},
        {"a formula in capitals", "<Math><MI>x</MI></Math>",
         "<math><mi style=\"font-style:italic;\">x</mi></math>"},
        {"a prefixed formula", "<m:math><m:mi>x</m:mi></m:math>",
         "<math><mi style=\"font-style:italic;\">x</mi></math>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = with_mathml_layout(c.math);
        EXPECT_NE(out.find(c.expect), std::string::npos) << out;
    }
}

TEST(mathml_layout, what_is_no_formula_stays_as_it_was) {
    const char* const pages[] = {
        "<p>no formula, math only in words</p>",
        "<p><!-- <math><mi>x</mi></math> --></p>",
        "<style>p::before { content: \"<math>\"; }</style><p>x</p>",
        "<p title=\"<math>\">x</p>",
        // A formula without its end stays as written from its start on.
        "<p>a <math><mi>x</mi> <mn>2</mn></p>",
    };
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(with_mathml_layout(page), page);
    }
    // What follows a formula is kept as written.
    EXPECT_EQ(with_mathml_layout("<p>a <math><mi>sin</mi></math> <b>b</b>  c</p>"),
              "<p>a <math><mi>sin</mi></math> <b>b</b>  c</p>");
}

// A formula nested a hundred thousand deep, and one with a hundred thousand
// end tags that close nothing: the rewrite keeps every token (past the bound
// of levels laid out as written) in work linear in the page, so this runs in
// moments, where work for each level at each level would take minutes.
TEST(mathml_layout, a_formula_nested_without_end_keeps_its_tokens_as_written) {
    constexpr int levels = 100000;
    std::string deep = "<math>";
    for (int i = 0; i < levels; ++i)
        deep += "<msqrt><mi>x</mi>";
    for (int i = 0; i < levels; ++i)
        deep += "</msqrt>";
    deep += "</math>";
    const std::string out = with_mathml_layout(deep);
    std::size_t tokens = 0;
    for (std::size_t at = out.find(">x<"); at != std::string::npos; at = out.find(">x<", at + 1))
        ++tokens;
    EXPECT_EQ(tokens, static_cast<std::size_t>(levels));
    // Laid out down to the bound, as written below it.
    std::size_t radicals = 0;
    for (std::size_t at = out.find("<m-radix>"); at != std::string::npos;
         at = out.find("<m-radix>", at + 1))
        ++radicals;
    EXPECT_EQ(radicals, max_math_layout_depth);

    std::string unmatched = "<math><mi>x</mi>";
    for (int i = 0; i < levels; ++i)
        unmatched += "<mrow>";
    for (int i = 0; i < levels; ++i)
        unmatched += "</mi>";
    unmatched += "</math>";
    EXPECT_EQ(text_of(with_mathml_layout(unmatched)), "x");
}

// --- laid out by the page engine --------------------------------------------

class mathml_page : public ::testing::Test {
protected:
    void load(const std::string& body, int width = 600) {
        d.set_viewport(width, 400);
        d.load_html("<html><head><style>body { margin: 0; font: 20px 'DejaVu Serif'; }"
                    "</style></head><body>" +
                        body + "</body></html>",
                    "");
    }
    rect box(const char* id) { return d.get_element_by_id(id).bounding_client_rect(); }
    document d;
};

// Whether text or a line is drawn at (x, y): the page paints nothing else,
// and what it leaves unpainted stays transparent.
bool ink_at(const page_test::pixels& p, int x, int y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height && p.at(x, y)[3] > 128;
}

// Rows of the box with ink.
std::vector<int> ink_rows(const page_test::pixels& p, const rect& r) {
    std::vector<int> rows;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, p.height); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, p.width); ++x)
            if (ink_at(p, x, y)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(mathml_page, scripts_are_raised_and_lowered_in_a_smaller_size) {
    load("<p><math><msup><mi id=\"x\">x</mi><mn id=\"sup\">2</mn></msup><msub><mi "
         "id=\"y\">y</mi><mi id=\"sub\">i</mi></msub><msubsup><mi id=\"z\">z</mi><mn "
         "id=\"lo\">0</mn><mn id=\"hi\">1</mn></msubsup></math></p>");
    const rect x = box("x"), sup = box("sup"), y = box("y"), sub = box("sub");
    const rect z = box("z"), lo = box("lo"), hi = box("hi");
    EXPECT_LT(sup.bottom - sup.top, x.bottom - x.top);
    EXPECT_LT(sup.top, x.top);
    EXPECT_GT(sup.left, x.left);
    EXPECT_LT(sub.bottom - sub.top, y.bottom - y.top);
    EXPECT_GT(sub.bottom, y.bottom);
    EXPECT_LT(hi.top, z.top);
    EXPECT_GT(lo.bottom, z.bottom);
    EXPECT_LE(hi.bottom, lo.top + 2); // one above the other
    EXPECT_GT(lo.left, z.left);
    EXPECT_EQ(d.get_element_by_id("sup").current_style("font-size"), "14px");
}

// The top and bottom rows of ink in the columns of `r`, over the rows
// from `top` to `bottom`.
std::pair<int, int> ink_span(const page_test::pixels& p, const rect& r, int top, int bottom) {
    const std::vector<int> rows = ink_rows(p, {r.left, top, r.right, bottom});
    if (rows.empty())
        return {-1, -1};
    return {rows.front(), rows.back()};
}

// The engine draws text moved by the offset of the nearest raised or
// lowered element only, and an inline box moved by none: a script of a
// script, and a fraction or a pair of scripts in a script, still stand
// above or below the script they belong to. (The engine's element boxes do
// not show where a script of a script is drawn: its ink does.)
TEST_F(mathml_page, scripts_of_scripts_and_boxes_in_scripts_move_with_them) {
    load("<p><math><msup><mi>e</mi><mrow><mi id=\"x\">x</mi><msup><mi>y</mi><mn "
         "id=\"two\">2</mn></msup></mrow></msup><mspace width=\"1em\"></mspace><msub><mi>a</mi>"
         "<msub><mi id=\"b\">b</mi><mi id=\"c\">c</mi></msub></msub><mspace "
         "width=\"1em\"></mspace><msup><mi id=\"e\">e</mi><mfrac><mn id=\"one\">1</mn><mn "
         "id=\"half\">2</mn></mfrac></msup><mspace width=\"1em\"></mspace><msup><mi "
         "id=\"f\">f</mi><msubsup><mi>x</mi><mi>i</mi><mn id=\"sq\">2</mn></msubsup></msup>"
         "</math></p>");
    const page_test::pixels p = page_test::draw(d);
    const auto ink = [&](const char* id) { return ink_span(p, box(id), 0, 120); };
    EXPECT_LT(ink("two").first, ink("x").first - 3);
    EXPECT_GT(ink("c").second, ink("b").second + 2);
    EXPECT_LT(ink("half").second, ink("e").second - 3); // the whole fraction raised
    EXPECT_LT(ink("sq").first, ink("f").first - 1);
}

TEST_F(mathml_page, a_fraction_stands_over_its_bar_and_a_radical_over_its_base) {
    load("<p>a <math><mfrac><mn id=\"num\">1</mn><mn id=\"den\">2</mn></mfrac><mo>+</mo>"
         "<msqrt><mn id=\"radicand\">3</mn></msqrt></math> b</p>");
    const rect num = box("num"), den = box("den");
    EXPECT_LE(num.bottom, den.top);
    EXPECT_LT(std::abs((num.left + num.right) - (den.left + den.right)), 4); // centred
    page_test::pixels p = page_test::draw(d);
    // The bar: a row of ink between the two, wider than either.
    bool bar = false;
    for (int row : ink_rows(p, {num.left - 2, num.bottom - 1, num.right + 2, den.top + 2}))
        bar = bar || (ink_at(p, num.left, row) && ink_at(p, num.right - 1, row));
    EXPECT_TRUE(bar);
    // The radical's bar: ink right above the radicand's glyph, over its whole width.
    const rect radicand = box("radicand");
    bool over = false;
    for (int y = radicand.top - 3; y <= radicand.top + 1; ++y)
        over = over || (ink_at(p, radicand.left + 1, y) && ink_at(p, radicand.right - 2, y));
    EXPECT_TRUE(over);
}

// A radical over a fraction: the radical's bar above the numerator, the
// fraction on the line's middle as beside it.
TEST_F(mathml_page, a_radical_over_a_fraction_stands_over_all_of_it) {
    load("<p>a <math><msqrt><mfrac><mi id=\"top\">a</mi><mi id=\"bottom\">b</mi></mfrac>"
         "</msqrt><mfrac><mi id=\"top2\">a</mi><mi id=\"bottom2\">b</mi></mfrac></math> b</p>");
    const rect top = box("top"), bottom = box("bottom");
    EXPECT_LE(top.bottom, bottom.top);
    page_test::pixels p = page_test::draw(d);
    // (The columns of the radicand hold the radical's bar too: the glyphs'
    // lowest rows are compared; the radicand's bar takes a row above it.)
    EXPECT_NEAR(ink_span(p, bottom, 0, 120).second, ink_span(p, box("bottom2"), 0, 120).second, 1);
    bool over = false;
    for (int y = top.top - 4; y <= top.top + 1; ++y)
        over = over || (ink_at(p, top.left + 1, y) && ink_at(p, top.right - 2, y));
    EXPECT_TRUE(over);
}

TEST_F(mathml_page, limits_stack_and_a_table_keeps_its_rows_and_columns) {
    load("<p><math><munderover><mo id=\"sum\">∑</mo><mi id=\"under\">i</mi><mi "
         "id=\"over\">n</mi></munderover><mtable><mtr><mtd><mn id=\"a\">1</mn></mtd><mtd><mn "
         "id=\"b\">0</mn></mtd></mtr><mtr><mtd><mn id=\"c\">0</mn></mtd><mtd><mn "
         "id=\"e\">1</mn></mtd></mtr></mtable></math></p>");
    const rect sum = box("sum"), under = box("under"), over = box("over");
    EXPECT_LE(over.bottom, sum.top + 2);
    EXPECT_LE(sum.bottom, under.top + 2);
    const rect a = box("a"), b = box("b"), c = box("c"), e = box("e");
    EXPECT_LE(a.bottom, c.top);
    EXPECT_EQ(a.left, c.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_GT(b.left, a.right);
    EXPECT_EQ(b.left, e.left);
}

// An aligned equation is a table whose cells hold whole formulas: the
// engine gives such a cell no more than the width of its widest word, so
// "A =" stood on a line of its own above the matrix it names.
TEST_F(mathml_page, a_formula_in_a_table_cell_stays_on_one_line) {
    load("<p><math><mtable><mtr><mtd><mi id=\"name\">A</mi><mo>=</mo><mfenced separators=\"\" "
         "open=\"[\" close=\"]\"><mrow><mtable><mtr><mtd><mn id=\"first\">1</mn></mtd><mtd><mn>4"
         "</mn></mtd><mtd><mn>2</mn></mtd></mtr><mtr><mtd><mo>−</mo><mn>3</mn></mtd><mtd><mn>2"
         "</mn></mtd><mtd><mo>−</mo><mn>2</mn></mtd></mtr></mtable></mrow></mfenced></mtd><mtd>"
         "<mspace width=\"2em\"/></mtd><mtd><mi>u</mi><mo>=</mo><mfenced separators=\"\" "
         "open=\"[\" close=\"]\"><mrow><mtable><mtr><mtd><mn>2</mn></mtd></mtr><mtr><mtd><mo>−"
         "</mo><mn>1</mn></mtd></mtr></mtable></mrow></mfenced></mtd><mtd><mspace "
         "width=\"2em\"/></mtd><mtd/></mtr></mtable></math></p>",
         360);
    const rect name = box("name"), first = box("first");
    EXPECT_LT(name.right, first.left);
    EXPECT_GT(name.bottom, first.top);
}

TEST_F(mathml_page, operators_are_spaced_and_a_block_formula_is_centred) {
    load("<p><span id=\"plain\">a=b</span></p><math display=\"block\" id=\"block\"><mi "
         "id=\"a\">a</mi><mo>=</mo><mi id=\"b\">b</mi></math>");
    const rect plain = box("plain"), a = box("a"), b = box("b");
    EXPECT_GT(b.right - a.left, plain.right - plain.left + 8); // a thick space each side
    const rect block = box("block");
    EXPECT_LT(std::abs((a.left - block.left) - (block.right - b.right)), 6);
    EXPECT_EQ(d.get_element_by_id("a").current_style("font-style"), "italic");
}

// A selection in a formula maps to the page's source: the text before a
// script begins at the script's own marker, not at the radical or bracket
// the layout added.
TEST_F(mathml_page, a_selection_in_a_formula_anchors_at_the_source_marker) {
    load("<p tag_posxx=\"0\">a <math tag_posxx=\"2\"><msqrt tag_posxx=\"2\"><mn "
         "tag_posxx=\"2\" id=\"three\">3</mn></msqrt><mfenced tag_posxx=\"3\"><mi tag_posxx=\"3\" "
         "id=\"x\">x</mi></mfenced></math></p>");
    for (const char* id : {"three", "x"}) {
        SCOPED_TRACE(id);
        const rect r = box(id);
        text_range range = d.range_from_point(r.right - 1, (r.top + r.bottom) / 2);
        ASSERT_TRUE(range.valid());
        const anchor_point anchor = d.anchor_before(range.start, "");
        ASSERT_TRUE(anchor.found);
        EXPECT_EQ(anchor.anchor.attribute("tag_posxx").value_or(""), id[0] == 't' ? "2" : "3");
        EXPECT_LE(anchor.offset, 1);
    }
}

} // namespace

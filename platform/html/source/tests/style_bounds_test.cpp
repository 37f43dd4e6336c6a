#include "platform/html/source/style_bounds.h"

#include "platform/html/common/page_texts.h"
#include "platform/html/document/html_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::html;

namespace {

// `count` compound selectors in one selector: ".a .a ... .a".
std::string selector_of_(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += i ? " .a" : ".a";
    return s;
}

std::string nested_(int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "@media screen{";
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += "}";
    return s;
}

} // namespace

TEST(style_bounds, rules_past_the_bounds_are_left_out_and_the_rest_kept) {
    const std::string kept = "p { color: red }";
    struct row {
        const char* name;
        std::string css;
        std::string expected;
    };
    const std::vector<row> rows = {
        {"plain", kept, kept},
        {"a selector at the bound", selector_of_(max_selector_parts) + " { x: 1 }" + kept,
         selector_of_(max_selector_parts) + " { x: 1 }" + kept},
        {"a selector past the bound", selector_of_(max_selector_parts + 1) + " { x: 1 }" + kept,
         kept},
        {"one long selector in a list", "p, " + selector_of_(5000) + " { x: 1 } " + kept,
         " " + kept},
        {"many short selectors past the list's bytes",
         std::string(max_selector_list_bytes + 1, 'b') + " { x: 1 }" + kept, kept},
        {"parts inside brackets and functions count once",
         "a[title='x y z'] :not(.b .c .d) { x: 1 }", "a[title='x y z'] :not(.b .c .d) { x: 1 }"},
        {"nesting at the bound", nested_(max_rule_nesting - 1, kept),
         nested_(max_rule_nesting - 1, kept)},
        {"nesting past the bound", nested_(max_rule_nesting + 5, kept) + kept,
         nested_(max_rule_nesting, "") + kept},
        {"braces in strings and comments", "/* { */ p::before { content: \"}{\" } " + kept,
         "/* { */ p::before { content: \"}{\" } " + kept},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::size_t budget = max_page_style_bytes;
        EXPECT_EQ(bounded_style_sheet(r.css, budget, "sheet"), r.expected);
        EXPECT_EQ(budget, max_page_style_bytes - r.css.size());
    }
}

TEST(style_bounds, a_long_comment_before_a_rule_is_no_part_of_its_selectors) {
    // A ruler of dashes in a comment has far more words than a selector may
    // have parts; every rule of the sheet is kept, the one after it too.
    std::string ruler;
    for (int i = 0; i <= 2 * max_selector_parts; ++i)
        ruler += "- ";
    const std::string css = "h1 { color: red }\n/* " + ruler + "*/\nh2 { color: red }\n/*" + ruler +
                            "*/ h3, /* " + ruler + "*/ h4 { color: red }\n";
    std::size_t budget = max_page_style_bytes;
    EXPECT_EQ(bounded_style_sheet(css, budget, "sheet"), css);
    // A selector past the bound after such a comment is still left out.
    const std::string too_long = "/* " + ruler + "*/ " + selector_of_(max_selector_parts + 1) +
                                 " { x: 1 } h1 { color: red }";
    EXPECT_EQ(bounded_style_sheet(too_long, budget, "sheet"), " h1 { color: red }");
}

TEST(style_bounds, a_page_spends_one_budget_on_all_its_sheets) {
    std::size_t budget = 100;
    EXPECT_EQ(bounded_style_sheet(std::string(60, ' '), budget, "first").size(), 60u);
    EXPECT_EQ(budget, 40u);
    EXPECT_EQ(bounded_style_sheet(std::string(60, ' '), budget, "second"), "");
    EXPECT_EQ(budget, 40u);
    EXPECT_EQ(bounded_style_sheet("p{}", budget, "third"), "p{}");
}

TEST(style_bounds, style_elements_are_bounded_whatever_the_case_of_their_tags) {
    struct row {
        const char *open, *close;
    };
    const row rows[] = {{"<style>", "</style>"}, {"<STYLE>", "</STYLE>"}, {"<Style>", "</sTyle>"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.open);
        // The only style element of its page, past the page's style bytes:
        // left out. A small one after it applies.
        document d;
        d.set_viewport(400, 300);
        d.load_html(std::string("<html><head>") + r.open + std::string(max_page_style_bytes, ' ') +
                        "#w { width: 10px }" + r.close + r.open + "#v { width: 20px }" + r.close +
                        "</head><body><div id=\"w\">w</div><div id=\"v\">v</div></body></html>",
                    "");
        EXPECT_NE(d.get_element_by_id("w").offset_width(), 10);
        EXPECT_EQ(d.get_element_by_id("v").offset_width(), 20);
    }
}

TEST(style_bounds, a_page_lays_out_within_the_bounds) {
    document d;
    d.set_viewport(400, 300);
    // A huge font comes out at the bound; a style element past the page's
    // style bytes is left out while the others apply.
    d.load_html("<html><head><style>#big { font-size: 100000px; line-height: 1 }</style><style>" +
                    std::string(max_page_style_bytes, ' ') +
                    "#w { width: 10px }</style><style>#v { width: 20px }</style></head><body>"
                    "<span id=\"big\">x</span><div id=\"w\">w</div><div id=\"v\">v</div>"
                    "</body></html>",
                "");
    EXPECT_LE(d.get_element_by_id("big").offset_height(), 2 * max_font_pixels);
    EXPECT_GT(d.get_element_by_id("big").offset_height(), max_font_pixels / 2);
    EXPECT_NE(d.get_element_by_id("w").offset_width(), 10);
    EXPECT_EQ(d.get_element_by_id("v").offset_width(), 20);

    // A page past the bound says so instead of being laid out.
    std::string huge = "<html><body><p id=\"text\">";
    huge.append(max_page_text_bytes, 'a');
    huge += "</p></body></html>";
    d.load_html(huge, "");
    EXPECT_FALSE(d.get_element_by_id("text"));
    const element note = d.get_element_by_id("page_too_large");
    ASSERT_TRUE(note);
    EXPECT_NE(note.inner_text().find("too large to be shown"), std::string::npos);
}

// The note in place of a page too large comes from the program's texts, its
// sizes filled in and its markup escaped.
TEST(style_bounds, the_note_of_a_page_too_large_is_one_of_the_programs_texts) {
    std::string asked;
    set_page_text_source([&asked](const std::string& id, const std::string&,
                                  const std::string& first, const std::string& second) {
        asked = id;
        return "Zu gro\xc3\x9f <" + first + " MB / " + second + " MB>";
    });
    document d;
    d.set_viewport(400, 300);
    d.load_html("<html><body>" + std::string(max_page_text_bytes + 1, 'a') + "</body></html>", "");
    set_page_text_source(nullptr);
    EXPECT_EQ(asked, "content:page_too_large");
    const element note = d.get_element_by_id("page_too_large");
    ASSERT_TRUE(note);
    EXPECT_EQ(note.inner_text(), "Zu gro\xc3\x9f <7 MB / 6 MB>");
}

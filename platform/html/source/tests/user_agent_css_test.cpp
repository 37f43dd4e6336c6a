// The page host's own style sheet as pages meet it: a list's `type`
// attribute gives its markers below every rule of the book.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::html;

// One page and the marker type it must end up with. An empty style leaves the type attribute, a
// style attribute and the host's own sheet to decide the result.
struct list_row {
    const char* name;
    const char* style; // the page's style sheet
    const char* body;  // the element of id "t" is read
    // The computed keyword, not the attribute's letter: type A is expected as upper-alpha.
    const char* expected;
};

// Read from XHTML pages, as the books give them.
std::string list_style_of(const list_row& r) {
    // The row's strings go into the XHTML unescaped, so they have to be well-formed markup.
    document d;
    d.set_viewport(300, 200);
    d.load_html(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>") +
                    r.style + "</style></head><body>" + r.body + "</body></html>",
                "");
    // The property is inherited, so an item without a type of its own reports its list's: an li
    // inside an ol of type a gives lower-alpha.
    return d.get_element_by_id("t").current_style("list-style-type");
}

// For ol the letter's case matters, a against A, while SQUARE on a ul works in capitals. A value
// the list doesn't know, such as b or disc on an ol, leaves the default decimal. The row with the
// universal selector is the strictest on precedence: that selector has zero specificity, so an
// attribute rule ranked beside the book's rules would beat it.
const list_row list_rows[] = {
    {"ol_1", "", "<ol id=\"t\" type=\"1\"><li>x</li></ol>", "decimal"},
    {"ol_a", "", "<ol id=\"t\" type=\"a\"><li>x</li></ol>", "lower-alpha"},
    {"ol_A", "", "<ol id=\"t\" type=\"A\"><li>x</li></ol>", "upper-alpha"},
    {"ol_i", "", "<ol id=\"t\" type=\"i\"><li>x</li></ol>", "lower-roman"},
    {"ol_I", "", "<ol id=\"t\" type=\"I\"><li>x</li></ol>", "upper-roman"},
    {"ol_a_items_inherit", "", "<ol type=\"a\"><li id=\"t\">x</li></ol>", "lower-alpha"},
    {"ol_unknown_keeps_decimal", "", "<ol id=\"t\" type=\"b\"><li>x</li></ol>", "decimal"},
    {"ol_disc_is_not_a_list_type_of_ol", "", "<ol id=\"t\" type=\"disc\"><li>x</li></ol>",
     "decimal"},
    {"ul_disc", "", "<ul id=\"t\" type=\"disc\"><li>x</li></ul>", "disc"},
    {"ul_circle", "", "<ul id=\"t\" type=\"circle\"><li>x</li></ul>", "circle"},
    {"ul_square", "", "<ul id=\"t\" type=\"square\"><li>x</li></ul>", "square"},
    {"ul_square_any_case", "", "<ul id=\"t\" type=\"SQUARE\"><li>x</li></ul>", "square"},
    {"ul_none", "", "<ul id=\"t\" type=\"none\"><li>x</li></ul>", "none"},
    {"nested_ul_square_over_the_default_circle", "",
     "<ul><li><ul id=\"t\" type=\"square\"><li>x</li></ul></li></ul>", "square"},
    {"li_A_in_a_plain_list", "", "<ol><li id=\"t\" type=\"A\">x</li></ol>", "upper-alpha"},
    {"li_square", "", "<ul><li id=\"t\" type=\"square\">x</li></ul>", "square"},
    {"li_1_in_an_a_list", "", "<ol type=\"a\"><li id=\"t\" type=\"1\">x</li></ol>", "decimal"},
    // A rule of the book wins over the attribute, however little specific.
    {"css_on_ol_wins", "ol { list-style-type: upper-roman; }",
     "<ol id=\"t\" type=\"a\"><li>x</li></ol>", "upper-roman"},
    {"universal_css_wins", "* { list-style-type: lower-greek; }",
     "<ol id=\"t\" type=\"a\"><li>x</li></ol>", "lower-greek"},
    {"shorthand_wins", "ul { list-style: none; }", "<ul id=\"t\" type=\"square\"><li>x</li></ul>",
     "none"},
    {"css_on_items_wins_over_the_list", "li { list-style-type: square; }",
     "<ol type=\"a\"><li id=\"t\">x</li></ol>", "square"},
    {"css_on_the_item_wins_over_its_own", "li { list-style-type: decimal; }",
     "<ol><li id=\"t\" type=\"i\">x</li></ol>", "decimal"},
    {"style_attribute_wins", "",
     "<ol id=\"t\" type=\"a\" style=\"list-style-type: decimal\"><li>x</li></ol>", "decimal"},
};

TEST(user_agent_css, list_type_attribute_gives_the_markers_below_the_books_rules) {
    for (const list_row& r : list_rows) {
        // All rows fail at the same line, so the trace says which one it was.
        SCOPED_TRACE(r.name);
        EXPECT_EQ(list_style_of(r), r.expected);
    }
}

// Draws one three-item list, with the given text pasted into the ol start tag. Pages from two
// calls differ in nothing else, so a difference in pixels comes from those attributes.
page_test::pixels list_drawn(const std::string& ol_attributes) {
    document d;
    d.set_viewport(200, 90);
    d.load_html("<html><head><style>body { margin: 4px; font: 16px 'DejaVu Serif'; } ol { margin: "
                "0; }</style></head><body><ol " +
                    ol_attributes + "><li>one</li><li>two</li><li>three</li></ol></body></html>",
                "");
    return page_test::draw(d);
}

// The markers drawn are those of the list type: "a." to "c." as the style
// draws them, not "1." to "3.".
TEST(user_agent_css, list_type_attribute_draws_its_markers) {
    const auto alpha = list_drawn("type=\"a\"");
    // Equality alone would also hold if both pages fell back to decimal markers; the comparison
    // with the plain list after it rules that out.
    EXPECT_EQ(alpha.data, list_drawn("style=\"list-style-type: lower-alpha\"").data);
    EXPECT_NE(alpha.data, list_drawn("").data);
    // Lower and upper case must stay apart in the drawing too, not just in the computed style.
    EXPECT_NE(alpha.data, list_drawn("type=\"A\"").data);
    EXPECT_EQ(list_drawn("type=\"I\"").data,
              list_drawn("style=\"list-style-type: upper-roman\"").data);
}

} // namespace

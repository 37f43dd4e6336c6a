/*
 * Runs find_anchor_places over a table of small pages. Each row pairs a text with ids and the
 * amount that shows before the element carrying each id. The test scans a text once and looks the
 * ids up in the returned map, whose entries hold that amount, a second one that leaves headings
 * out, and an offset into the text.
 */
#include "documents/epub/anchor_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqm::applet::find_anchor_places;

// What shows before each id, as a page lays the text out: -1 for an id the
// text does not hold.
struct places_case {
    const char* label;
    std::string text;
    std::vector<std::pair<std::string, int>> shown_before;
    // What shows outside headings before each id, where the case asks.
    std::vector<std::pair<std::string, int>> outside_headings = {};
};

TEST(anchor_places, ids_and_what_shows_before_them) {
    // In these rows a character other than white space counts one, and so does an img, svg or hr.
    // In the headings row "ab" puts c at 2, "C" and its img put s at 4, "S 1" puts t at 6, and the
    // hr with "V" and "w" takes r from 9 to 12 at after. Outside headings just "ab", "x" and the
    // hr count, which gives 4.
    const places_case cases[] = {
        {"head_and_body",
         "<?xml version=\"1.0\"?><!DOCTYPE html><html><head><title>Title</title>"
         "<style id=\"st\">p { color: red }</style></head>"
         "<body id=\"b\">\n  <h1 id=\"h\">Head</h1><p id='q'>x</p></body></html>",
         {{"st", 0}, {"b", 0}, {"h", 0}, {"q", 4}}},
        {"comments_scripts_and_cdata",
         "<body><!-- <p id=\"in_comment\">no</p> --><script>if (a < b) x();</script>"
         "<div ID=\"up\">  </div><![CDATA[ab]]><p id=unquoted>y</p></body>",
         {{"in_comment", -1}, {"up", 0}, {"unquoted", 2}}},
        {"pictures_show_without_text",
         "<body><img id=\"i\" src=\"a.png\"/><svg:svg id=\"s\"><svg:rect/></svg:svg>"
         "<a id=\"after\"/></body>",
         {{"i", 0}, {"s", 1}, {"after", 2}}},
        {"the_first_element_of_an_id_counts",
         "<body><p id=\"d\">one</p><p id=\"d\">two</p><p data-id=\"x\" id=\"e\"/></body>",
         {{"d", 0}, {"x", -1}, {"e", 6}}},
        {"a_less_than_sign_in_text_and_an_unfinished_tag",
         "<body>a < b<p id=\"z\">c</p><p id=\"",
         {{"z", 3}, {"", -1}}},
        {"headings",
         "<body><p>ab</p><H1 id=\"c\">C<img/></H1> <div><h2 id=\"s\"><span>S</span> 1</h2>"
         "<h3/><h4 id=\"t\">T</h4></div><p id=\"p\">x</p><h5><a id=\"in\"/>U</h5><hr id=\"r\"/>"
         "<h6>V<p>w</p></h6><p id=\"after\">y</p></body>",
         {{"c", 2}, {"s", 4}, {"t", 6}, {"p", 7}, {"in", 8}, {"r", 9}, {"after", 12}},
         {{"c", 2}, {"s", 2}, {"t", 2}, {"p", 2}, {"in", 3}, {"r", 3}, {"after", 4}}},
    };
    for (const places_case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto places = find_anchor_places(c.text);
        for (const auto& [id, shown] : c.shown_before) {
            SCOPED_TRACE(id);
            const auto found = places.find(id);
            if (shown < 0) {
                EXPECT_EQ(found, places.end());
                continue;
            }
            // Ends the test here, as the lines below dereference the iterator.
            ASSERT_NE(found, places.end());
            EXPECT_EQ(found->second.shown_before, static_cast<std::size_t>(shown));
            // The offset has to fall on the bracket that opens a tag, not on the id attribute
            // inside it.
            EXPECT_EQ(c.text.compare(found->second.offset, 1, "<"), 0);
        }
        for (const auto& [id, shown] : c.outside_headings) {
            SCOPED_TRACE(id);
            const auto found = places.find(id);
            ASSERT_NE(found, places.end());
            EXPECT_EQ(found->second.shown_outside_headings, static_cast<std::size_t>(shown));
        }
    }
}

} // namespace

// The namespace declarations in scope while a page is read: the innermost
// declaration of a prefix holds until its element ends, and a look-up costs
// the same however deep the elements nest.
#include "platform/html/source/namespace_scope.h"

#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/css_namespaces.h"
#include "platform/html/source/xhtml_prepass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::html::namespace_scope;

TEST(namespace_scope, the_innermost_declaration_holds_until_its_element_ends) {
    namespace_scope scope;
    scope.open({{"xmlns", "urn:default"}, {"xmlns:a", "urn:a1"}, {"xmlns:b", "urn:b"}});
    scope.open({});
    scope.open({{"xmlns:a", "urn:a2"}, {"xmlns:c", "urn:c"}});
    ASSERT_NE(scope.find("xmlns:a"), nullptr);
    EXPECT_EQ(*scope.find("xmlns:a"), "urn:a2");
    EXPECT_EQ(*scope.find("xmlns:b"), "urn:b");
    EXPECT_EQ(scope.find("xmlns:d"), nullptr);
    // Innermost element first, each element's in its order, each name once.
    const namespace_scope::declarations expected = {{"xmlns:a", "urn:a2"},
                                                    {"xmlns:c", "urn:c"},
                                                    {"xmlns", "urn:default"},
                                                    {"xmlns:b", "urn:b"}};
    EXPECT_EQ(scope.in_scope(), expected);
    scope.close();
    EXPECT_EQ(*scope.find("xmlns:a"), "urn:a1");
    EXPECT_EQ(scope.find("xmlns:c"), nullptr);
    scope.close();
    scope.close();
    EXPECT_EQ(scope.find("xmlns:a"), nullptr);
    scope.close(); // one end too many changes nothing
    EXPECT_TRUE(scope.in_scope().empty());
}

// Deep down, a prefix stands for its innermost declaration, which gives way
// to the one outside it as its element ends; the declarations of other
// prefixes between them change nothing. (How fast a look-up is deep down is
// measured by html_bench on the hostile book of 200 000 nested elements.)
TEST(namespace_scope, a_look_up_deep_down_finds_the_innermost_declaration) {
    namespace_scope scope;
    scope.open({{"xmlns:epub", "http://www.idpf.org/2007/ops"}});
    const std::size_t depth = 20000;
    for (std::size_t i = 0; i < depth; ++i) {
        if (i % 1000 == 0)
            scope.open({{"xmlns:epub", "urn:" + std::to_string(i)}, {"xmlns:other", "urn:o"}});
        else
            scope.open({{"xmlns:p" + std::to_string(i % 7), "urn:p"}});
        const std::string* uri = scope.find("xmlns:epub");
        ASSERT_NE(uri, nullptr);
        ASSERT_EQ(*uri, "urn:" + std::to_string(i / 1000 * 1000));
    }
    for (std::size_t i = depth; i-- > 1000;) {
        scope.close();
        ASSERT_EQ(*scope.find("xmlns:epub"), "urn:" + std::to_string((i - 1) / 1000 * 1000));
    }
    EXPECT_EQ(scope.find("xmlns:none"), nullptr);
}

// The page's nested elements each get the attributes that style sheets
// find their epub:type by, the deepest as the first.
TEST(namespace_scope, every_nested_element_gets_its_namespaced_attributes) {
    const int depth = 2000;
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += "<div epub:type=\"z" + std::to_string(i) + "\">";
    body += "deep";
    for (int i = 0; i < depth; ++i)
        body += "</div>";
    const std::string page =
        platform::html::xhtml_prepass("<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                                      "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>" +
                                      body + "</body></html>");
    std::size_t words = 0;
    for (std::size_t at = page.find("quarlo-nw-"); at != std::string::npos;
         at = page.find("quarlo-nw-", at + 1))
        ++words;
    EXPECT_EQ(words, static_cast<std::size_t>(depth));
    EXPECT_NE(page.find("=\" z1999 \""), std::string::npos);
    EXPECT_EQ(platform::html::namespaces_of_page(page).keys.size(), 1u);
}

// The SVG documents the pages' inline <svg> elements become (their
// data: URLs), decoded, in order.
std::vector<std::string> inline_pictures(const std::string& page) {
    std::vector<std::string> pictures;
    const std::string mark = "src=\"data:image/svg+xml;base64,";
    for (std::size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
        const std::size_t end = page.find('"', at + 5);
        std::string bytes;
        EXPECT_TRUE(platform::html::data_url_bytes(page.substr(at + 5, end - at - 5), bytes));
        pictures.push_back(bytes);
    }
    return pictures;
}

// An inline <svg> is given the declarations around it of the prefixes its
// markup uses, and no others: a page whose root declares thousands of
// prefixes and holds thousands of <svg> elements is not made thousands of
// times larger. The declarations given stay within the page's size, past
// which a picture is left without a source.
TEST(namespace_scope, an_inline_svg_is_given_the_declarations_it_uses) {
    std::string prefixes;
    for (int i = 0; i < 4000; ++i)
        prefixes += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
    const std::string root = "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "xmlns:s=\"http://www.w3.org/2000/svg\"" +
                             prefixes + "><body>";
    const std::string svg_ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    std::string empties;
    for (int i = 0; i < 4000; ++i)
        empties += "<svg " + svg_ns + " width=\"4\" height=\"4\"/>";
    const std::string page = root + "<svg " + svg_ns +
                             " width=\"20\" height=\"20\" xmlns:p7=\"urn:own\">"
                             "<rect id=\"r\" width=\"9\" height=\"9\" p7:a=\"1\"/>"
                             "<use xlink:href=\"#r\" p3:b=\"2\"/>"
                             "<g xmlns:p5=\"urn:inner\"><rect p5:c=\"3\" width=\"1\" height=\"1\"/>"
                             "</g></svg>"
                             "<s:svg width=\"4\" height=\"4\"><s:rect width=\"4\" height=\"4\"/>"
                             "</s:svg>" +
                             empties + "</body></html>";
    const std::string out = platform::html::xhtml_prepass(page);
    EXPECT_LT(out.size(), 3 * page.size()); // base64 makes each picture a third larger
    const std::vector<std::string> pictures = inline_pictures(out);
    ASSERT_EQ(pictures.size(), 4002u);
    const std::string& used = pictures[0];
    EXPECT_NE(used.find(" xmlns:xlink=\"http://www.w3.org/1999/xlink\""), std::string::npos)
        << used;
    EXPECT_NE(used.find(" xmlns:p3=\"urn:p3\""), std::string::npos) << used;
    EXPECT_NE(used.find(" xmlns:p5=\"urn:p5\""), std::string::npos) << used;
    EXPECT_NE(used.find("xmlns:p7=\"urn:own\""), std::string::npos) << used;
    EXPECT_EQ(used.find("urn:p7"), std::string::npos) << used;    // its own declaration holds
    EXPECT_EQ(used.find("xmlns:p1="), std::string::npos) << used; // not used
    EXPECT_NE(pictures[1].find("<s:svg width=\"4\" height=\"4\" "
                               "xmlns:s=\"http://www.w3.org/2000/svg\">"),
              std::string::npos)
        << pictures[1];
    EXPECT_EQ(pictures[2], "<svg " + svg_ns + " width=\"4\" height=\"4\"/>");
    // librsvg reads them.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(pictures[i]);
        auto picture = platform::html::svg_picture::load(pictures[i], "file:///p.xhtml", nullptr);
        ASSERT_NE(picture, nullptr);
        EXPECT_NE(picture->surface(4, 4), nullptr);
    }

    // A prefix whose namespace is long, used by many pictures: the
    // declarations given stop at the page's size.
    const std::string long_uri = "urn:" + std::string(100 * 1024, 'u');
    std::string users;
    for (int i = 0; i < 50; ++i)
        users += "<svg " + svg_ns + " width=\"4\" height=\"4\" q:a=\"1\"/>";
    const std::string long_page = "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:q=\"" +
                                  long_uri + "\"><body>" + users + "</body></html>";
    const std::string long_out = platform::html::xhtml_prepass(long_page);
    EXPECT_LT(long_out.size(), 4 * long_page.size());
    const std::size_t given = inline_pictures(long_out).size();
    EXPECT_GE(given, 1u);
    EXPECT_LT(given, 50u);
    std::size_t images = 0;
    for (std::size_t at = long_out.find("<img"); at != std::string::npos;
         at = long_out.find("<img", at + 1))
        ++images;
    EXPECT_EQ(images, 50u); // each in its place, those past the bound empty
}

} // namespace

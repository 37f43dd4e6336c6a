// The namespace declarations in scope while a page is read: the innermost
// declaration of a prefix holds until its element ends, and a look-up costs
// the same however deep the elements nest.
#include "platform/html/namespace_scope.h"

#include "platform/html/css_namespaces.h"
#include "platform/html/xhtml_prepass.h"

#include <gtest/gtest.h>

#include <string>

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

// A page of many nested elements, each with an attribute of the namespace
// its root declares: each look-up visits one declaration, not every open
// element.
TEST(namespace_scope, a_look_up_deep_down_visits_one_declaration) {
    namespace_scope scope;
    scope.open({{"xmlns:epub", "http://www.idpf.org/2007/ops"}});
    const std::size_t depth = 20000;
    for (std::size_t i = 0; i < depth; ++i) {
        scope.open({});
        ASSERT_NE(scope.find("xmlns:epub"), nullptr);
    }
    EXPECT_EQ(scope.visited(), depth);
    EXPECT_EQ(scope.find("xmlns:none"), nullptr);
    EXPECT_EQ(scope.visited(), depth);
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

} // namespace

/*
 * Checks the escaping helpers alone, then a chain of writer calls against the exact output, and
 * last a round trip in which dom_parser reads back what the writer made from text with forbidden
 * characters.
 */
#include "core/xml/writer.h"

#include "core/xml/dom_parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using jj::xml::event;

std::string esc_text(const std::string& s) {
    // The starting content shows that escape_text appends to `out` instead of replacing it.
    std::string out = "prefix:";
    jj::xml::escape_text(s, out);
    return out;
}

std::string esc_attr(const std::string& s) {
    std::string out;
    jj::xml::escape_attribute(s, out);
    return out;
}

TEST(XmlWriter, Escaping) {
    EXPECT_EQ(esc_text("a&<>\"'"), "prefix:a&amp;&lt;&gt;\"'");
    EXPECT_EQ(esc_attr("a&<>\"'"), "a&<>&quot;'");
    EXPECT_EQ(esc_text("\xc3\xa9"), "prefix:\xc3\xa9");
}

TEST(XmlWriter, TagsAndDeclarationWithoutWhiteSpace) {
    std::ostringstream out;
    jj::xml::writer w(out);
    event::start_element a{"a", {{"b", "\"&", "\""}}};
    // Neither the event's encoding, "ignored", nor its third field leaves a trace in the expected
    // declaration.
    w.write_declaration(event::xml_decl{"1.0", "ignored", 1})
        .start_tag(a)
        .start_tag(event::start_element{"e", {}})
        .end_tag("e")
        .write_text("x<y")
        .write_raw("&amp;")
        .end_tag("a");
    EXPECT_EQ(
        out.str(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"&quot;&amp;\"><e></e>x&lt;y&amp;</a>");
}

TEST(XmlWriter, ForbiddenCharactersAreDroppedSoTheFileStaysReadable) {
    // The literal is split before "d" and "e" because a hex escape takes in every hex digit that
    // follows it. The zero byte is added as a char, since a C string would end there.
    const std::string nasty =
        std::string("a\x01") + '\0' + "b\x1f\tc\n\xef\xbf\xbf" + "d\xed\xa0\x80" + "e\xc3\xa9";
    std::ostringstream out;
    jj::xml::writer w(out);
    w.start_tag(event::start_element{"r", {{"v", nasty, "\""}}})
        .write_text(nasty)
        .start_tag(event::start_element{"after", {}})
        .end_tag("after")
        .end_tag("r");

    std::istringstream in(out.str());
    jj::xml::dom_parser<std::istringstream, jj::xml::dom> builder(in, true, false);
    auto root = builder.parse();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(), "ab\tc\nde\xc3\xa9");
    EXPECT_TRUE(root->find_child("after")) << "the document must read on past the text";
    // attribute values are normalised by the reader: tab and line feed read as spaces
    EXPECT_EQ(root->attributes()->at(0).value, "ab c de\xc3\xa9");
}

} // namespace

/*
 * Runs each input through both modes of the escaping and compares whole strings, then appends to a
 * string that already holds something.
 */
#include "platform/html/common/markup_escape.h"

#include <gtest/gtest.h>

#include <string>

using platform::html::append_markup_escaped;
using platform::html::markup_escaped;

TEST(markup_escape, writes_the_exact_bytes_of_text_and_attribute_values) {
    using namespace std::string_literals;
    // The rows with a zero byte use "s" literals, which carry their length; a plain literal would
    // end at that byte.
    struct {
        const char* label;
        std::string in;
        std::string text;
        std::string attribute;
    } cases[] = {
        {"plain", "Moby-Dick; or, The Whale", "Moby-Dick; or, The Whale",
         "Moby-Dick; or, The Whale"},
        {"the three markup bytes", "a<b & c>d", "a&lt;b &amp; c&gt;d", "a&lt;b &amp; c&gt;d"},
        {"quotes", "say \"hi\" 'there'", "say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        {"an entity already written", "&amp;", "&amp;amp;", "&amp;amp;"},
        {"UTF-8 and a zero byte", "\xC3\xA9\0<"s, "\xC3\xA9\0&lt;"s, "\xC3\xA9\0&lt;"s},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(markup_escaped(c.in, false), c.text);
        EXPECT_EQ(markup_escaped(c.in, true), c.attribute);
        // Starts with markup bytes of its own, so escaping all of `out` instead of only the
        // appended part would show.
        std::string out = "<p>";
        append_markup_escaped(out, c.in, false);
        EXPECT_EQ(out, "<p>" + c.text);
    }
}

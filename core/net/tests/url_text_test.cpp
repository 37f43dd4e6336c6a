/*
 * Checks MD5, base64, URL escaping and query parsing against fixed answers. The cases dwell on the
 * edges: empty input, zero bytes, broken escapes, repeated names and text after a second "=".
 * Together they pin the order in which a value is split, trimmed and unescaped.
 */
#include "core/net/digest.h"
#include "core/net/url_text.h"

#include <gtest/gtest.h>

namespace {

TEST(digest, md5_hex_known_answers) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(digest, base64_lines_and_padding) {
    EXPECT_EQ(base64_encode({}), "");
    EXPECT_EQ(base64_encode({'a', 'b'}), "YWI=");
    EXPECT_EQ(base64_encode({0xfb, 0xff, 0xbe}), "+/++");
    // 100 bytes: two full lines of 64 characters, then the rest; no final break.
    std::vector<unsigned char> hundred(100, 'a');
    std::string line(64, '\0');
    for (size_t i = 0; i < line.size(); i += 4)
        line.replace(i, 4, "YWFh");
    // 33 groups of three bytes give 132 characters and the last byte gives "YQ==", 136 in all: 64,
    // 64 and 8.
    EXPECT_EQ(base64_encode(hundred), line + "\n" + line + "\nYWFhYQ==");
    // 48 bytes fill exactly one line, and no break follows it.
    EXPECT_EQ(base64_encode(std::vector<unsigned char>(48, 'a')), line);
}

TEST(url_text, escape_and_unescape) {
    EXPECT_EQ(url_escape("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(url_escape("x y&z=1/+%\xc3\xa9"), "x%20y%26z%3D1%2F%2B%25%C3%A9");
    EXPECT_EQ(url_escape(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(url_unescape("%41%42c+d"), "ABc+d");
    EXPECT_EQ(url_unescape("%c3%A9"), "\xc3\xa9");
    EXPECT_EQ(url_unescape("%41%00B"), "A");
    EXPECT_EQ(percent_decode("%41%00B"),
              std::string("A\0B", 3)); // the server's request log keeps it
    EXPECT_EQ(url_unescape("100%"), "100%");
    // A "%" without two hexadecimal digits after it is copied as it is, not dropped or refused.
    EXPECT_EQ(url_unescape("%zz%4"), "%zz%4");
}

TEST(url_text, parse_query_cases) {
    EXPECT_EQ(parse_query(""), query_map());
    // Four cases at once: the empty piece is skipped, the second a wins, "=z" has no name and is
    // dropped, and c without "=" gets an empty value.
    EXPECT_EQ(parse_query("a=1&&b=x+y&a=3&=z&c"), (query_map{{"a", "3"}, {"b", "x y"}, {"c", ""}}));
    // Blanks from "+" are trimmed, escaped ones (unescaped after trimming) stay.
    EXPECT_EQ(parse_query("n=+padded+&e=%20x%20&m=a=b"),
              (query_map{{"n", "padded"}, {"e", " x "}, {"m", "a"}}));
    EXPECT_EQ(parse_query("x%41=1"), (query_map{{"x%41", "1"}})); // names stay as they are
    EXPECT_EQ(parse_query_pair("k=%41+b=c"), std::make_pair(std::string("k"), std::string("A b")));
    EXPECT_EQ(parse_query_pair("k"), std::make_pair(std::string("k"), std::string()));
    // The escaped plus is decoded after plain pluses have turned into blanks, so it survives.
    EXPECT_EQ(parse_query_pair("k=%2B"), std::make_pair(std::string("k"), std::string("+")));
}

TEST(url_text, url_query_and_anchor) {
    EXPECT_EQ(parse_url_query("page.html"), query_map());
    // The "?" starts a query even behind a "#".
    EXPECT_EQ(parse_url_query("p.html#event?act_=goto&id_=7"),
              (query_map{{"act_", "goto"}, {"id_", "7"}}));
    EXPECT_EQ(parse_url_query("p.html?a=1#top"), (query_map{{"a", "1#top"}}));
    using pair = std::pair<std::string, std::string>;
    EXPECT_EQ(split_url_anchor("ch1.html#sec2?x=1"), pair("ch1.html", "sec2"));
    EXPECT_EQ(split_url_anchor("ch1.html#sec2/x"), pair("ch1.html", "sec2"));
    EXPECT_EQ(split_url_anchor("ch1.html"), pair("ch1.html", ""));
    EXPECT_EQ(split_url_anchor("#only"), pair("", "only"));
}

} // namespace

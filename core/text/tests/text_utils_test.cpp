/*
 * Tests the small text helpers: ids, times, checks on strings and numbers, wrapping of HTML text,
 * conversion between UTF-8 and UTF-16, normal form and line ends. Most tests walk a table of
 * inputs with expected results and name the failing input in the message. They share no state, so
 * their order does not matter. To pin down a new edge case, add a row to the table concerned.
 */
#include "core/text/html_runs.h"
#include "core/text/line_ends.h"
#include "core/text/normal_form.h"
#include "core/text/text_checks.h"
#include "core/text/time_text.h"
#include "core/text/unique_id.h"
#include "core/text/utf.h"

#include "tests/fixtures/error_of.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

TEST(unique_id, ids_are_32_hex_digits_and_differ) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = new_unique_id();
        EXPECT_EQ(id.size(), 32u);
        EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) << id;
        // A set ignores repeats, so a size of 100 at the end means that a hundred different ids
        // were made.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(time_text, format_drops_zero_fraction_and_zone) {
    pt::ptime t(gr::date(2012, 5, 1), pt::time_duration(10, 20, 30));
    EXPECT_EQ(format_time(t), "2012-May-01 10:20:30");
    // A fraction that is not zero shows with six digits, so a quarter of a second reads ".250000".
    EXPECT_EQ(format_time(t + pt::microseconds(250000)), "2012-May-01 10:20:30.250000");
    EXPECT_EQ(format_time(pt::ptime()), "not-a-date-time");
}

// Both the file form ("T") and the blank form read back to the same time,
// which then shows as the display text.
TEST(time_text, parse_reads_both_separators_and_fractions) {
    struct row {
        const char* text;
        const char* shown;
    } rows[] = {
        {"2012-05-01T10:20:30", "2012-May-01 10:20:30"},
        {"2012-05-01 10:20:30", "2012-May-01 10:20:30"},
        {"2012-05-01T10:20:30.250000", "2012-May-01 10:20:30.250000"},
        {"2012-05-01 10:20:30.250000", "2012-May-01 10:20:30.250000"},
        {"1999-12-31T23:59:59.000001", "1999-Dec-31 23:59:59.000001"},
    };
    for (const auto& r : rows) {
        pt::ptime t = parse_time(r.text);
        // Stops at an unread time, before its text is compared.
        ASSERT_FALSE(t.is_special()) << r.text;
        EXPECT_EQ(format_time(t), r.shown) << r.text;
    }
    // What the item-tree files write reads back unchanged.
    pt::ptime t(gr::date(2026, 12, 12), pt::time_duration(14, 45, 1) + pt::microseconds(123456));
    EXPECT_EQ(parse_time(pt::to_iso_extended_string(t)), t);
    // The date "2026-12-12" fills positions 0 to 9, so position 10 holds the "T" that is exchanged
    // for a blank.
    EXPECT_EQ(parse_time(pt::to_iso_extended_string(t).replace(10, 1, " ")), t);
}

TEST(time_text, unreadable_texts_give_not_a_date_time) {
    // Month 13 is refused, and so is the display form with "May": what format_time writes is not
    // input for parse_time. A throw would fail the test too.
    for (const char* text : {"", "hello", "2012-13-01 10:20:30", "2012-May-01 10:20:30", "T"})
        EXPECT_TRUE(parse_time(text).is_not_a_date_time()) << text;
}

TEST(text_checks, string_to_bool_table) {
    // Words count only in lower case, so "True" and "YES" are false, while the empty text is true.
    // Numbers count by their leading digits: "12abc" is true through its 12, and "0x10" is false,
    // as a decimal reading stops at the "x" with 0.
    struct row {
        const char* text;
        bool value;
    } rows[] = {
        {"", true},   {"true", true},  {"yes", true},   {"false", false}, {"no", false},
        {"2", true},  {"0", false},    {"True", false}, {"YES", false},   {" 7", true},
        {"-1", true}, {"12abc", true}, {"abc", false},  {"0x10", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(string_to_bool(r.text), r.value) << '"' << r.text << '"';
}

TEST(text_checks, safe_path_component_table) {
    struct row {
        // A std::string and not a char pointer, so that the row with a zero byte keeps its length
        // of 3.
        std::string name;
        // Dots are refused only when "." or ".." is the whole name, so "..x" passes. Separators of
        // both kinds and control characters, 0x7f included, are refused; bytes of 128 and more are
        // not.
        bool safe;
    } rows[] = {
        {"A3E5F9D1C7B2E8F4A6D0C9B3E7F1A5D2", true},
        {"jane.doe", true},
        {"..x", true},
        {"caf\xc3\xa9", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x1f", false},
        {"a\x7f", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(is_safe_path_component(r.name), r.safe) << '"' << r.name << '"';
}

TEST(text_checks, float_equal_at_epsilon) {
    // FLT_EPSILON is the gap between 1 and the next float, so this difference is exactly the
    // limit, and the limit itself still counts as equal.
    EXPECT_TRUE(float_equal(1.0f, 1.0f + FLT_EPSILON));
    EXPECT_TRUE(float_equal(0.0f, FLT_EPSILON));
    EXPECT_FALSE(float_equal(0.0f, 2 * FLT_EPSILON));
    EXPECT_FALSE(float_equal(1.0f, 1.001f));
    // NaN equals nothing, itself included.
    EXPECT_FALSE(float_equal(NAN, NAN));
    EXPECT_FALSE(float_equal(0.0f, NAN));
}

TEST(text_checks, email_table) {
    struct row {
        const char* address;
        // Dots are judged by place: one at the end of the domain is accepted, while a doubled dot,
        // one at the start of the domain or one at the end of the local part is not.
        bool valid;
    } rows[] = {
        {"reader@example.com", true},
        {"first.last@mail.example.org", true},
        {"reader@localhost", false},     // no dot in the domain
        {"reader.@example.com", false},  // local part ends with "."
        {"\"a\\ b\"@example.com", true}, // quoted, blank after backslash
        {"\"a b\"@example.com", false},  // quoted, bare blank
        {"\"ab\".cd@example.com", true}, // quoted string then an atom
        {"\"ab\"cd@example.com", false}, // something other than "." or "@" after the quote
        {"\"ab@example.com", false},     // unterminated quote
        {"reader@example..com", false},
        {"reader@.example.com", false},
        {"reader@", false},      // empty domain
        {"@example.com", false}, // empty local part
        {"reader", false},       // no "@" at all
        {"", false},
        {"re ader@example.com", false},
        {"re(ader@example.com", false},
        {"reader@exa[mple.com", false},
        {"r\xc3\xa9@example.com", false}, // bytes of 128 and more
        {"reader@example.com.", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(is_valid_email(r.address), r.valid) << r.address;
    // A null pointer is an accepted argument and gives false.
    EXPECT_FALSE(is_valid_email(nullptr));
}

TEST(html_runs, wraps_text_between_tags_only) {
    struct row {
        const char* html;
        // A range may reach past the text: with end 100, "ab<br>cd" is wrapped up to its last
        // character. With 3 to 6 in "<p>abcdef</p>" the run is cut after "c", and the closing mark
        // goes there.
        size_t start, end;
        const char* expected;
    } rows[] = {
        {"<p>ab<b>cd</b>ef</p>", 0, 20, "<p>[ab]<b>[cd]</b>[ef]</p>"},
        {"plain", 0, 5, "[plain]"},
        {"<p><b></b></p>", 0, 14, "<p><b></b></p>"}, // only tags: unchanged
        {"<p>abcdef</p>", 3, 6, "<p>[abc]def</p>"},  // range ends inside a run
        {"<p>abcdef</p>", 4, 9, "<p>a[bcdef]</p>"},  // range starts inside a run
        {"<p>ab</p>", 20, 30, "<p>ab</p>"},          // start outside the text
        {"ab<br>", 0, 100, "[ab]<br>"},
        {"ab<br>cd", 0, 100, "[ab]<br>[cd]"},
    };
    for (const auto& r : rows) {
        std::string html = r.html;
        wrap_text_runs(html, r.start, r.end, "[", "]");
        EXPECT_EQ(html, r.expected) << r.html << " " << r.start << ".." << r.end;
    }
    std::string html = "<p>note</p>";
    // The marks differ in length, 16 and 7 characters, so a shift that counted only one of them
    // would show. The end is passed by value and stays 11 here while the string grows.
    wrap_text_runs(html, 0, html.size(), "<span class=\"n\">", "</span>");
    EXPECT_EQ(html, "<p><span class=\"n\">note</span></p>");
}

TEST(utf, round_trip_of_every_length) {
    std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"; // a é € 😀 z
    std::u16string wide = utf8_to_utf16(text);
    // The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits, 0x3D, give
    // 0xd83d and whose lower ten, 0x200, give 0xde00.
    EXPECT_EQ(wide, (std::u16string{u'a', 0x00e9, 0x20ac, 0xd83d, 0xde00, u'z'}));
    // Starts with content, to show that the conversion appends to its output.
    std::string back = "prefix:";
    utf16_to_utf8(wide.c_str(), back);
    EXPECT_EQ(back, "prefix:" + text);
    // The string holds five bytes, but the conversion ends at the zero byte.
    EXPECT_EQ(utf8_to_utf16(std::string("ab\0cd", 5)), u"ab");
    // U+10FFFF, the highest code point, needs the last unit of both surrogate ranges.
    EXPECT_EQ(utf8_to_utf16("\xf4\x8f\xbf\xbf"), (std::u16string{0xdbff, 0xdfff}));
}

TEST(utf, utf8_rejects_illegal_sequences) {
    // The limits are met closely: "\xf4\x90\x80\x80" would be U+110000, one above the highest code
    // point, and "\xed\xa0\x80" would be U+D800, the first surrogate.
    const char* bad[] = {
        "\xc0\xaf",         // overlong "/"
        "\xc1\xbf",         // overlong
        "\xe0\x80\xaf",     // overlong three-byte
        "\xf0\x80\x80\xaf", // overlong four-byte
        "\xed\xa0\x80",     // encoded high surrogate
        "\xed\xbf\xbf",     // encoded low surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xf5\x80\x80\x80", // illegal lead
        "\xe2\x82",         // truncated last sequence
        "ok\xc3",           // truncated after good text
        "\x80",             // lone continuation byte
        "\xc3\x28",         // bad continuation
        "\xff",
    };
    // PrintToString escapes the bytes, as these texts are not valid UTF-8 and would garble the
    // message.
    for (const char* text : bad)
        EXPECT_EQ(test_fixtures::error_of([&] { utf8_to_utf16(text); }),
                  "UTF8 to UTF16 conversion failed")
            << ::testing::PrintToString(std::string(text));
}

TEST(utf, utf16_rejects_unpaired_surrogates) {
    // The last text ends in a valid pair, but the high surrogate before it has no partner, so the
    // whole text is refused.
    const std::u16string bad[] = {
        {0xd83d},             // high surrogate before the terminator
        {u'a', 0xd83d, u'b'}, // high surrogate before a normal unit
        {0xde00, u'a'},       // lone low surrogate
        {0xd83d, 0xd83d, 0xde00},
    };
    for (const auto& text : bad) {
        std::string out;
        // Takes a zero-terminated pointer, so in the first text the terminator is what follows the
        // high surrogate.
        EXPECT_EQ(test_fixtures::error_of([&] { utf16_to_utf8(text.c_str(), out); }),
                  "UTF16 to UTF8 conversion failed")
            << "a text of " << text.size() << " units";
    }
}

TEST(normal_form, texts_of_the_same_characters_come_out_as_the_same_bytes) {
    struct nfc_case {
        const char* label;
        std::string text;
        std::string expected;
    };
    // In the row with two marks the dot below sorts before the acute accent, so "a" joins with the
    // dot to U+1EA1 and the accent stays separate. The jamo U+1100 and U+1161 join to U+AC00. In
    // the rows with a bad byte or a zero byte even the pair that could be composed stays apart.
    const nfc_case cases[] = {
        {"ascii", "content_001.xhtml", "content_001.xhtml"},
        {"composed stays", "content_\xc3\xbc_001.xhtml", "content_\xc3\xbc_001.xhtml"},
        {"u and a combining diaeresis compose", "content_u\xcc\x88_001.xhtml",
         "content_\xc3\xbc_001.xhtml"},
        {"two marks in canonical order", "a\xcc\x81\xcc\xa3", "\xe1\xba\xa1\xcc\x81"},
        {"Hangul jamo compose", "\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},
        {"a singleton: the Kelvin sign is K", "\xe2\x84\xaa", "K"},
        {"not UTF-8: as it stands", "u\xcc\x88\xff", "u\xcc\x88\xff"},
        {"a zero byte: as it stands", std::string("u\xcc\x88\0x", 5),
         std::string("u\xcc\x88\0x", 5)},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_nfc(c.text), c.expected) << c.label;
}

TEST(fold_line_ends, only_the_cr_of_a_cr_lf_pair_goes) {
    // In CR CR LF the first CR is followed by another CR and stays, giving CR LF: the result is
    // not folded a second time. A CR at the very end has no LF behind it and stays as well.
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"", ""},           {"a\r\nb", "a\nb"}, {"a\rb\n", "a\rb\n"},
        {"\r\r\n", "\r\n"}, {"end\r", "end\r"}, {"\r\n\r\n", "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fold_line_ends(c.text), c.folded);
    }
}

} // namespace

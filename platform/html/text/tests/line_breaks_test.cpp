// Lines break where the Unicode line-breaking rules allow: Japanese lines are
// filled and never begin with a closing mark; a word too long for its line
// stays whole and runs past it, as in a browser, unless it would pass the
// page's edge or the book lets it break; a preformatted line that would pass
// the page's edge goes on on the next line.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace platform::html;
using page_test::ink_of;

// The text of every line of a laid-out page, top to bottom (a line read
// right to left starts at its right end).
std::vector<std::string> lines_of(document& d, int width, bool rtl = false) {
    const std::vector<rect> lines = page_test::line_boxes(d);
    std::vector<std::string> out;
    for (const rect& line : lines) {
        const int y = (line.top + line.bottom) / 2;
        text_range from = d.range_from_point(rtl ? width : 0, y);
        const text_range to = d.range_from_point(rtl ? 0 : width, y);
        from.set_end_point(end_point::end_to_end, to);
        out.push_back(from.text());
    }
    return out;
}

void load(document& d, int width, const std::string& css, const std::string& body) {
    d.set_viewport(width, 600);
    d.load_html("<html><head><style>body { margin: 0; font: 20px 'Noto Serif CJK JP'; } " + css +
                    "</style></head><body>" + body + "</body></html>",
                "");
}

// Characters a line may not begin with (Japanese kinsoku: closing brackets
// and quotes, commas and full stops).
bool starts_with_closing_mark(const std::string& line) {
    for (const char* mark : {"\xef\xbc\x8c", "\xe3\x80\x81", "\xe3\x80\x82", "\xe2\x80\x9d",
                             "\xe3\x80\x8d", "\xef\xbc\x89"})
        if (line.rfind(mark, 0) == 0)
            return true;
    return false;
}

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(line_breaks, japanese_lines_are_filled_and_begin_with_no_closing_mark) {
    // Ten full-width characters fill a line of 200 pixels. Han characters
    // with commas after them, runs of kana longer than a line, quotes.
    const std::string text =
        "\u543e\u8f29\u306f\u732b\u3067\u3042\u308b\uff0c\u540d\u524d\u306f\u307e\u3060\u7121"
        "\u3044\uff0c\u3069\u3053\u3067\u751f\u308c\u305f\u304b\u3068\u3093\u3068\u898b\u5f53"
        "\uff0c\u304c\u3064\u304b\u306c\u3002\u4f55\u3067\u3082\u8584\u6697\u3044\u3058\u3081"
        "\u3058\u3081\u3057\u305f\u6240\u3067\u300c\u306b\u3083\u30fc\u306b\u3083\u30fc\u300d"
        "\u6ce3\u3044\u3066\u3044\u305f\u4e8b\u3060\u3051\u306f\u8a18\u61b6\u3057\u3066\u3044"
        "\u308b\u3002";
    document d;
    load(d, 200, "", "<p lang=\"ja\" style=\"margin:0\">" + text + "</p>");
    const std::vector<std::string> lines = lines_of(d, 200);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i]);
        joined += lines[i];
        EXPECT_FALSE(starts_with_closing_mark(lines[i]));
        // A line may give up a character or two to keep a mark with its
        // word, no more.
        if (i + 1 < lines.size()) {
            EXPECT_GE(characters(lines[i]), 8u);
        }
        EXPECT_LE(characters(lines[i]), 10u);
    }
    EXPECT_EQ(joined, text);
}

int ink_right(document& d) {
    int right = 0;
    for (const rect& r : ink_of(d))
        right = std::max(right, r.right);
    return right;
}

// The lines of an element whose lines are 20 pixels high.
int lines_in(document& d, const char* id) {
    const rect r = d.get_element_by_id(id).bounding_client_rect();
    return (r.bottom - r.top + 10) / 20;
}

// A word wider than its line stays whole and runs past the line's end, as a
// browser keeps it (overflow-wrap: normal): paragraph numbers in a float 2 %
// wide, a word in a narrow column, the answers of a quiz in lists nested
// twice in a narrow body. It is cut only where it would pass the page's
// edge, which hides it (a long address), into pieces that reach that edge;
// or where the book lets long words break (overflow-wrap, word-wrap,
// word-break), into pieces as wide as its line. The page is 300 pixels
// wide; "box" is the block the word's lines belong to.
TEST(line_breaks, a_word_too_long_for_its_line_is_cut_only_at_the_pages_edge_or_where_asked) {
    const std::string url = "https://example.org/" + std::string(80, 'x') + ".html";
    enum class shown { whole, cut_at_page, cut_at_box };
    struct row {
        const char* name;
        std::string body;
        shown expected;
        int lines = 0; // for a word kept whole (a cut one takes more than one)
    };
    const row rows[] = {
        {"a long address in a paragraph",
         "<p id=\"box\">See <span id=\"t\">" + url + "</span> for more.</p>", shown::cut_at_page},
        {"a word wider than the page in a narrow box runs to the page's edge",
         "<div id=\"box\" style=\"width:120px\"><p id=\"t\">" + std::string(60, 'w') + "</p></div>",
         shown::cut_at_page},
        {"a word in a narrow column",
         "<p id=\"box\" style=\"margin-right:15em\"><span id=\"t\">Specification</span></p>",
         shown::whole, 1},
        {"paragraph numbers in a float 2 % wide",
         "<div style=\"margin-right:40px\"><p>Text of a paragraph.<label id=\"box\" "
         "class=\"ocn\" style=\"width:2%; float:right; font-size:10px\"><span id=\"t\">"
         "299</span></label></p></div>",
         shown::whole, 1},
        {"quiz answers in lists nested twice in a narrow body",
         "<div style=\"margin: 0 6em\"><ol><li><ol><li id=\"box\"><span id=\"t\">Giants"
         "</span></li></ol></li></ol></div>",
         shown::whole, 1},
        {"text that may not wrap",
         "<p id=\"box\" style=\"white-space:nowrap\"><span id=\"t\">" + url + "</span></p>",
         shown::whole, 1},
        // A page cannot scroll the box: what passes its edge is not seen.
        {"a word in a box made to scroll, a block down",
         "<div id=\"box\" style=\"margin-left:30px; width:120px; overflow:auto\">"
         "<div style=\"margin-left:10px\"><p id=\"t\">" +
             std::string(60, 'w') + "</p></div></div>",
         shown::cut_at_box},
        {"overflow-wrap: break-word",
         "<div id=\"box\" style=\"width:60px; overflow-wrap:break-word\"><p id=\"t\">"
         "Specification</p></div>",
         shown::cut_at_box},
        {"overflow-wrap: anywhere",
         "<div id=\"box\" style=\"width:60px; overflow-wrap:anywhere\"><p id=\"t\">"
         "Specification</p></div>",
         shown::cut_at_box},
        {"word-wrap: break-word (the older name)",
         "<div id=\"box\" style=\"width:60px; word-wrap:break-word\"><p id=\"t\">"
         "Specification</p></div>",
         shown::cut_at_box},
        {"word-break: break-word",
         "<div id=\"box\" style=\"width:60px; word-break:break-word\"><p id=\"t\">"
         "Specification</p></div>",
         shown::cut_at_box},
        {"word-break: break-all",
         "<div id=\"box\" style=\"width:60px; word-break:break-all\"><p id=\"t\">"
         "Specification</p></div>",
         shown::cut_at_box},
        {"overflow-wrap: normal nearer than a break-word",
         "<div style=\"width:60px; overflow-wrap:break-word\"><p id=\"box\" "
         "style=\"overflow-wrap:normal\"><span id=\"t\">Specification</span></p></div>",
         shown::whole, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, 300, "p, ol, li { margin: 0; } body { font: 16px/20px 'DejaVu Sans'; }", r.body);
        const rect box = d.get_element_by_id("box").bounding_client_rect();
        const int lines = lines_in(d, "t");
        switch (r.expected) {
        case shown::whole:
            EXPECT_EQ(lines, r.lines);
            EXPECT_GT(ink_right(d), box.right); // it runs past its box
            break;
        case shown::cut_at_page:
            EXPECT_GT(lines, 2);
            EXPECT_LE(ink_right(d), 300);
            EXPECT_GT(ink_right(d), 280); // its pieces reach the page's edge
            EXPECT_LE(d.body_scroll_width(), 300);
            break;
        case shown::cut_at_box:
            EXPECT_GT(lines, 1);
            EXPECT_LE(ink_right(d), box.right);
            break;
        }
    }
}

// Words many lines long, two in one element, are each cut into pieces that
// fill their lines, in the order written: in a paragraph at the page's
// edge, in a box that lets long words break and in a preformatted line. In
// a font of one width for every letter, each line but a word's last holds
// as many letters as the longest line.
TEST(line_breaks, words_many_lines_long_are_cut_into_pieces_that_fill_their_lines) {
    const std::string first = std::string("abcdefghijklmnopqrstuvwxyz") +
                              "abcdefghijklmnopqrstuvwxyz" + "abcdefghijklmnopqrstuvwxyz" +
                              "abcdefghijklmnopqrstuv";
    const std::string second = "0123456789012345678901234567890123456789012345678901234567890123"
                               "456789012345678901234567890123456789";
    const struct {
        const char* name;
        const char* open;
        const char* close;
    } rows[] = {
        {"a paragraph", "<p id=\"t\">", "</p>"},
        {"a box that lets long words break",
         "<div style=\"width: 150px; overflow-wrap: break-word\"><p id=\"t\">", "</p></div>"},
        {"a preformatted line", "<pre id=\"t\">", "</pre>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, 300, "p, pre { margin: 0; font: 14px/20px 'DejaVu Sans Mono'; }",
             r.open + first + " " + second + r.close);
        std::vector<std::size_t> lengths;
        std::string joined;
        for (std::string line : lines_of(d, 300)) {
            line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
            if (!line.empty())
                lengths.push_back(line.size());
            joined += line;
        }
        EXPECT_EQ(joined, first + second);
        ASSERT_FALSE(lengths.empty());
        const std::size_t full = *std::max_element(lengths.begin(), lengths.end());
        ASSERT_GT(full, 10u);
        std::vector<std::size_t> expected;
        for (std::size_t word = 0; word < 2; ++word) {
            for (std::size_t n = 0; n + full <= 100; n += full)
                expected.push_back(full);
            if (100 % full)
                expected.push_back(100 % full);
        }
        EXPECT_EQ(lengths, expected);
        EXPECT_LE(ink_right(d), 300);
    }
}

// word-break: break-all lets a line break inside any word, so lines are
// filled to their end where the next word would fit on a line of its own.
TEST(line_breaks, break_all_fills_every_line) {
    std::string first[2];
    for (int all = 0; all < 2; ++all) {
        document d;
        load(d, 300, "p { margin: 0; font: 16px/20px 'DejaVu Sans'; width: 150px; }",
             std::string("<p") + (all ? " style=\"word-break:break-all\"" : "") +
                 ">abcdefgh specification</p>");
        const std::vector<std::string> lines = lines_of(d, 300);
        ASSERT_EQ(lines.size(), 2u);
        first[all] = lines[0];
        EXPECT_LE(ink_right(d), 150);
    }
    EXPECT_EQ(first[0], "abcdefgh");
    EXPECT_GT(first[1].size(), std::string("abcdefgh spe").size()) << first[1];
}

// Words cut to fit the page are whole again at a width where they fit: the
// same page shown wider keeps a word in a narrow box whole on one line, and
// cut again when narrower.
TEST(line_breaks, words_are_cut_again_for_each_page_width) {
    document d;
    load(d, 300, "p { margin: 0; font: 16px/20px 'DejaVu Sans'; }",
         "<div style=\"width:120px\"><p id=\"t\">" + std::string(40, 'w') + "</p></div>");
    const int narrow = lines_in(d, "t");
    EXPECT_GT(narrow, 1);
    d.set_viewport(1000, 600);
    EXPECT_EQ(lines_in(d, "t"), 1);
    EXPECT_GT(ink_right(d), 400);
    d.set_viewport(300, 600);
    EXPECT_EQ(lines_in(d, "t"), narrow);
    EXPECT_LE(ink_right(d), 300);
}

// A preformatted line that would pass the page's edge (a manual's command)
// goes on on the next line at its last blank before the edge, every blank
// kept, or inside a word that has none; the text reads as before. So does
// one that would pass the edge of a block made to scroll (overflow: auto),
// which a page cannot scroll and draws only inside it. Lines that fit are
// unchanged, also where they run past their own box.
TEST(line_breaks, preformatted_lines_wrap_at_the_pages_edge_with_their_blanks) {
    struct row {
        const char* name;
        std::string text; // one line, unless it fits
        int lines;        // 0: more than one
        bool whole_words; // every line ends and begins at a blank
        const char* css = "";
        int edge = 300; // where the lines end
    };
    const row rows[] = {
        {"a command longer than the page",
         "$ dh_installdeb: new-postrm failed-upgrade old-version new-version", 0, true},
        {"blanks of several kinds",
         "  indented    by four  and    two   spaces,   and   more   blanks   than   words", 0,
         true},
        {"a path with no blank",
         "Executing shell in chroot: /org/vore.debian.chroot/" + std::string(50, 'p') + "/end", 0,
         false},
        {"a line past its box but not the page", "short line of words", 1, true,
         "pre { margin-right: 200px; }"},
        {"a line past the box of a block made to scroll", "short line of words", 0, true,
         "pre { margin-right: 160px; overflow: auto; }", 140},
        {"a block that fits", "one\ntwo three\nfour", 3, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, 300, std::string("pre { margin: 0; font: 14px/20px 'DejaVu Sans Mono'; } ") + r.css,
             "<pre id=\"t\">" + r.text + "</pre>");
        const int lines = lines_in(d, "t");
        if (r.lines > 0) {
            EXPECT_EQ(lines, r.lines);
        } else {
            EXPECT_GT(lines, 1);
        }
        EXPECT_LE(ink_right(d), r.edge);
        if (r.lines == 1) {
            EXPECT_GT(ink_right(d), d.get_element_by_id("t").bounding_client_rect().right);
        }
        // A line selected whole reads as written.
        const std::string& want = r.text;
        if (r.text.find('\n') == std::string::npos) {
            text_range range = d.range_from_point(0, 1);
            range.set_end_point(end_point::end_to_end, d.range_from_point(299, lines * 20 - 2));
            EXPECT_EQ(range.text(), want);
        }
        if (r.whole_words) {
            const std::vector<std::string> shown = lines_of(d, 300);
            // The last word of a line and the first of the next, put
            // together, are no word of the text: no word was cut.
            for (std::size_t i = 1; i < shown.size(); ++i) {
                SCOPED_TRACE(shown[i - 1] + " | " + shown[i]);
                const std::size_t end = shown[i - 1].find_last_not_of(' ');
                const std::size_t begin = shown[i].find_first_not_of(' ');
                ASSERT_NE(end, std::string::npos);
                ASSERT_NE(begin, std::string::npos);
                const std::size_t blank = shown[i - 1].rfind(' ', end);
                const std::size_t from = blank == std::string::npos ? 0 : blank + 1;
                const std::string joined =
                    shown[i - 1].substr(from, end + 1 - from) +
                    shown[i].substr(begin, shown[i].find(' ', begin) - begin);
                EXPECT_EQ(want.find(joined), std::string::npos);
            }
        }
    }
}

// Words of different elements with no blank between them stay on one line
// where the rules allow no break there: a line never begins with the comma
// or closing bracket after a link or an emphasis, never ends with an opening
// bracket before one, a note mark made of three elements is never cut, and
// a ruby's base and its annotation in brackets stay together, and so do
// brackets and what they hold in a right-to-left paragraph. Every width
// from a narrow to a wide column is tried, so that each of these places
// comes to a line's end at one width or another.
TEST(line_breaks, words_of_different_elements_break_only_where_the_rules_allow) {
    struct row {
        const char* name;
        const char* css;
        std::string body;
        std::vector<std::string> kept; // texts no line may break inside
        bool rtl = false;
    };
    const row rows[] = {
        {"punctuation after inline elements",
         "p { margin: 0; font: 16px 'DejaVu Serif'; }",
         "<p>Lorem <em>ipsum</em>, dolor (<a href=\"#x\">sit</a>) amet <b>consectetur</b>; "
         "adipiscing (<i>elit</i>), sed <a href=\"#x\">do</a>. Eiusmod (<span>tempor</span>) "
         "incididunt <em>ut</em>, labore (<a href=\"#x\">et dolore</a>) magna.</p>",
         {"ipsum,", "(sit)", "consectetur;", "(elit),", "do.", "(tempor)", "ut,", "(et",
          "dolore)"}},
        {"note marks of three elements",
         "p { margin: 0; font: 16px 'DejaVu Serif'; }",
         "<p>The first remark<sup>[<a href=\"#n1\">1</a>]</sup> and a second "
         "one<sup>[<a href=\"#n2\">2</a>]</sup> with a third<sup>[<a href=\"#n3\">13</a>]</sup> "
         "and a fourth remark<sup>[<a href=\"#n4\">4</a>]</sup> end here.</p>",
         {"remark[1]", "one[2]", "third[13]", "remark[4]"}},
        {"words split over spans",
         "p { margin: 0; font: 16px 'DejaVu Serif'; }",
         "<p>An <span class=\"initial\">e</span>xample of <b>bold</b>ness and "
         "<i>italic</i>ised words, <a href=\"#x\">link</a>ed words.</p>",
         {"example", "boldness", "italicised", "linked"}},
        {"ruby",
         "p { margin: 0; font: 20px 'Noto Serif CJK JP'; }",
         "<p lang=\"ja\">\u543e\u8f29\u306f<ruby>\u732b<rt>\u306d\u3053</rt></ruby>"
         "\u3067\u3042\u308b\u3002<ruby>\u540d\u524d<rt>\u306a\u307e\u3048</rt></ruby>"
         "\u306f\u307e\u3060\u7121\u3044\u3002<ruby>\u4f55\u51e6<rt>\u3069\u3053</rt>"
         "</ruby>\u3067\u751f\u308c\u305f\u304b\u3068\u3093\u3068<ruby>\u898b\u5f53<rt>"
         "\u3051\u3093\u3068\u3046</rt></ruby>\u304c\u3064\u304b\u306c\u3002</p>",
         {"\u732b(\u306d\u3053)", "\u540d\u524d(\u306a\u307e\u3048)", "\u4f55\u51e6(\u3069\u3053)",
          "\u898b\u5f53(\u3051\u3093\u3068\u3046)"}},
        // The brackets read right to left and the letters inside them left
        // to right: the words are cut where the direction changes, and the
        // pieces stay one word.
        {"brackets around Latin letters in a right-to-left paragraph",
         "p { margin: 0; font: 16px 'Noto Naskh Arabic'; }",
         "<p dir=\"rtl\">"
         "\u0648\u0647\u064a \u062a\u0639\u062a\u0645\u062f \u0639\u0644\u0649 \u0646"
         "\u0648\u0639\u064e\u064a\u0646 \u0645\u0646 \u0627\u0644\u0623\u0646\u0632"
         "\u064a\u0645\u0627\u062a \u0627\u0644\u0645\u062a\u0639\u0627\u0631\u0636"
         "\u0629. \u0627\u0644\u0623\u0646\u0632\u064a\u0645\u0627\u062a \u0627\u0644"
         "\u062a\u064a \u062a\u062e\u0645\u062f \u0627\u0644\u062c\u064a\u0646\u0627"
         "\u062a \u0647\u064a \u0647\u0633\u062a\u0648\u0646\u0627\u062a \u0627\u0644"
         "\u0623\u0633\u064a\u062a\u064a\u0644-\u062a\u0631\u0627\u0646\u0633\u0641"
         "\u064a\u0631\u0627\u0632 (HAT)\u060c \u0648\u0627\u0644\u0623\u0646\u0632"
         "\u064a\u0645\u0627\u062a \u0627\u0644\u062a\u064a \u062a\u0642\u0648\u0645 "
         "\u0628\u0639\u0643\u0633 \u0630\u0644\u0643 \u0647\u064a \u0627\u0644\u0647"
         "\u0633\u062a\u0648\u0646\u0627\u062a \u0627\u0644\u0646\u0627\u0632\u0639"
         "\u0629 \u0644\u0644\u0623\u0633\u064a\u062a\u064a\u0644 (HDAC)."
         "</p>",
         {"(HAT)\u060c", "(HDAC)."},
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, 400, r.css, r.body);
        int cuts = 0;
        for (int width = 140; width <= 400; width += 2) {
            d.set_viewport(width, 600);
            const std::vector<std::string> lines = lines_of(d, width, r.rtl);
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                const std::string end = lines[i].substr(0, lines[i].find_last_not_of(' ') + 1);
                const std::string& next = lines[i + 1];
                // Read in the order of the text, a line of mixed directions
                // may leave the words read the other way out: no line ends
                // with an opening bracket or starts with a closing one.
                if ((!end.empty() && end.back() == '(') || next.rfind(")", 0) == 0) {
                    ++cuts;
                    ADD_FAILURE() << width << " pixels wide: a bracket at the break between \""
                                  << end << "\" and \"" << next << "\"";
                }
                for (const std::string& kept : r.kept)
                    for (std::size_t at = 1; at < kept.size(); ++at)
                        if (end.size() >= at &&
                            end.compare(end.size() - at, at, kept, 0, at) == 0 &&
                            next.compare(0, kept.size() - at, kept, at) == 0 &&
                            (kept[at] & 0xC0) != 0x80) {
                            ++cuts;
                            ADD_FAILURE()
                                << width << " pixels wide: \"" << kept << "\" cut between \"" << end
                                << "\" and \"" << next << "\"";
                        }
            }
            if (cuts > 3)
                break;
        }
    }
}

// Latin text still breaks between its words, and a line is never broken
// inside a word that fits.
TEST(line_breaks, latin_words_that_fit_stay_whole) {
    document d;
    load(d, 300, "p { margin: 0; font: 16px 'DejaVu Sans'; }",
         "<p>The extraordinarily unremarkable afternoon passed without incident or "
         "consequence for anybody concerned.</p>");
    const auto lines = lines_of(d, 300);
    ASSERT_GT(lines.size(), 1u); // the text takes several lines
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
        const std::string last = trimmed.substr(trimmed.rfind(' ') + 1);
        EXPECT_TRUE(last == "extraordinarily" || last == "unremarkable" || last == "afternoon" ||
                    last == "passed" || last == "without" || last == "incident" || last == "or" ||
                    last == "consequence" || last == "for" || last == "anybody" ||
                    last == "concerned." || last == "The");
    }
}

// The ink of the words of every line, left to right: the ink boxes of the
// page grouped by the line box their middle lies in (a float's own line box
// lies in the line beside it).
std::vector<std::vector<rect>> words_of_lines(document& d) {
    std::vector<rect> lines;
    for (const rect& line : page_test::line_boxes(d))
        if (lines.empty() || line.top >= lines.back().bottom)
            lines.push_back(line);
    std::vector<std::vector<rect>> out(lines.size());
    for (const kept_box& b : d.break_boxes()) {
        if (b.kind != box_kind::ink)
            continue;
        const int middle = (b.box.top + b.box.bottom) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (middle >= lines[i].top && middle < lines[i].bottom)
                out[i].push_back(b.box);
    }
    for (auto& line : out)
        std::sort(line.begin(), line.end(),
                  [](const rect& a, const rect& b) { return a.left < b.left; });
    return out;
}

// A float after the last word of a line (a verse's number floated to the
// right) makes the engine lay that line out again, and the line before took
// back the words that fit there without its last blank, drawn straight
// after its last word ("sunlight,into"). Every width from the narrowest
// column that holds the longest word (a word too wide for its line breaks
// anywhere) to one that holds every verse is tried, so that each word comes
// to a line's end at one width or another: every word is drawn, a blank
// apart from the next, and every line starts at the column's edge.
TEST(line_breaks, a_float_at_a_line_end_keeps_every_blank_of_the_lines_before_it) {
    const std::string verse[] = {
        "Summer surprised us, coming over the Starnbergersee",
        "With a shower of rain; we stopped in the colonnade,",
        "And went on in sunlight, into the Hofgarten,",
        "And drank coffee, and talked for an hour.",
    };
    std::string body;
    std::size_t words = 0;
    int number = 8;
    for (const std::string& line : verse) {
        body += "<div>" + line + "<span class=\"n\">\n\t" + std::to_string(number++) +
                "</span>\n</div>";
        words += static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) + 2;
    }
    for (const char* align : {"left", "justify"}) {
        SCOPED_TRACE(align);
        document d;
        load(d, 400,
             std::string("body { margin: 0 30px 0 90px; font: 16px 'DejaVu Serif'; line-height: "
                         "24px; text-align: ") +
                 align + "; } span.n { float: right; margin-left: 0.5em; font-size: 90%; }",
             body);
        int faults = 0;
        for (int width = 300; width <= 560 && faults < 4; width += 2) {
            SCOPED_TRACE(std::to_string(width) + " pixels wide");
            d.set_viewport(width, 600);
            std::size_t drawn = 0;
            for (const std::vector<rect>& line : words_of_lines(d)) {
                if (line.empty())
                    continue;
                drawn += line.size();
                // A glyph's ink lies a pixel or two inside its advance.
                if (line.front().left > 92 || line.back().right > width - 28) {
                    ++faults;
                    ADD_FAILURE() << "a line runs from " << line.front().left << " to "
                                  << line.back().right;
                }
                for (std::size_t k = 1; k < line.size(); ++k)
                    if (line[k].left - line[k - 1].right < 3) {
                        ++faults;
                        ADD_FAILURE() << "two words run together at " << line[k].left;
                    }
            }
            EXPECT_EQ(drawn, words);
        }
    }
}

} // namespace

// Books as their authors made them, on small pages: right-to-left and mixed
// lines in the order the bidirectional algorithm gives, with selections,
// hit tests and marks that follow it; the fonts a book carries (obfuscated
// or wrapped) used for that book only; small capitals; pictures and SVG
// kept within the page.
#include "platform/html/common/page_warnings.h"
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/html/tests/woff_file.h"
#include "platform/html/text/bidi_lines.h"
#include "platform/html/text/book_fonts.h"
#include "platform/html/text/font_decoding.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;
using image_test::encoded_picture;
using page_test::draw;
using page_test::pixels;
using platform::shell::file_url_from_path;
using test_fixtures::read_file;

// Arabic words (each a different length) and Hebrew ones.
const char* const ar1 = "\u0643\u062a\u0627\u0628";                          // kitab
const char* const ar2 = "\u0645\u062f\u0631\u0633\u0629";                    // madrasa
const char* const ar3 = "\u0642\u0644\u0645";                                // qalam
const char* const he1 = "\u05e9\u05dc\u05d5\u05dd";                          // shalom
const char* const he2 = "\u05e2\u05d5\u05dc\u05dd";                          // olam
const char* const he3 = "\u05d2\u05d3\u05d5\u05dc \u05de\u05d0\u05d5\u05d3"; // two words

std::string span(const std::string& id, const std::string& text) {
    return "<span id=\"" + id + "\">" + text + "</span>";
}

rect box(const document& d, const std::string& id) {
    element e = d.get_element_by_id(id);
    EXPECT_TRUE(e) << id;
    return e ? e.bounding_client_rect() : rect{};
}

// The ids from left to right as the page shows them.
std::string left_to_right(const document& d, const std::vector<std::string>& ids) {
    std::vector<std::pair<int, std::string>> placed;
    for (const auto& id : ids)
        placed.emplace_back(box(d, id).left, id);
    std::sort(placed.begin(), placed.end());
    std::string out;
    for (const auto& [x, id] : placed)
        out += (out.empty() ? "" : " ") + id;
    return out;
}

void load(document& d, const std::string& body, int width = 600, int height = 400,
          const std::string& base = "") {
    d.set_viewport(width, height);
    d.load_html("<html><head><style>body { margin: 10px; font: 20px 'DejaVu Sans'; }"
                " p { margin: 0 0 10px 0; }</style></head><body>" +
                    body + "</body></html>",
                base);
}

TEST(bidi_lines, levels_and_orders) {
    struct row {
        std::vector<int> levels;
        std::vector<int> order;
    };
    for (const row& r : {row{{0, 0, 0}, {0, 1, 2}}, row{{1, 1, 1}, {2, 1, 0}},
                         row{{1, 2, 2, 1}, {3, 1, 2, 0}}, row{{0, 1, 1, 0, 2}, {0, 2, 1, 3, 4}},
                         row{{2, 2, 1, 1, 2}, {4, 3, 2, 0, 1}}, row{{}, {}}}) {
        EXPECT_EQ(visual_order(r.levels), r.order);
    }
    // Digits in a right-to-left paragraph keep their own order (level 2).
    const std::vector<char32_t> text = {0x0643, U' ', U'1', U'2', U' ', 0x0642};
    EXPECT_EQ(embedding_levels(text, true, false), (std::vector<int>{1, 1, 2, 2, 1, 1}));
    EXPECT_EQ(embedding_levels({U'a', U' ', 0x05e9}, false, true), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(embedding_levels({0x05e9, U' ', U'a'}, false, true), (std::vector<int>{1, 1, 2}));

    EXPECT_TRUE(has_rtl_text(std::string("abc ") + he1));
    EXPECT_TRUE(has_rtl_text(ar1));
    EXPECT_TRUE(has_rtl_text("\u200f"));
    EXPECT_FALSE(has_rtl_text("plain text, \u00e9t\u00e9, \u0434\u0430, \u65e5\u672c"));
    for (const char* text : {"dir=\"rtl\"", "direction:RTL;", "rtl", "startled, rtl"})
        EXPECT_TRUE(mentions_rtl(text)) << text;
    for (const char* text : {"startled", "shirtless", "rtls", ""})
        EXPECT_FALSE(mentions_rtl(text)) << text;
    for (const char* tag : {"ar", "he-IL", "fa", "ur_PK", "yi", "ku-Arab"})
        EXPECT_TRUE(is_rtl_language(tag)) << tag;
    for (const char* tag : {"en", "fr-CA", "ja", "ku", "ar-x", ""})
        EXPECT_EQ(is_rtl_language(tag), std::string(tag) == "ar-x") << tag;
}

TEST(book_pages, lines_show_their_words_in_visual_order) {
    struct row {
        const char* name;
        std::string paragraph;
        std::vector<std::string> ids;
        const char* order; // left to right
    };
    const std::string numbers = span("n", "2024");
    const row rows[] = {
        {"Arabic, Latin and a number in a right-to-left paragraph",
         "<p dir=\"rtl\">" + span("a1", ar1) + " " + span("a2", ar2) + " " + span("l1", "abc") +
             " " + numbers + " " + span("l2", "def") + " " + span("a3", ar3) + "</p>",
         {"a1", "a2", "l1", "n", "l2", "a3"},
         "a3 l1 n l2 a2 a1"},
        {"Arabic words in a left-to-right paragraph",
         "<p>" + span("l1", "one") + " " + span("a1", ar1) + " " + span("a2", ar2) + " " +
             span("l2", "two") + "</p>",
         {"l1", "a1", "a2", "l2"},
         "l1 a2 a1 l2"},
        {"a number after an Arabic word",
         "<p dir=\"rtl\">" + span("a1", ar1) + " " + numbers + " " + span("a2", ar2) + "</p>",
         {"a1", "n", "a2"},
         "a2 n a1"},
        {"the language says right to left",
         "<p lang=\"he\">" + span("h1", he1) + " " + span("h2", he2) + "</p>",
         {"h1", "h2"},
         "h2 h1"},
        {"an isolated left-to-right run",
         "<p dir=\"rtl\">" + span("h1", he1) + " <span dir=\"ltr\">" + span("x", "x") + " " +
             span("y", "y") + "</span> " + span("h2", he2) + "</p>",
         {"h1", "x", "y", "h2"},
         "h2 x y h1"},
        {"a Latin paragraph is left alone",
         "<p>" + span("l1", "one") + " " + span("l2", "two") + " " + span("l3", "three") + "</p>",
         {"l1", "l2", "l3"},
         "l1 l2 l3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, r.paragraph);
        EXPECT_EQ(left_to_right(d, r.ids), r.order);
    }
}

// The caret pango puts at x on the one line of a text laid out in a
// direction (characters before it, in logical order).
int pango_caret_at(const std::string& text, bool rtl, int x) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_context_set_base_dir(context, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_auto_dir(layout, FALSE);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 20 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout, (logical.x + x) * PANGO_SCALE, PANGO_SCALE, &index, &trailing);
    const int caret = static_cast<int>(g_utf8_strlen(text.c_str(), index)) + trailing;
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    return caret;
}

// Mixed lines put their characters where pango's ordering (the Unicode
// bidirectional algorithm's) puts them, down to the marks that end a run: a
// full stop after Latin text in brackets ends a right-to-left line at its
// left, not after the bracket.
TEST(book_pages, mixed_lines_order_their_characters_as_pango_does) {
    struct row {
        const char* name;
        std::string text;
        bool rtl;
    };
    const row rows[] = {
        {"Latin in brackets and a full stop, right to left",
         std::string(ar1) + " (Les Chemins de l\u2019espoir).", true},
        {"a year and a full stop, right to left", std::string(ar1) + " " + ar2 + " 2003.", true},
        {"Arabic words and a full stop, left to right", std::string("See ") + ar1 + " " + ar2 + ".",
         false},
        {"an Arabic word in brackets, left to right", std::string("Read (") + ar3 + ").", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d,
             std::string("<p") + (r.rtl ? " dir=\"rtl\"" : "") + ">" + span("s", r.text) + "</p>");
        const rect s = box(d, "s");
        const int y = (s.top + s.bottom) / 2;
        const auto caret_at = [&d, y](int x) {
            text_range before = d.body_range();
            before.set_end_point(end_point::end_to_start, d.range_from_point(x, y));
            return static_cast<int>(g_utf8_strlen(before.text().c_str(), -1));
        };
        const int width = s.right - s.left;
        for (const int x : {1, width - 2})
            EXPECT_EQ(caret_at(s.left + x), pango_caret_at(r.text, r.rtl, x)) << "at " << x;
    }
}

// A page may end between any two lines of a right-to-left paragraph, as of
// a left-to-right one: the marks of Arabic letters that reach into the next
// line leave a row between the two lines free to break on.
TEST(book_pages, pages_break_between_the_lines_of_right_to_left_paragraphs) {
    // Letters with shadda and tanween over them and kasra under them.
    const std::string words =
        "\u0623\u0648\u0651\u064e\u0644\u064b\u0627 \u0644\u0650\u0646\u064e\u062a\u064e"
        "\u062e\u064e\u064a\u0651\u064e\u0644 \u0643\u064f\u0644\u0651\u064e \u0623\u0634"
        "\u0643\u0627\u0644\u0650 \u0627\u0644\u062d\u064e\u064a\u064e\u0627\u0629\u0650 ";
    std::string many;
    for (int i = 0; i < 12; ++i)
        many += words;
    document d;
    d.set_viewport(300, 800);
    d.load_html("<html><body style=\"margin:0\"><p dir=\"rtl\" style=\"margin:0; font: 13px "
                "'DejaVu Sans'; text-align: justify\">" +
                    many + "</p></body></html>",
                "");
    const std::vector<rect> lines = page_test::line_boxes(d);
    ASSERT_GT(lines.size(), 4u);
    const std::vector<rect> painted = d.painted_boxes();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // The rows a break may take between the two lines: the last of the
        // one and the first of the other.
        bool free = false;
        for (int row = lines[i].bottom - 1; row <= lines[i + 1].top && !free; ++row)
            free = std::none_of(painted.begin(), painted.end(),
                                [row](const rect& b) { return b.top <= row && row < b.bottom; });
        EXPECT_TRUE(free) << "between lines " << i << " and " << i + 1;
    }
}

// Where pango puts the first and the last word of a line of `words` that it
// justifies right to left over `width` pixels: {left of the last word,
// right of the first}.
std::pair<int, int> pango_justified_ends(const std::vector<std::string>& words, int width) {
    std::string text;
    for (const auto& w : words)
        text += (text.empty() ? "" : " ") + w;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_context_set_base_dir(context, PANGO_DIRECTION_RTL);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_auto_dir(layout, FALSE);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 20 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_justify(layout, TRUE);
    pango_layout_set_justify_last_line(layout, TRUE);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(pango_layout_get_line_count(layout), 1);
    // A right-to-left character's box starts at its leading edge, its right,
    // and has a negative width.
    PangoRectangle first, last;
    pango_layout_index_to_pos(layout, 0, &first);
    const char* end = text.c_str() + text.size();
    pango_layout_index_to_pos(layout, static_cast<int>(g_utf8_prev_char(end) - text.c_str()),
                              &last);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    return {PANGO_PIXELS(last.x + last.width), PANGO_PIXELS(first.x)};
}

// Every full line of a justified right-to-left paragraph runs from the
// right edge of the line to its left edge, as pango places it: its first
// word keeps its first letter inside the page, and no blank is packed in
// at the right.
TEST(book_pages, justified_right_to_left_lines_fill_the_line_as_pango_does) {
    const std::vector<std::string> vocabulary = {"\u0623\u0648\u0651\u0644\u064b\u0627",
                                                 ar1,
                                                 ar2,
                                                 ar3,
                                                 "\u0627\u0644\u062d\u064a\u0627\u0629",
                                                 "\u0623\u0634\u0643\u0627\u0644"};
    std::string paragraph;
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        words.push_back(vocabulary[static_cast<size_t>(i * 5 % 6)]);
        paragraph += span("w" + std::to_string(i), words.back()) + " ";
    }
    document d;
    load(d, "<p dir=\"rtl\" style=\"text-align: justify\">" + paragraph + "</p>");
    // The words of each line in order, by their tops.
    std::vector<std::vector<int>> lines;
    int top = -1;
    for (int i = 0; i < static_cast<int>(words.size()); ++i) {
        const rect r = box(d, "w" + std::to_string(i));
        if (r.top != top)
            lines.emplace_back();
        top = r.top;
        lines.back().push_back(i);
    }
    ASSERT_GT(lines.size(), 2u);
    for (size_t l = 0; l + 1 < lines.size(); ++l) {
        SCOPED_TRACE("line " + std::to_string(l));
        std::vector<std::string> line_words;
        for (int i : lines[l])
            line_words.push_back(words[static_cast<size_t>(i)]);
        const rect first = box(d, "w" + std::to_string(lines[l].front()));
        const rect last = box(d, "w" + std::to_string(lines[l].back()));
        EXPECT_EQ(first.right, 590);
        EXPECT_EQ(last.left, 10);
        const auto [last_left, first_right] = pango_justified_ends(line_words, 580);
        EXPECT_NEAR(first.right - 10, first_right, 1);
        EXPECT_NEAR(last.left - 10, last_left, 1);
    }
}

TEST(book_pages, right_to_left_paragraphs_are_right_aligned) {
    // The body's content box runs from 10 to 590.
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += std::string(i % 2 ? he1 : he2) + " ";
    struct row {
        const char* name;
        std::string page;
        int right;         // where the word on the line's right ends
        bool left_aligned; // the line starts at the left instead
    };
    const row rows[] = {
        {"dir", "<p dir=\"rtl\">" + span("w", he1) + " " + he3 + "</p>", 590, false},
        {"lang", "<div lang=\"he\"><p>" + span("w", he1) + " " + he3 + "</p></div>", 590, false},
        {"css direction", "<p style=\"direction: rtl\">" + span("w", he1) + " " + he3 + "</p>", 590,
         false},
        {"the page says so", "<div dir=\"rtl\"><p>" + span("w", he1) + "</p></div>", 590, false},
        {"right-aligned by its style",
         std::string("<p dir=\"rtl\" style=\"text-align: left\">") + he3 + " " + span("w", he1) +
             "</p>",
         0, true},
        {"a justified paragraph's last line",
         "<p dir=\"rtl\" style=\"text-align: justify\">" + many + "<br/>" + span("w", he1) + "</p>",
         590, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, r.page);
        const rect w = box(d, "w");
        if (r.left_aligned)
            EXPECT_EQ(w.left, 10);
        else
            EXPECT_EQ(w.right, r.right);
    }
}

TEST(book_pages, hit_tests_selections_and_marks_follow_the_visual_order) {
    document d;
    // A mark (as a note's) covers the first two words.
    load(d, "<p dir=\"rtl\"><span id=\"mark\" style=\"background: #FFF3B0\">" + span("a1", ar1) +
                " " + span("a2", ar2) + "</span> " + span("a3", ar3) + "</p>");
    const rect a1 = box(d, "a1"), a2 = box(d, "a2"), a3 = box(d, "a3"), mark = box(d, "mark");
    ASSERT_LT(a3.right, a2.left);
    ASSERT_LT(a2.right, a1.left);
    // The mark covers its words, where they are.
    EXPECT_EQ(mark.left, a2.left);
    EXPECT_EQ(mark.right, a1.right);
    pixels p = draw(d);
    const auto yellow = [&p](int x, int y) {
        const std::uint8_t* px = p.at(x, y);
        return px[0] == 0xB0 && px[1] == 0xF3 && px[2] == 0xFF;
    };
    const int y = (a1.top + a1.bottom) / 2;
    EXPECT_TRUE(yellow(a2.right + 2, y)) << "the blank between the marked words";
    EXPECT_FALSE(yellow(a3.right + 2, y)) << "the blank after them";

    // The word under the pointer is the word shown there.
    for (const auto& [id, word] :
         {std::pair<std::string, std::string>{"a1", ar1}, {"a2", ar2}, {"a3", ar3}}) {
        const rect r = box(d, id);
        EXPECT_EQ(d.element_from_point((r.left + r.right) / 2, y).id(), id);
        text_range at = d.range_from_point((r.left + r.right) / 2, y);
        ASSERT_TRUE(at.expand_to_word());
        EXPECT_EQ(at.text().substr(0, word.size()), word) << id;
    }
    // A character's place counts from the right of a right-to-left word:
    // just inside its right edge is its start.
    text_range start = d.range_from_point(a1.right - 1, y);
    text_range end = d.range_from_point(a1.left + 1, y);
    start.set_end_point(end_point::end_to_end, end);
    EXPECT_EQ(start.text(), ar1);

    // A selection of the first word lights that word up.
    ASSERT_TRUE(start.select());
    p = draw(d);
    const auto blue = [&p](int x, int yy) {
        const std::uint8_t* px = p.at(x, yy);
        return px[0] > 200 && px[1] > 120 && px[1] < 180 && px[2] < 80;
    };
    int lit = 0, dark = 0;
    for (int x = a1.left; x < a1.right; ++x)
        lit += blue(x, a1.top + 1);
    for (int x = a3.left; x < a3.right; ++x)
        dark += blue(x, a3.top + 1);
    EXPECT_GT(lit, (a1.right - a1.left) * 3 / 4);
    EXPECT_EQ(dark, 0);
}

TEST(book_pages, small_capitals_are_narrower_than_capitals) {
    document d;
    load(d, "<p>" + span("caps", "HACKLUYT") + "</p><p style=\"font-variant: small-caps\">" +
                span("small", "hackluyt") +
                "</p><p style=\"font-variant: small-caps; "
                "text-transform: lowercase\">" +
                span("lowered", "HACKLUYT") + "</p><p>" + span("lower", "hackluyt") +
                "</p><p style=\"letter-spacing: 4px\">" + span("spaced", "hackluyt") + "</p>");
    const auto width = [&d](const char* id) {
        const rect r = box(d, id);
        return r.right - r.left;
    };
    EXPECT_LT(width("small"), width("caps"));
    EXPECT_NE(width("small"), width("lower"));
    EXPECT_EQ(width("lowered"), width("small"));
    EXPECT_GE(width("spaced"), width("lower") + 7 * 4);
}

TEST(book_pages, ruby_in_brackets_and_the_glyphs_of_a_language) {
    // Vertical writing shows horizontally, ruby after its base in brackets
    // (the page's own <rp> brackets are left out for ours).
    document d;
    load(d, "<p style=\"writing-mode: vertical-rl\">" +
                span("r", "<ruby>\u5c71\u8def<rt>\u3084\u307e"
                          "</rt></ruby><ruby>\u6f22<rp>(</rp><rt>"
                          "kan</rt><rp>)</rp></ruby>") +
                "</p>");
    EXPECT_EQ(d.body_range().text(), "\u5c71\u8def(\u3084\u307e)\u6f22(kan)");
    const rect r = box(d, "r");
    EXPECT_LT(r.bottom - r.top, 40) << "one line across";
    // The same characters, Japanese and Chinese: drawn from the fonts of
    // each language.
    const auto drawn = [](const char* lang) {
        document page;
        load(page, std::string("<p lang=\"") + lang +
                       "\" style=\"font-family: sans-serif\">\u76f4\u9aa8\u8fd4\u6d77</p>");
        return draw(page).data;
    };
    EXPECT_NE(drawn("ja"), drawn("zh-CN"));
}

// A book folder: its container and package, a page and what the page names.
struct book_folder {
    fs::path root;
    std::string identifier = "urn:uuid:0dc9e2ab-3c4f-4a33-9d1e-1234567890ab";

    // `name` tells apart books that are on disk at the same time.
    explicit book_folder(const std::string& name = "")
        : root(test_fixtures::fresh_test_folder("quarlo_book_fonts_" + name)) {
        write("META-INF/container.xml",
              "<?xml version=\"1.0\"?><container version=\"1.0\" "
              "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
              "<rootfile full-path=\"OPS/book.opf\" "
              "media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
        write("OPS/book.opf",
              "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
              "version=\"3.0\" unique-identifier=\"uid\"><metadata "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
              "id=\"other\">urn:isbn:9780000000002</dc:identifier><dc:identifier "
              "id=\"uid\"> " +
                  identifier + " </dc:identifier></metadata></package>");
    }
    ~book_folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void write(const std::string& name, const std::string& bytes) const {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << bytes;
    }
    std::string url(const std::string& name) const {
        return file_url_from_path((root / name).string());
    }
};

TEST(book_pages, a_books_fonts_are_used_for_that_book_only) {
    const std::string mono = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    ASSERT_TRUE(is_sfnt(mono));
    std::vector<std::string> warnings;
    set_warning_sink([&warnings](const std::string& text) { warnings.push_back(text); });
    struct row {
        const char* name;
        std::string file;      // the font as the book carries it
        const char* algorithm; // as the book's encryption file names it; null: none
        bool used;
    };
    book_folder plain_book;
    std::string idpf = mono, adobe = mono, broken = mono.substr(0, 2000);
    ASSERT_TRUE(deobfuscate_font(idpf, font_obfuscation::idpf, plain_book.identifier));
    ASSERT_TRUE(deobfuscate_font(adobe, font_obfuscation::adobe, plain_book.identifier));
    const row rows[] = {
        {"plain", mono, nullptr, true},
        {"IDPF-obfuscated", idpf, "http://www.idpf.org/2008/embedding", true},
        {"Adobe-obfuscated", adobe, "http://ns.adobe.com/pdf/enc#RC", true},
        {"WOFF", font_test::woff_of(mono), nullptr, true},
        {"obfuscated, without a word of it", idpf, nullptr, false},
        {"encrypted", mono, "http://www.w3.org/2001/04/xmlenc#aes128-cbc", false},
        {"damaged", broken, nullptr, false},
        {"missing", "", nullptr, false},
    };
    const std::string text = "iiiii lllll";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        warnings.clear();
        {
            book_folder book;
            if (!r.file.empty())
                book.write("OPS/fonts/face.otf", r.file);
            if (r.algorithm)
                book.write(
                    "META-INF/encryption.xml",
                    std::string("<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:"
                                "container\" xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">"
                                "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"") +
                        r.algorithm +
                        "\"/><enc:CipherData><enc:CipherReference "
                        "URI=\"OPS/fonts/face.otf\"/></enc:CipherData></enc:EncryptedData>"
                        "</encryption>");
            book.write("OPS/style.css", "@font-face { font-family: 'Book Face'; "
                                        "src: url(fonts/face.otf) format('opentype'); }\n"
                                        "p { font-family: 'Book Face', serif; }");
            book.write("OPS/page.xhtml",
                       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><link "
                       "rel=\"stylesheet\" href=\"style.css\"/></head><body><p><span "
                       "id=\"w\">" +
                           text + "</span></p></body></html>");
            document d;
            d.set_viewport(600, 200);
            ASSERT_TRUE(d.navigate(book.url("OPS/page.xhtml")));
            const rect w = box(d, "w");
            document fallback;
            load(fallback,
                 "<p style=\"font-family: serif; font-size: 16px\">" + span("w", text) + "</p>");
            const rect f = box(fallback, "w");
            // Monospaced letters i and l are much wider than the serif ones.
            EXPECT_EQ(w.right - w.left != f.right - f.left, r.used);
            EXPECT_EQ(warnings.empty(), r.used) << (warnings.empty() ? "" : warnings.front());
            EXPECT_EQ(book_fonts::live_sets(), 1);
            std::vector<std::string> files;
            if (auto set = book_fonts::existing(book.url("OPS/page.xhtml")))
                files = set->files();
            EXPECT_EQ(files.size(), r.used ? 1u : 0u);
            // Nothing was added to the fonts of the process.
            FcFontSet* application = FcConfigGetFonts(nullptr, FcSetApplication);
            EXPECT_TRUE(!application || application->nfont == 0);
            // The next page is of no book: the fonts go, with their files.
            d.load_html("<p>other</p>", "");
            EXPECT_EQ(book_fonts::live_sets(), 0);
            for (const auto& file : files)
                EXPECT_FALSE(fs::exists(file)) << file;
        }
    }
    set_warning_sink(nullptr);
}

// A font file of the system with the names it holds replaced (each by one
// of the same length, in its one-byte and two-byte forms).
std::string renamed_font(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& names) {
    std::string font = read_file(path);
    const auto rename = [&font](const std::string& from, const std::string& to) {
        for (const bool wide : {false, true}) {
            std::string a, b;
            for (std::size_t i = 0; i < from.size(); ++i) {
                if (wide) {
                    a += '\0';
                    b += '\0';
                }
                a += from[i];
                b += to[i];
            }
            for (std::size_t at = font.find(a); at != std::string::npos; at = font.find(a, at))
                font.replace(at, a.size(), b);
        }
    };
    for (const auto& [from, to] : names)
        rename(from, to);
    return font;
}

// A font of the system under a family name of its own, so that only a book
// carrying it has it: DejaVu Sans Mono renamed "Quarlo Book Mono".
std::string book_only_font() {
    return renamed_font(
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        {{"DejaVu Sans Mono", "Quarlo Book Mono"}, {"DejaVuSansMono", "QuarloBookMono"}});
}

// How far right the ink of a drawn page reaches (where it is drawn).
int ink_right(const pixels& p) {
    int right = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* px = p.at(x, y);
            if (px[3] == 0xFF && px[0] + px[1] + px[2] < 300)
                right = std::max(right, x);
        }
    return right;
}

// The text of SVG pictures, inline and as documents, is set in the fonts of
// the book's @font-face rules, as the text of its pages is.
TEST(book_pages, svg_pictures_set_their_text_in_the_books_fonts) {
    book_folder book("svg");
    book.write("OPS/fonts/face.ttf", book_only_font());
    const std::string face = "@font-face { font-family: 'Book Face'; src: url(fonts/face.ttf); }";
    book.write("OPS/style.css", face);
    const std::string svg_open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"60\">";
    const std::string text = "<text x=\"0\" y=\"40\" font-size=\"30\" fill=\"black\"";
    book.write("OPS/picture.svg", "<?xml version=\"1.0\"?>" + svg_open + "<style>" + face +
                                      "</style>" + text +
                                      " font-family=\"Book Face\">iiiiiiii</text></svg>");
    // A picture whose family, and the @font-face rule that declares it, are
    // in a style sheet it links, as the pictures of a picture book are.
    book.write("OPS/css/linked.css", "@font-face { font-family: 'Linked Face'; src: "
                                     "url(../fonts/face.ttf); } .words { font-family: 'Linked "
                                     "Face', serif; }");
    book.write("OPS/linked.svg",
               "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"css/linked.css\" "
               "type=\"text/css\"?>\n" +
                   svg_open + text + " class=\"words\">iiiiiiii</text></svg>");
    const std::string head = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><link "
                             "rel=\"stylesheet\" href=\"style.css\"/></head><body "
                             "style=\"margin:0; background:#FFFFFF\">";
    struct row {
        const char* name;
        std::string body;
        bool mono;
        const char* page = "OPS/page.xhtml";
    };
    const row rows[] = {
        {"inline, the family an attribute",
         svg_open + text + " font-family=\"'Book Face', serif\">iiiiiiii</text></svg>", true},
        {"inline, the family in a style",
         svg_open + text + " style=\"font-family: 'Book Face'\">iiiiiiii</text></svg>", true},
        {"an SVG document with a rule of its own",
         "<img src=\"picture.svg\" style=\"display:block\"/>", true},
        {"a family the book has not",
         svg_open + text + " font-family=\"serif\">iiiiiiii</text></svg>", false},
        {"an SVG picture that links a style sheet",
         "<img src=\"linked.svg\" style=\"display:block\"/>", true},
        {"an SVG document of the reading order that links a style sheet", "", true,
         "OPS/linked.svg"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        book.write("OPS/page.xhtml", head + r.body + "</body></html>");
        document d;
        d.set_viewport(500, 100);
        ASSERT_TRUE(d.navigate(book.url(r.page)));
        // Eight monospaced letters i of 30 pixels reach past 120; eight
        // serif or sans ones stop near 70.
        const int right = ink_right(draw(d));
        EXPECT_EQ(right > 120, r.mono) << right;
    }
}

// A picture book declares its Regular, Italic and Bold faces (three files of
// one family) as four families of normal style, one of them twice: each
// family is set in the face it declares, on pages and in SVG pictures.
TEST(book_pages, each_declared_family_is_set_in_its_own_file) {
    book_folder book("faces");
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSerif";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"DejaVu Serif", "Quarlo Serif"}, {"DejaVuSerif", "QuarloSerif"}};
    book.write("OPS/fonts/Regular.ttf", renamed_font(dejavu + ".ttf", names));
    book.write("OPS/fonts/Italic.ttf", renamed_font(dejavu + "-Italic.ttf", names));
    book.write("OPS/fonts/Bold.ttf", renamed_font(dejavu + "-Bold.ttf", names));
    std::string faces;
    for (const auto& [family, file] :
         {std::pair<const char*, const char*>{"Pic Regular", "Regular"},
          {"Pic Italic", "Italic"},
          {"Pic Bold", "Bold"},
          {"Pic Title", "Bold"}})
        faces += std::string("@font-face { font-family: '") + family +
                 "'; font-style: normal; font-weight: normal; src: url(../fonts/" + file +
                 ".ttf); }\n";
    book.write("OPS/css/faces.css", faces);
    const std::string words = "Wavy fifth";
    struct row {
        const char* family;    // as the book declares it
        const char* reference; // the same face of the system, as CSS asks for it
    };
    const row rows[] = {
        {"Pic Regular", "font-family: 'DejaVu Serif'"},
        {"Pic Italic", "font-family: 'DejaVu Serif'; font-style: italic"},
        {"Pic Bold", "font-family: 'DejaVu Serif'; font-weight: bold"},
        {"Pic Title", "font-family: 'DejaVu Serif'; font-weight: bold"},
    };
    // The words drawn on a page, and in an SVG picture of the reading order
    // (the width of the words on the page first).
    struct drawn {
        int width = 0;
        std::vector<std::uint8_t> page, picture;
    };
    const auto draw_words = [&](const std::string& style) {
        drawn out;
        book.write("OPS/text/page.xhtml",
                   "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><link rel=\"stylesheet\" "
                   "href=\"../css/faces.css\"/></head><body style=\"margin: 0; background: "
                   "white\"><p style=\"font-size: 30px; " +
                       style + "\"><span id=\"w\">" + words + "</span></p></body></html>");
        document d;
        d.set_viewport(500, 60);
        EXPECT_TRUE(d.navigate(book.url("OPS/text/page.xhtml")));
        const rect w = box(d, "w");
        out.width = w.right - w.left;
        out.page = draw(d).data;
        book.write("OPS/images/page.svg",
                   "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"../css/faces.css\" "
                   "type=\"text/css\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                   "width=\"500\" height=\"60\"><rect width=\"500\" height=\"60\" "
                   "fill=\"white\"/><text x=\"0\" y=\"40\" font-size=\"30\" fill=\"black\" "
                   "style=\"" +
                       style + "\">" + words + "</text></svg>");
        document svg;
        svg.set_viewport(500, 60);
        EXPECT_TRUE(svg.navigate(book.url("OPS/images/page.svg")));
        out.picture = draw(svg).data;
        return out;
    };
    std::vector<drawn> references;
    for (const row& r : rows) {
        SCOPED_TRACE(r.family);
        references.push_back(draw_words(r.reference));
        const drawn declared = draw_words(std::string("font-family: '") + r.family + "'");
        EXPECT_EQ(declared.width, references.back().width);
        EXPECT_TRUE(declared.page == references.back().page) << "the page";
        EXPECT_TRUE(declared.picture == references.back().picture) << "the picture";
    }
    // The three faces are told apart on the page and in the picture.
    for (const auto& [a, b] : {std::pair<int, int>{0, 1}, {0, 2}, {1, 2}}) {
        EXPECT_NE(references[a].page, references[b].page) << a << " " << b;
        EXPECT_NE(references[a].picture, references[b].picture) << a << " " << b;
    }
}

TEST(book_pages, pages_of_one_book_share_its_fonts) {
    book_folder book;
    book.write("OPS/f.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    book.write("OPS/s.css",
               "@font-face { font-family: F; src: url(f.ttf); } p { font-family: F; }");
    for (const char* page : {"OPS/a.xhtml", "OPS/text/b.xhtml"})
        book.write(page, std::string("<html><head><link rel=\"stylesheet\" href=\"") +
                             (page[4] == 't' ? "../" : "") +
                             "s.css\"/></head><body><p>x</p></body></html>");
    document a, b;
    a.set_viewport(300, 100);
    b.set_viewport(300, 100);
    ASSERT_TRUE(a.navigate(book.url("OPS/a.xhtml")));
    ASSERT_TRUE(b.navigate(book.url("OPS/text/b.xhtml")));
    EXPECT_EQ(book_fonts::live_sets(), 1);
    auto set = book_fonts::existing(book.url("OPS/a.xhtml"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->folder(), book.root.string());
    EXPECT_EQ(set->files().size(), 1u);
    a.load_html("", "");
    EXPECT_EQ(book_fonts::live_sets(), 1) << "the other page still shows the book";
    set.reset();
    b.load_html("", "");
    EXPECT_EQ(book_fonts::live_sets(), 0);
}

// A reader's book closed and opened again finds its fonts loaded: the set
// is kept after the hold goes, but not once a file it read from the book
// has changed, never for another book, and only for the last few books.
TEST(book_pages, the_fonts_of_a_closed_book_are_kept_while_its_files_are_unchanged) {
    book_fonts::drop_kept();
    const auto make_book = [](book_folder& book) {
        book.write("OPS/f.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
        book.write("OPS/s.css",
                   "@font-face { font-family: F; src: url(f.ttf); } p { font-family: F; }");
        book.write("OPS/a.xhtml", "<html><head><link rel=\"stylesheet\" href=\"s.css\"/></head>"
                                  "<body><p>x</p></body></html>");
    };
    // Opens the book as a reader does, shows its page and closes it: the
    // id of the set the page had and the set's files.
    const auto open_and_close = [](const book_folder& book, unsigned& id,
                                   std::vector<std::string>& files) {
        auto held = book_fonts::hold(book.root.string());
        document d;
        d.set_viewport(300, 100);
        ASSERT_TRUE(d.navigate(book.url("OPS/a.xhtml")));
        auto set = book_fonts::existing(book.url("OPS/a.xhtml"));
        ASSERT_TRUE(set);
        id = set->id();
        files = set->files();
        ASSERT_EQ(files.size(), 1u);
    };
    const struct {
        const char* name;
        std::function<void(book_folder&)> change; // null: nothing changes
    } rows[] = {
        {"unchanged", nullptr},
        {"font file replaced",
         [](book_folder& b) {
             b.write("OPS/f.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
         }},
        {"encryption file added",
         [](book_folder& b) {
             b.write("META-INF/encryption.xml",
                     "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"/>");
         }},
        {"font file written again with the same bytes",
         [](book_folder& b) {
             const fs::path font = b.root / "OPS/f.ttf";
             const auto written = fs::last_write_time(font);
             b.write("OPS/f.ttf", read_file(font.string()));
             fs::last_write_time(font, written + std::chrono::seconds(5));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        book_folder book;
        make_book(book);
        unsigned first = 0, second = 0;
        std::vector<std::string> files, again;
        open_and_close(book, first, files);
        EXPECT_EQ(book_fonts::live_sets(), 1) << "kept after the book closed";
        EXPECT_TRUE(fs::exists(files.front()));
        if (row.change)
            row.change(book);
        open_and_close(book, second, again);
        EXPECT_EQ(second == first, !row.change);
        EXPECT_EQ(again == files, !row.change);
        if (row.change) {
            EXPECT_FALSE(fs::exists(files.front())) << "the stale set went with its files";
        }
        EXPECT_EQ(book_fonts::live_sets(), 1);
        book_fonts::drop_kept();
        EXPECT_EQ(book_fonts::live_sets(), 0);
        EXPECT_FALSE(fs::exists(again.front()));
    }

    // Books closed one after another: each has its own set, and only the
    // last kept_sets of them stay.
    std::vector<std::unique_ptr<book_folder>> books;
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < book_fonts::kept_sets + 1; ++i) {
        books.push_back(std::make_unique<book_folder>(std::to_string(i)));
        make_book(*books.back());
        unsigned id = 0;
        std::vector<std::string> files;
        open_and_close(*books.back(), id, files);
        EXPECT_TRUE(std::find(ids.begin(), ids.end(), id) == ids.end()) << "another book's set";
        ids.push_back(id);
        EXPECT_EQ(book_fonts::live_sets(),
                  static_cast<int>(std::min(i + 1, book_fonts::kept_sets)));
    }
    unsigned id = 0;
    std::vector<std::string> files;
    open_and_close(*books.front(), id, files);
    EXPECT_NE(id, ids.front()) << "the first book's set went when the others were kept";
    open_and_close(*books.back(), id, files);
    EXPECT_EQ(id, ids.back());
    book_fonts::drop_kept();
    EXPECT_EQ(book_fonts::live_sets(), 0);
}

TEST(book_pages, pictures_never_overflow_the_page) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_pictures_");
    std::ofstream(dir / "big.png", std::ios::binary)
        << encoded_picture("image/png", 3000, 4000, 0xFF2040C0);
    std::ofstream(dir / "tall.png", std::ios::binary)
        << encoded_picture("image/png", 500, 4000, 0xFF2040C0);
    std::ofstream(dir / "wide.png", std::ios::binary)
        << encoded_picture("image/png", 2000, 500, 0xFF2040C0);
    std::ofstream(dir / "small.png", std::ios::binary)
        << encoded_picture("image/png", 40, 30, 0xFF2040C0);
    struct row {
        const char* name;
        std::string body;
        int width, height;    // the picture as shown
        std::uint32_t colour; // in its middle, 0xRRGGBB
    };
    // The page is 600 x 800 with margins of 10: the room is 580 x 780, less
    // the rest of a picture's line.
    for (const row& r :
         {row{"3000 x 4000", "<img id=\"p\" src=\"big.png\"/>", 580, 773, 0x2040C0},
          row{"tall", "<img id=\"p\" src=\"tall.png\"/>", 96, 775, 0x2040C0},
          row{"in a block of its own",
              "<div><img id=\"p\" src=\"big.png\" style=\"display: "
              "block\"/></div>",
              580, 773, 0x2040C0},
          row{"as wide as its style asks", "<img id=\"p\" src=\"big.png\" style=\"width: 100%\"/>",
              580, 773, 0x2040C0},
          row{"wide", "<img id=\"p\" src=\"wide.png\"/>", 580, 145, 0x2040C0},
          row{"small pictures keep their size", "<img id=\"p\" src=\"small.png\"/>", 40, 30,
              0x2040C0},
          row{"an inline SVG picture",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"p\" viewBox=\"0 0 3000 4000\">"
              "<rect width=\"3000\" height=\"4000\" fill=\"#C04020\"/></svg>",
              580, 773, 0xC04020}}) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(600, 800);
        d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body style=\"margin: 10px\">" +
                        r.body + "</body></html>",
                    file_url_from_path(dir.string()) + "/");
        const rect p = box(d, "p");
        EXPECT_NEAR(p.right - p.left, r.width, 1) << p.left << " " << p.right;
        EXPECT_NEAR(p.bottom - p.top, r.height, 1) << p.top << " " << p.bottom;
        // One page: the body, with its margins, leaves the page's last row
        // (which the next page would share) free.
        const rect body = d.body().bounding_client_rect();
        EXPECT_LT(body.bottom + body.top, 800)
            << body.top << " " << body.bottom << " " << d.body_scroll_height();
        // Drawn where it is: the picture's colour in the middle of what the
        // page shows of it.
        pixels px = draw(d);
        const std::uint8_t* mid = px.at((p.left + std::min(p.right, px.width)) / 2,
                                        (p.top + std::min(p.bottom, px.height)) / 2);
        EXPECT_EQ(static_cast<std::uint32_t>((mid[2] << 16) | (mid[1] << 8) | mid[0]), r.colour);
    }
    fs::remove_all(dir);
}

// A page that shows one picture alone (a picture or SVG document of the
// reading order, a cover page) sits in the middle of the page, the row it
// shares with the next page aside; a picture with words stays where they put
// it.
TEST(book_pages, picture_pages_sit_in_the_middle_of_the_page) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_picture_pages_");
    std::ofstream(dir / "wide.png", std::ios::binary)
        << encoded_picture("image/png", 400, 200, 0xFF2040C0);
    struct row {
        const char* name;
        std::string body;
        int top; // of the picture
    };
    // The page is 300 x 401: a picture 150 high leaves 250 rows, 125 above.
    const row rows[] = {
        {"a picture of the reading order",
         "<img id=\"p\" src=\"wide.png\" style=\"display:block; width:100%\"/>", 125},
        {"an SVG picture in a block",
         "<div><svg xmlns=\"http://www.w3.org/2000/svg\" id=\"p\" width=\"300\" height=\"150\" "
         "viewBox=\"0 0 400 200\"><rect width=\"400\" height=\"200\" fill=\"#C04020\"/></svg>"
         "</div>",
         125},
        {"a picture the page places itself",
         "<img id=\"p\" src=\"wide.png\" style=\"position:absolute; left:0; top:0; "
         "width:100%\"/>",
         0},
        {"a picture with a caption",
         "<p style=\"margin:0\"><img id=\"p\" src=\"wide.png\" "
         "style=\"width:100%\"/></p><p>A caption.</p>",
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(300, 401);
        d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body style=\"margin: 0\">" +
                        r.body + "</body></html>",
                    file_url_from_path(dir.string()) + "/");
        const rect p = box(d, "p");
        EXPECT_NEAR(p.top, r.top, 3) << p.top << " " << p.bottom;
        if (r.top == 0)
            continue;
        // Drawn where it is: the page's ground above it.
        pixels px = draw(d);
        const std::uint8_t* above = px.at(150, std::max(0, p.top - 2));
        const std::uint8_t* inside = px.at(150, (p.top + p.bottom) / 2);
        EXPECT_NE(std::vector<std::uint8_t>(above, above + 3),
                  std::vector<std::uint8_t>(inside, inside + 3));
    }
    fs::remove_all(dir);
}

// Vertical writing is not built: a book written vertically that offers an
// alternate horizontal style sheet is shown with it, not with a vertical
// sheet's column margins on horizontal lines.
TEST(book_pages, a_vertical_book_uses_its_horizontal_alternate_style_sheet) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_vertical_");
    std::ofstream(dir / "vertical.css")
        << "html { -epub-writing-mode: vertical-rl; writing-mode: vertical-rl; }\n"
           "p { margin: 0 0 0 12em; }\n";
    std::ofstream(dir / "horizontal.css") << "p { margin: 0 0 0 1em; }\n";
    const std::string vertical =
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"vertical.css\"/>";
    const std::string horizontal =
        "<link rel=\"alternate stylesheet\" type=\"text/css\" href=\"horizontal.css\" "
        "title=\"h\"/>";
    const std::string vertical_alternate =
        "<link rel=\"Alternate StyleSheet\" href='vertical.css' title=\"v\"/>";
    const std::string horizontal_preferred = "<link rel=\"stylesheet\" href=\"horizontal.css\"/>";
    struct row {
        const char* name;
        std::string links;
        int indent; // of the paragraph, in CSS pixels (1em is 20)
    };
    const row rows[] = {
        {"vertical, with a horizontal alternate", horizontal + vertical, 20},
        {"the alternate linked after", vertical + horizontal, 20},
        {"vertical without an alternate", vertical, 240},
        {"horizontal, with a vertical alternate", horizontal_preferred + vertical_alternate, 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(600, 400);
        d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"ja\"><head>" +
                        r.links +
                        "</head><body style=\"margin:0; font: 20px 'DejaVu Sans'\">"
                        "<p id=\"p\">Text</p></body></html>",
                    file_url_from_path(dir.string()) + "/page.xhtml");
        EXPECT_EQ(box(d, "p").left, r.indent);
    }
    fs::remove_all(dir);
}

TEST(book_pages, svg_pictures_draw_the_pictures_they_name) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_svg_");
    std::ofstream(dir / "green.png", std::ios::binary)
        << encoded_picture("image/png", 20, 20, 0xFF00C000);
    std::ofstream(dir / "framed.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"100%\" height=\"100%\" viewBox=\"0 0 100 50\"><rect width=\"100\" "
           "height=\"50\" fill=\"#0000FF\"/><image x=\"50\" width=\"50\" height=\"50\" "
           "xlink:href=\"green.png\"/></svg>";
    document d;
    d.set_viewport(400, 400);
    d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><body style=\"margin: 0\">"
                "<img id=\"file\" src=\"framed.svg\" style=\"width: 200px\"/>"
                "<div><svg width=\"100\" height=\"50\" id=\"inline\" viewBox=\"0 0 2 1\">"
                "<image width=\"1\" height=\"1\" xlink:href=\"green.png\"/></svg></div>"
                "</body></html>",
                file_url_from_path(dir.string()) + "/");
    const rect file = box(d, "file"), inline_svg = box(d, "inline");
    EXPECT_EQ(file.right - file.left, 200);
    EXPECT_EQ(file.bottom - file.top, 100);
    EXPECT_EQ(inline_svg.right - inline_svg.left, 100);
    EXPECT_EQ(inline_svg.bottom - inline_svg.top, 50);
    pixels p = draw(d);
    const auto colour = [&p](int x, int y) {
        const std::uint8_t* px = p.at(x, y);
        return (px[2] << 16) | (px[1] << 8) | px[0];
    };
    EXPECT_EQ(colour(file.left + 50, file.top + 50), 0x0000FF);
    EXPECT_EQ(colour(file.left + 150, file.top + 50), 0x00C000);
    EXPECT_EQ(colour(inline_svg.left + 25, inline_svg.top + 25), 0x00C000);
    EXPECT_EQ(colour(inline_svg.left + 75, inline_svg.top + 25), 0x000000) << "left transparent";
    fs::remove_all(dir);
}

} // namespace

// A cover sized by a percentage of its block's height fills the page as a
// paged view shows it: against a block of a height of its own, up to the
// page's, the percentage is of that height; against one as tall as what it
// holds, the picture keeps its own size (and is fitted to the page).
TEST(book_pages, pictures_sized_by_a_percentage_height_resolve_it_against_the_page) {
    book_folder book("percent");
    book.write("OPS/cover.png", encoded_picture("image/png", 600, 800, 0xFF2040C0));
    const std::string img = "<img id=\"i\" src=\"cover.png\" style=\"height: ";
    struct row {
        const char* name;
        std::string body;
        int height; // of the picture, on a page 400 x 300
    };
    const row rows[] = {
        {"page-high blocks up to the root", "<div style=\"height: 100%\">" + img + "100%\"/></div>",
         294},
        {"a page-high block in a block of no height",
         "<div style=\"height: 100%\">" + img + "100%\"/></div>", 294},
        {"a block of no height", "<div>" + img + "100%\"/></div>", 294},
        {"a block of the page's height in vh",
         "<div style=\"height: 100vh\">" + img + "100%\"/></div>", 294},
        {"a block of a height in pixels", "<div style=\"height: 200px\">" + img + "50%\"/></div>",
         100},
        // A logo in a box of a line's height (an inline-block 10em high):
        // as high as the box, not at its own size past it.
        {"an inline-block of a height in ems",
         "<p style=\"font-size: 16px\"><span style=\"display: inline-block; height: 10em\">" + img +
             "100%\"/></span></p>",
         160},
    };
    for (size_t k = 0; k < std::size(rows); ++k) {
        const row& r = rows[k];
        SCOPED_TRACE(r.name);
        const std::string root_height = k == 0 ? "html, body { height: 100% }" : "";
        book.write("OPS/page.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>" +
                                         root_height + " body { margin: 0 }</style></head><body>" +
                                         r.body + "</body></html>");
        document d;
        d.set_viewport(400, 300);
        ASSERT_TRUE(d.navigate(book.url("OPS/page.xhtml")));
        const rect i = box(d, "i");
        EXPECT_EQ(i.bottom - i.top, r.height);
        EXPECT_NEAR((i.right - i.left) * 4, (i.bottom - i.top) * 3, 4); // its proportions kept
    }
}

// A fixed-layout page (a viewport of its own size in its meta) is shown
// whole, scaled to fit the page, whichever side the page is shorter on;
// the same page, not said to be of fixed layout, reflows.
TEST(book_pages, a_fixed_layout_page_is_scaled_to_fit_the_page_whole) {
    // A landscape painting of 1000 x 500: blue, with a red strip at its
    // right edge and a green one at its foot.
    const std::string page =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><meta name=\"viewport\" "
        "content=\"width=1000, height=500\"/></head><body style=\"margin:0; width:1000px; "
        "height:500px; position:relative; background:#FFFFFF\"><div style=\"position:absolute; "
        "left:0; top:0; width:1000px; height:500px; background:#0000FF\"></div><div "
        "style=\"position:absolute; left:950px; top:0; width:50px; height:450px; "
        "background:#FF0000\"></div><div style=\"position:absolute; left:0; top:450px; "
        "width:1000px; height:50px; background:#00FF00\"></div></body></html>";
    struct row {
        int width, height;
        int shown_width, shown_height; // of the painting on the page
    };
    for (const row& r :
         {row{400, 600, 400, 200}, row{800, 300, 600, 300}, row{2000, 1000, 2000, 1000}}) {
        SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height));
        document d;
        d.set_fixed_layout(true);
        d.set_viewport(r.width, r.height);
        d.load_html(page, "");
        const pixels p = draw(d);
        const auto colour = [&p](int x, int y) {
            const std::uint8_t* px = p.at(x, y);
            return (px[2] << 16) | (px[1] << 8) | px[0];
        };
        EXPECT_EQ(colour(r.shown_width - 2, r.shown_height / 2), 0xFF0000) << "its right edge";
        EXPECT_EQ(colour(r.shown_width / 2, r.shown_height - 2), 0x00FF00) << "its foot";
        EXPECT_EQ(colour(r.shown_width / 2, r.shown_height / 2), 0x0000FF) << "its middle";
        EXPECT_EQ(d.zoom(), r.shown_width / 10) << "the scale it is shown at";
    }
    // A page whose viewport follows the device lays out at the page's width,
    // and so does one that gives itself a size but is not of fixed layout.
    const std::pair<bool, const char*> flowing_pages[] = {
        {true, "width=device-width, initial-scale=1"},
        {false, "width=device-width, initial-scale=1"},
        {false, "width=1000, height=500"},
    };
    for (const auto& [fixed, viewport] : flowing_pages) {
        SCOPED_TRACE(viewport);
        document flowing;
        flowing.set_fixed_layout(fixed);
        flowing.set_viewport(400, 300);
        flowing.load_html(std::string("<html><head><meta name=\"viewport\" content=\"") + viewport +
                              "\"/></head><body style=\"margin:0\"><p id=\"p\">x</p>"
                              "</body></html>",
                          "");
        EXPECT_EQ(box(flowing, "p").right, 400);
        EXPECT_EQ(flowing.zoom(), 100);
    }
}

// The rows of a table's header and footer are laid out within the table,
// in order, header first and footer last wherever the page writes it: the
// engine left them at no size at its corner, drawn one over another.
TEST(book_pages, header_and_footer_rows_of_a_table_are_laid_out_in_it) {
    const std::string cell = " style=\"background: #202020; color: white\"";
    document d;
    load(d, "<p id=\"above\">Above the table</p><table id=\"t\"><tfoot><tr><td id=\"f\">F</td>"
            "<td>G</td></tr></tfoot><thead><tr><th id=\"a\" rowspan=\"2\"" +
                cell + ">A</th><th id=\"b\"" + cell + ">B</th></tr><tr><th id=\"c\"" + cell +
                ">C</th></tr></thead><tbody><tr><td id=\"d\">1</td><td id=\"e\">2</td></tr>"
                "</tbody></table>");
    const rect above = box(d, "above"), t = box(d, "t"), a = box(d, "a"), b = box(d, "b"),
               c = box(d, "c"), dd = box(d, "d"), f = box(d, "f");
    EXPECT_GE(t.top, above.bottom);
    // The cell of two rows spans both, beside the two cells of one row.
    EXPECT_GE(a.top, t.top);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.bottom, c.bottom);
    EXPECT_GE(c.top, b.bottom);
    EXPECT_GE(b.left, a.right);
    EXPECT_GT(b.bottom - b.top, 10);
    // The body's rows below, the footer's last, within the table.
    EXPECT_GE(dd.top, a.bottom);
    EXPECT_GE(f.top, dd.bottom);
    EXPECT_LE(f.bottom, t.bottom);
}

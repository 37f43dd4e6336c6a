// Item contents: the page of a spine item with its notes marked, as exact
// texts.
#include "core/text/picture_page.h"
#include "core/xml/dom_parser.h"
#include "documents/book/book.h"
#include "platform/shell/file_url.h"

#include "host_fixture.h"
#include "platform/html/document/html_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using package = vqm::doc::package;

// Its three start tags end at bytes 6, 12 and 15 with no text before them, so "world" runs from
// byte 21 to byte 26. The tests below reuse these numbers.
const std::string worked_example = "<html><body><p>Hello world</p></body></html>";

// The mark of a note around `text`.
std::string marked(const std::string& id, const std::string& text) {
    // Takes the opening from the book itself, so the cases below check where marks go and not how
    // one is spelled. The worked example's test spells one out in full.
    return book::note_mark_open(id) + text + "</span>";
}

// A note as the book stores it: four numbers held as text, a tag's text count and a character
// count for the start, then the same for the end. A null pointer leaves the value out altogether,
// while "" stores an empty one; the book treats the two differently.
hicl::item_pointer note(const std::string& id, const std::string& item_id,
                        std::vector<const char*> numbers) {
    auto n = std::make_shared<hicl::item>("note", id);
    n->values["item_id"] = hicl::item::value(item_id);
    // The order here is the order of `numbers` in each case: {"0", "6", "0", "11"} runs from 6 to
    // 11 characters past the tag of count 0.
    const char* names[] = {"tag_offset_start", "char_cnt_start", "tag_offset_end", "char_cnt_end"};
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i])
            n->values[names[i]] = hicl::item::value(numbers[i]);
    return n;
}

TEST(tag_table, worked_example_and_the_scan_of_markup) {
    // An entry is the count of text bytes before a start tag, then the byte offset just past its
    // ">".
    EXPECT_EQ(book::build_tag_table(worked_example), (book::tag_table{{0, 6}, {0, 12}, {0, 15}}));
    struct scan_case {
        const char* name;
        std::string text;
        book::tag_table expected;
    };
    // In the first case "ab" gives 2 bytes of text and <br/> ends at byte 7, hence {2, 7}; "cd"
    // makes it 4 and the next tag ends at 18. The start tag that closes the second text is
    // expected to give no entry either. In the case of the lone "<", the bytes up to the next ">"
    // are left out of the count, so only "a " and "c" make up the 3.
    const std::vector<scan_case> cases = {
        {"self_closing_and_text_counts", "ab<br/>cd<p x=\"1\">e", {{2, 7}, {4, 18}}},
        {"end_tags_comments_and_declarations_are_no_entries",
         "<!DOCTYPE html><!-- c --><?pi?>x</p><p>",
         {}},
        {"a_gt_in_an_attribute_ends_the_tag", "<a title=\">\">z", {{0, 11}}},
        {"multibyte_characters_and_entities_count_every_byte", "\xC3\xA9&amp;<b>x", {{7, 10}}},
        {"a_lone_lt_is_markup", "a < b>c<i>d", {{3, 10}}},
        {"a_tag_of_a_digit", "<1>x", {{0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book::build_tag_table(c.text), c.expected);
    }
}

TEST(tag_table, offsets_count_characters_as_the_page_does) {
    // offset_of takes the character count, the table and then the tag's text count, and returns a
    // byte offset into the markup.
    const auto table = book::build_tag_table(worked_example);
    // Three tags and "Hello " walked: the offset of "world", a word start.
    EXPECT_EQ(book::offset_of(worked_example, 6, table, 0), 21u);
    EXPECT_EQ(book::word_start(21, worked_example), 21u);
    // The end of "world" is its first byte past the word, 15 + 11 = 26, so a passage is the
    // half-open range from 21 to 26.
    EXPECT_EQ(book::offset_of(worked_example, 11, table, 0), 26u);

    // Here `n` is the number of characters to walk and `t` the text count that picks the table
    // entry to walk from.
    struct offset_case {
        const char* name;
        std::string text;
        std::uint32_t n;
        std::uint32_t t;
        std::size_t expected;
    };
    const std::string two = "<p>ab</p><p>cd ef</p>"; // entries (0, 3), (2, 12)
    // The tag's count is in bytes but the walk is in characters as a page counts them, in UTF-16
    // units. "&#160;" takes six bytes for one character, so 3 + 6 = 9. A character of four bytes
    // takes two counts, so with the "x" after it three counts end at 3 + 4 + 1 = 8. In "a  b" the
    // second blank is stepped over uncounted, which puts the third count at byte 7.
    const std::vector<offset_case> cases = {
        {"an_entity_is_one_character", "<p>&#160;x</p>", 1, 0, 9},
        {"double_blanks_count_once", "<p>a  b</p>", 3, 0, 7},
        {"a_blank_after_a_tag_counts_nothing", "<p> a</p>", 1, 0, 5},
        {"line_ends_count_nothing", "<p>a\n\nb</p>", 2, 0, 7},
        {"the_second_entry_of_a_count_is_its_own_base", two, 1, 2, 13},
        {"a_count_between_entries_takes_the_one_before", two, 1, 1, 4},
        {"a_count_beyond_every_entry_takes_the_last", two, 1, 9, 13},
        {"zero_walks_nothing", two, 0, 2, 12},
        {"the_text_ending_first_gives_the_base", two, 40, 2, 12},
        {"an_empty_table_gives_the_count", "plain text", 7, 0, 7},
        {"a_character_beyond_the_plane_counts_two", "<p>\xF0\x9F\x98\x80x</p>", 3, 0, 8},
        {"two_byte_characters_count_one", "<p>\xC3\xA9\xC3\xA9x</p>", 2, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book::offset_of(c.text, c.n, book::build_tag_table(c.text), c.t), c.expected);
    }
    // Only the text walked has to be UTF-8.
    const std::string bad = "<p>ab\xFF</p>";
    // Two characters stop at byte 5, just before the byte that is not UTF-8; the third has to
    // decode it and throws.
    EXPECT_EQ(book::offset_of(bad, 2, book::build_tag_table(bad), 0), 5u);
    EXPECT_THROW(book::offset_of(bad, 3, book::build_tag_table(bad), 0), std::runtime_error);
}

TEST(tag_table, word_starts) {
    const std::string text = "<p>one, two.three:four\tfive</p>";
    // Each pair is a byte position and the start expected for it. Position 5 is the "e" of "one"
    // and goes back to 3; position 7 is the blank after the comma and goes forward to 8. A
    // position past the end, 200, is held to the text's length, 31. Position 1 finds no break
    // before it and goes back to 0.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {5, 3}, {3, 3},    {9, 8}, {14, 12}, {20, 18}, {24, 23},
        {7, 8}, {200, 31}, {0, 0}, {1, 0},   {27, 27},
    };
    for (const auto& [p, expected] : cases)
        EXPECT_EQ(book::word_start(p, text), expected) << p;
    EXPECT_EQ(book::word_start(5, ""), 0u);
}

// A book whose package lies in a scratch folder: the book's root holds the
// package folder "OEBPS".
struct content_book : ::testing::Test {
    // Files can be put beside the book, in `folder`, or in its root above OEBPS, which lets the
    // tests tell an href leaving the package folder from one leaving the book.
    content_book() {
        root = folder.path / "book";
        std::filesystem::create_directories(root / "OEBPS");
    }

    // `relative` starts at the book's root, so files of the package need the "OEBPS/" prefix that
    // an item's href leaves out.
    void file(const std::string& relative, const std::string& text) {
        quarlo_test::write_file(root, relative, text);
    }
    package::item& item(const std::string& id, const std::string& href, bool is_file = true,
                        bool linear = true) {
        package::item i;
        // Adds the item to the manifest and to the end of the spine, so the order of calls is the
        // reading order. With `is_file` false the href is the page's markup itself. The returned
        // reference lets a test adjust the item in the same statement, before install() hands the
        // package over.
        i.id = id;
        i.href = href;
        i.is_file = is_file;
        i.media_type = "application/xhtml+xml";
        p.manifest.push_back(i);
        p.spine.push_back({id, linear});
        return p.manifest.back();
    }
    // Installs the package, without loading the book's files.
    void install() {
        // Hrefs are resolved from base_folder, while book_root is the limit they may not leave.
        p.book_root = root.string();
        p.base_folder = (root / "OEBPS").string();
        b.set_package(p, false);
        // Nothing reads the notes file here, so it is flagged as loaded by hand, and the tests
        // fill b.notes directly or through add_note.
        b.files[book::notes_file].loaded = true;
        host.drain();
    }
    // Gives a text even when the book returns no content, so a failed page shows up as a mismatch
    // and not as a null dereference.
    std::string content(const std::string& id) {
        const auto c = b.get_item_content(id);
        return c ? c->source : std::string("(none)");
    }

    quarlo_test::temp_folder folder{"item_content"};
    std::filesystem::path root;
    package p;
    // Declared before the book, which keeps a pointer to it: members are destroyed in reverse
    // order, so the book goes first.
    book_test::test_host host;
    book_test::plain_book b{&host, {}};
};

TEST_F(content_book, the_worked_example_and_a_passage_over_two_paragraphs) {
    item("page", worked_example, false);
    item("two", "<html><body><p>One two</p><p>three four</p></body></html>", false);
    install();
    // The second note starts 4 characters after the tag of count 0, at "two", and ends 5
    // characters after the tag of count 7, since "One two" is 7 bytes. Its range covers the tags
    // between the paragraphs.
    b.notes = {note("n1", "page", {"0", "6", "0", "11"}), note("n2", "two", {"0", "4", "7", "5"})};
    EXPECT_EQ(content("page"),
              "<html><body><p>Hello "
              "<span id=\"PUI_href_434738655\" class=\"note_link\" style=\""
              "font-family:inherit !important;font-size:inherit !important;"
              "font-style:inherit !important;font-variant:inherit !important;"
              "font-weight:inherit !important;letter-spacing:inherit !important;"
              "line-height:inherit !important;text-align:inherit !important;"
              "text-indent:inherit !important;text-transform:inherit !important;"
              "vertical-align:inherit !important;word-spacing:inherit !important;"
              "text-decoration:none;\" "
              "href=\"#event?act_=view_note&amp;id_=n1\">world</span></p></body></html>");
    // A mark cannot span the end of a paragraph, so it is closed before </p> and opened again
    // after <p>; both pieces carry the same note's link.
    EXPECT_EQ(content("two"), "<html><body><p>One " + marked("n2", "two") + "</p><p>" +
                                  marked("n2", "three") + " four</p></body></html>");
}

// A page of the reading order is shown as of fixed layout when its item is
// pre-paginated, and reflows otherwise.
TEST_F(content_book, a_pre_paginated_item_is_shown_as_a_fixed_layout_page) {
    // The property has to be on the item before install(), as that is when the book gets the
    // package.
    item("painting", "<html><body><p>Painting</p></body></html>", false).properties |=
        package::pre_paginated;
    item("text", "<html><body><p>Text</p></body></html>", false);
    install();
    const auto painting = b.get_item_content("painting");
    const auto text = b.get_item_content("text");
    ASSERT_TRUE(painting && text);
    EXPECT_TRUE(painting->fixed_layout);
    EXPECT_FALSE(text->fixed_layout);
}

// A marked word is laid out as the same word without the mark: in the font
// and size of the text around it, whatever the page's own style sheet says
// about spans.
TEST(note_mark, KeepsTheFontAndSizeOfTheTextItMarks) {
    // The third sheet is the hardest: its rules are !important too, and the mark wins only because
    // an !important declaration in a style attribute outranks one in a sheet. The last adds
    // properties other than the font, which would widen the word or shift its line.
    const char* const sheets[] = {
        "",
        "span { font: bold 30px serif; line-height: 3; }",
        "span { font-size: 2em !important; font-family: monospace !important; }",
        "p span { letter-spacing: 4px; vertical-align: super; text-transform: uppercase; }",
    };
    const auto page = [](const std::string& sheet, const std::string& word) {
        return "<html><head><style>" + sheet +
               "</style></head><body><p style=\"font: italic 11px sans-serif; line-height: "
               "1.4\">one " +
               word + " three four five six seven</p></body></html>";
    };
    // The page's height is compared as well, because a changed line height or vertical alignment
    // can stretch the line while the word's own box stays the same.
    struct laid_out {
        int width, height, page_height;
    };
    const auto lay_out = [](const std::string& html, const std::string& id) {
        platform::html::document d;
        d.set_viewport(400, 300);
        d.set_zoom(100);
        d.load_html(html, "file:///book/page.xhtml");
        const platform::html::element e = d.get_element_by_id(id);
        EXPECT_TRUE(e) << id;
        // A missing element gives -1 for both sizes. Two missing ones would compare equal, so the
        // expectation above is what reports them.
        return laid_out{e ? e.offset_width() : -1, e ? e.offset_height() : -1,
                        d.body_scroll_height()};
    };
    for (const char* sheet : sheets) {
        SCOPED_TRACE(sheet);
        // The plain word sits in an element of an unknown name, which can be measured by its id
        // but is matched by none of the sheets' span rules. It shows how the word looks with the
        // surrounding text's style alone.
        const laid_out plain = lay_out(page(sheet, "<x-word id=\"w\">two</x-word>"), "w");
        const laid_out mark =
            lay_out(page(sheet, book::note_mark_open("n1") + "two" + book::note_mark_close),
                    "PUI_href_434738655");
        EXPECT_EQ(mark.width, plain.width);
        EXPECT_EQ(mark.height, plain.height);
        EXPECT_EQ(mark.page_height, plain.page_height);
    }
}

TEST_F(content_book, marks_follow_the_page_counting) {
    struct mark_case {
        const char* name;
        std::string body;
        std::vector<const char*> numbers;
        std::string expected;
    };
    // In the double blank case 4 characters from byte 3 end on the second blank, byte 7, and the
    // start moves on to "two" at 8. In the inline case the end is 8 characters from <p>: "a "
    // gives 2, "bold" makes 6, the blank after </b> counts nothing, and "mo" makes 8. That blank
    // still lies inside the range and is marked. Where a start falls before an element's tag, the
    // mark goes inside the element, around its text.
    const std::vector<mark_case> cases = {
        {"an_entity_counts_one",
         "<p>Tom&#160;&amp; Jerry ran</p>",
         {"0", "6", "0", "11"},
         "<p>Tom&#160;&amp; " + marked("n", "Jerry") + " ran</p>"},
        {"a_double_blank_counts_one_and_a_start_on_a_blank_moves_on",
         "<p>one  two three</p>",
         {"0", "4", "0", "7"},
         "<p>one  " + marked("n", "two") + " three</p>"},
        {"a_start_inside_a_word_moves_to_its_start",
         "<p>Hello world</p>",
         {"0", "8", "0", "11"},
         "<p>Hello " + marked("n", "world") + "</p>"},
        {"a_blank_after_a_tag_counts_nothing",
         "<p> Hi there</p>",
         {"0", "3", "0", "8"},
         "<p> Hi " + marked("n", "there") + "</p>"},
        {"a_start_before_an_elements_first_letter_marks_from_its_text",
         "<p>Intro</p><p><span id=\"s\">Call me</span> Ishmael</p>",
         {"5", "0", "5", "4"},
         "<p>Intro</p><p><span id=\"s\">" + marked("n", "Call") + " me</span> Ishmael</p>"},
        {"inline_markup_splits_the_mark",
         "<p>a <b>bold</b> move</p>",
         {"2", "0", "0", "8"},
         "<p>a <b>" + marked("n", "bold") + "</b>" + marked("n", " mo") + "ve</p>"},
        {"empty_numbers_read_zero",
         "<p>Start here</p>",
         {"", "", "0", "5"},
         "<p>" + marked("n", "Start") + " here</p>"},
        {"a_start_beyond_the_end_marks_nothing",
         "<p>short</p>",
         {"0", "90", "0", "95"},
         "<p>short</p>"},
        {"a_note_lacking_a_number_is_skipped",
         "<p>text</p>",
         {"0", "0", nullptr, "4"},
         "<p>text</p>"},
    };
    // Each case gets an item of its own, since the package is installed once for all of them.
    for (std::size_t i = 0; i < cases.size(); ++i)
        item("i" + std::to_string(i), cases[i].body, false);
    install();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The second note belongs to an item not in the book and must leave this page unmarked.
        b.notes = {note("n", "i" + std::to_string(i), cases[i].numbers),
                   note("other", "elsewhere", {"0", "0", "0", "3"})};
        // The notes were replaced directly and not through add_note, so the cached pages are
        // dropped by hand.
        b.contents.clear();
        EXPECT_EQ(content("i" + std::to_string(i)), cases[i].expected);
    }
}

TEST_F(content_book, files_anchors_bases_and_line_ends) {
    // The line ends after <html> and <body> are 2 bytes of text, so <p> has count 2, the number
    // the notes below use.
    const std::string lf = "<html>\n<body>\n<p>Hello\nworld, how</p>\n</body>\n</html>\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    file("OEBPS/lf.xhtml", lf);
    file("OEBPS/text/crlf.xhtml", crlf);
    file("OEBPS/split.xhtml", "<html><body><h1 id=\"a\">A</h1><h1 id=\"b\">B</h1></body></html>");
    item("lf", "lf.xhtml");
    item("crlf", "text/crlf.xhtml");
    // The next four items test the anchors: two linear ones share split.xhtml, with a non-linear
    // one between them that must not end the first. The query after "#b" is not part of the
    // anchor.
    item("first", "split.xhtml#a");
    item("skipped", "lf.xhtml", true, false);
    item("second", "split.xhtml#b?x=1");
    item("made", "<p>made</p>", false);
    install();
    const auto n = [](const char* id, const char* item_id) {
        // Six characters end inside "world", as the line end after "Hello" counts nothing; ten end
        // just after it. The start then goes back to "Hello", because a line end does not break a
        // word here, unlike a blank or a tab.
        return note(id, item_id, {"2", "6", "2", "10"});
    };
    b.notes = {n("a", "lf"), n("b", "crlf")};
    const auto marked_lf = b.get_item_content("lf");
    ASSERT_TRUE(marked_lf);
    EXPECT_EQ(marked_lf->source, "<html>\n<body>\n<p>" + marked("a", "Hello\nworld") +
                                     ", how</p>\n</body>\n</html>\n");
    // A CR LF file marks exactly as its LF twin: the CRs are dropped.
    std::string twin = marked_lf->source;
    // The two notes differ only in their ids, so changing the id in the link turns one page into
    // the other. If the CRs were counted, <p> would have count 4 and the numbers would no longer
    // fit.
    twin.replace(twin.find("id_=a"), 5, "id_=b");
    EXPECT_EQ(content("crlf"), twin);

    EXPECT_EQ(marked_lf->kind, 1);
    // Named by its own file, so that a link to "#n1" stays in the item.
    EXPECT_EQ(marked_lf->base, "file://" + (root / "OEBPS/lf.xhtml").string());
    EXPECT_EQ(b.get_item_content("crlf")->base,
              "file://" + (root / "OEBPS/text/crlf.xhtml").string());
    EXPECT_TRUE(marked_lf->style.empty());
    EXPECT_TRUE(marked_lf->from_id.empty());
    EXPECT_TRUE(marked_lf->to_id.empty());
    // Two items of one file: the first ends where the next linear one
    // starts; the last ends with the file.
    const auto first = b.get_item_content("first");
    EXPECT_EQ(first->from_id, "a");
    // The id comes from the item "second", past the non-linear "skipped".
    EXPECT_EQ(first->to_id, "b");
    EXPECT_EQ(b.get_item_content("second")->from_id, "b");
    EXPECT_TRUE(b.get_item_content("second")->to_id.empty());
    const auto made = b.get_item_content("made");
    EXPECT_EQ(made->source, "<p>made</p>");
    // An item without a file has the package folder as its base. The closing slash makes relative
    // links resolve inside that folder and not beside it.
    EXPECT_EQ(made->base, "file://" + (root / "OEBPS").string() + "/");
    EXPECT_TRUE(made->from_id.empty());

    quarlo_test::log_capture log;
    // An unknown id gives null without a word in the log. It is asked first, as the same capture
    // then has to hold the error for the non-linear item.
    EXPECT_EQ(b.get_item_content("no such item"), nullptr);
    EXPECT_TRUE(log.text().empty()) << log.text();
    EXPECT_EQ(b.get_item_content("skipped"), nullptr); // only non-linear in the spine
    EXPECT_TRUE(log.has_error("quarlo:vqm::doc::book::get_item_content")) << log.text();
}

TEST_F(content_book, hrefs_stay_inside_the_book) {
    // This file does exist at the place both hrefs lead to, so the null below comes from the limit
    // on paths and not from a missing file.
    quarlo_test::write_file(folder.path, "secret.html", "<p>private</p>");
    file("cover.xhtml", "<p>at the root</p>");
    item("out", "../../secret.html");
    item("encoded", "..%2F..%2Fsecret.html");
    item("root", "../cover.xhtml");
    item("missing", "gone.xhtml");
    install();
    // Going up one level from OEBPS is allowed, because the book's root still holds the file.
    EXPECT_EQ(content("root"), "<p>at the root</p>");
    for (const char* id : {"out", "encoded", "missing"}) {
        SCOPED_TRACE(id);
        quarlo_test::log_capture log;
        EXPECT_EQ(b.get_item_content(id), nullptr);
        EXPECT_TRUE(log.has_error("vqm::doc::book::get_item_content unable to open file: "))
            << log.text();
        // A failed page leaves no entry in the cache.
        EXPECT_EQ(b.contents.count(id), 0u);
    }
}

TEST_F(content_book, pictures_in_the_spine_are_pages_holding_them) {
    struct row {
        const char* href;
        const char* media_type;
    };
    // The first path has a blank and a subfolder, so both the escaping in the URL and a base other
    // than the package folder are covered. The last file is never written and has to give null.
    const row rows[] = {{"images/a b.jpg", "image/jpeg"}, {"p.png", "image/png"},
                        {"p.gif", "image/gif"},           {"p.webp", "image/webp"},
                        {"p.svg", "image/svg+xml"},       {"gone.jpg", "image/jpeg"}};
    for (const row& r : rows) {
        if (std::string(r.href) != "gone.jpg")
            file(std::string("OEBPS/") + r.href, "\xFF\xD8 picture bytes, never shown as text");
        item(r.href, r.href).media_type = r.media_type;
    }
    install();
    for (const row& r : rows) {
        SCOPED_TRACE(r.href);
        const auto c = b.get_item_content(r.href);
        if (std::string(r.href) == "gone.jpg") {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_TRUE(c);
        const std::string path = (root / "OEBPS" / r.href).string();
        EXPECT_EQ(c->source, picture_page(platform::shell::file_url_from_path(path)));
        EXPECT_EQ(c->base, platform::shell::file_url_from_path(
                               (root / "OEBPS" / r.href).parent_path().string()) +
                               "/");
        // The picture's bytes must not get into the page, which only refers to the file.
        EXPECT_EQ(c->source.find("never shown"), std::string::npos);
    }
}

TEST_F(content_book, note_ids_are_escaped_and_unreadable_text_loses_only_its_mark) {
    item("page", "<p>quoted passage</p>", false);
    // Byte C3 opens a character of two bytes, but 28 cannot continue one, so a walk across the
    // pair fails.
    item("bad", "<p>good text</p><p>bad \xC3\x28 text</p>", false);
    install();
    b.notes = {note("a\"b<c&d", "page", {"0", "0", "0", "6"})};
    EXPECT_EQ(content("page"), "<p>" + marked("a\"b<c&d", "quoted") + " passage</p>");
    // marked() escapes the id with the book's own code, so the escaped form is checked here as
    // literal text.
    EXPECT_NE(content("page").find("id_=a&quot;b&lt;c&amp;d\">"), std::string::npos);

    // The first note walks 7 characters from the second paragraph, whose tag has count 9, and
    // meets the bad byte after "bad ". The second stays within the first paragraph. One note's
    // failure must not cost the other its mark.
    b.notes = {note("broken", "bad", {"9", "0", "9", "7"}),
               note("last", "bad", {"0", "5", "0", "9"})};
    quarlo_test::log_capture log;
    EXPECT_EQ(content("bad"), "<p>good " + marked("last", "text") + "</p><p>bad \xC3\x28 text</p>");
    EXPECT_TRUE(log.has_error("vqm::doc::book::get_item_content: note broken of bad not marked"))
        << log.text();
    // The page is cached even though one of its notes could not be marked.
    EXPECT_EQ(b.contents.count("bad"), 1u);
}

// A book's page is XHTML: marked, it stays well-formed XML (else the page
// host reads it as plain HTML, and the styles its epub:type attributes are
// given are lost), and the mark's link is the note's.
TEST_F(content_book, a_marked_xhtml_page_stays_well_formed) {
    item("page",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
         "<body><p><span epub:type=\"pagebreak\">170</span>Hello world</p></body></html>",
         false);
    install();
    // The five characters are "170He": the passage begins in the pagebreak span and ends after it.
    // The mark therefore has to close before </span> and open again behind it, or the elements
    // would overlap and the XML would break.
    b.notes = {note("n1", "page", {"1", "0", "1", "5"})};
    const std::string page = content("page");
    ASSERT_NE(page.find("note_link"), std::string::npos) << page;
    std::istringstream in(page);
    jj::xml::dom_parser<std::istream, jj::xml::dom> parser(in, true, true);
    const auto root = parser.parse();
    EXPECT_TRUE(root && parser.error.empty()) << parser.error << "\n" << page;
    std::string href;
    std::vector<std::shared_ptr<jj::xml::dom>> open{root};
    // Walks the tree with a stack of its own. The null check also covers a parse that gave no
    // root, which was already reported above.
    while (!open.empty()) {
        const auto node = open.back();
        open.pop_back();
        if (!node)
            continue;
        if (const auto* attributes = node->attributes())
            for (const auto& a : *attributes)
                if (a.name == "href")
                    href = a.value;
        for (const auto& child : node->children)
            open.push_back(child.second);
    }
    // The parser has turned the &amp; of the source back into "&", so this is the link as a reader
    // of the page gets it.
    EXPECT_EQ(href, "#event?act_=view_note&id_=n1");
}

// The page as a web box shows it: every start tag carries the count of text
// bytes before it as its tag_posxx.
std::string with_tag_positions(std::string text) {
    const auto table = book::build_tag_table(text);
    // Goes from the last tag to the first, because each insertion moves the bytes after it and
    // would spoil the offsets still to be used. An offset lies just past the ">", so one less puts
    // the attribute inside the tag: for {2, 12} it goes in at byte 11.
    for (auto entry = table.rbegin(); entry != table.rend(); ++entry)
        text.insert(entry->offset - 1, " tag_posxx=\"" + std::to_string(entry->text_count) + "\"");
    return text;
}

// The text of every mark of note `id` in `text`, in order.
std::string marked_text(const std::string& text, const std::string& id) {
    const std::string open = book::note_mark_open(id);
    std::string out;
    // Joins the pieces of a mark split by inline markup, so the result can be compared with the
    // passage as one text.
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        const std::size_t close = text.find(book::note_mark_close, at);
        out += text.substr(at, close - at);
    }
    return out;
}

// A note is made from a passage selected in the laid-out page, and the
// page's marks cover exactly that passage: the page and the book count the
// characters before it alike, whatever comes before it and inside it
// (curly quotes, accented letters and characters beyond the basic plane,
// entities, inline elements, the blanks where lines wrap).
TEST_F(content_book, a_note_made_from_a_selection_marks_exactly_its_passage) {
    struct passage_case {
        const char* name;
        std::string body;
        int width;
        std::string passage;
    };
    const std::string psalm =
        "<p>\xE2\x80\x9CIn that day, the Lord with his sore, and great, and strong sword, shall "
        "punish Leviathan the piercing serpent, even Leviathan that crooked serpent; and he "
        "shall slay the dragon that is in the sea.\xE2\x80\x9D</p>";
    const std::string etext =
        "<p>This text is a combination of etexts, one from the now-defunct ERIS project at "
        "Virginia Tech and one from Project Gutenberg\xE2\x80\x99s archives. The proofreaders "
        "of this version are indebted to The University of Adelaide Library.</p>";
    // The narrow widths make lines wrap and the wide one keeps a text on one line. In the accents,
    // "\x65" stands for a plain "e": a hex escape takes in each hex digit that follows, so the
    // letter itself would be read as part of the escape before it.
    const std::vector<passage_case> cases = {
        {"a_curly_quote_before_on_one_line", psalm, 2000, "serpent, ev"},
        {"a_curly_quote_before_and_wrapped_lines", psalm, 220, "serpent, ev"},
        {"an_apostrophe_before_and_wrapped_lines", etext, 260, "proofr"},
        {"accents_before_and_inside",
         "<p>Caf\xC3\xA9 au lait, cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 for "
         "d\xC3\xA9sert</p>",
         2000, "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 for d\xC3\xA9s"},
        {"characters_beyond_the_plane_before_and_inside",
         "<p>an \xF0\x9F\x98\x80 emoji: proof\xF0\x9F\x90\x8Breader at work</p>", 2000,
         "proof\xF0\x9F\x90\x8Breader at"},
        {"inline_elements_before_and_inside",
         "<p>One <i>ship</i> sails the <b>grey</b> sea at dawn</p>", 2000, "sails the gr"},
        {"entities_before", "<p>Tom&#160;&amp; Jerry&#8217;s race ran long</p>", 2000, "race ran"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        item("i" + std::to_string(i), "<html><body>" + cases[i].body + "</body></html>", false);
    install();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const passage_case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string id = "i" + std::to_string(i);
        platform::html::document d;
        d.set_viewport(c.width, 2000);
        d.set_zoom(100);
        // The page is laid out from the markup with tag positions, while the book marks the same
        // markup without them; the positions are what ties the two together.
        d.load_html(with_tag_positions("<html><body>" + c.body + "</body></html>"), "");
        // The selection of the passage, which begins a run: the characters
        // of each run first, then each end tried from that run on.
        const platform::html::text_range all = d.body_range();
        std::vector<int> chars;
        for (int run = 0; run <= all.end.run; ++run) {
            platform::html::text_range r = all;
            r.start = {run, 0};
            // A run ends where the next one starts; the last has no next, so it ends with the
            // body.
            r.end = run == all.end.run ? all.end : platform::html::text_position{run + 1, 0};
            std::string text = r.text(); // with what separates it from the next run
            // Takes off the separator, a blank or a CR LF, which is not part of the run. The size
            // checks keep a run that consists of nothing else.
            if (text.size() > 1 && text.back() == ' ')
                text.pop_back();
            else if (text.size() > 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            int count = 0;
            // Counts the bytes that do not continue a UTF-8 character, so an accented letter of
            // two bytes counts once.
            for (const char ch : text)
                count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
            chars.push_back(count);
        }
        platform::html::text_range found = all;
        // Starts out empty, which is also the loops' condition: they go on until a range whose
        // text equals the passage is found.
        found.end = found.start;
        for (int run = 0; run <= all.end.run && found.empty(); ++run)
            for (int last = run; last <= all.end.run && found.empty(); ++last)
                for (int offset = 0; offset <= chars[static_cast<std::size_t>(last)]; ++offset) {
                    platform::html::text_range r = all;
                    r.start = {run, 0};
                    r.end = {last, offset};
                    if (r.text() == c.passage) {
                        found = r;
                        break;
                    }
                }
        ASSERT_FALSE(found.empty()) << all.text();
        // Each end of the selection becomes an element before it and an offset from that element,
        // the same pair of numbers that a note stores.
        const auto start = d.anchor_before(found.start, "PUI_href_434738655");
        const auto end = d.anchor_before(found.end, "PUI_href_434738655");
        pui::selection s;
        s.text = found.text();
        // An anchor without the attribute counts from 0, the start of the page's text.
        s.start_tag_pos = std::stoi(start.anchor.attribute("tag_posxx").value_or("0"));
        s.start_offset = start.offset;
        s.end_tag_pos = std::stoi(end.anchor.attribute("tag_posxx").value_or("0"));
        s.end_offset = end.offset;
        // Each case begins without notes, so the last note after add_note is the one just made.
        b.notes.clear();
        b.contents.clear();
        b.add_note(id, *std::make_shared<hicl::item>(), s, "noted");
        const std::string covered = marked_text(content(id), b.notes.back()->id);
        EXPECT_EQ(covered, c.passage) << "page: " << d.body_range().text();
    }
}

TEST_F(content_book, contents_are_cached_until_a_note_of_the_item_changes) {
    item("page", worked_example, false);
    item("other", "<p>unmarked</p>", false);
    item("empty", "", false);
    install();
    const auto first = b.get_item_content("page");
    // Comparing the returned pointers, not the texts, shows that the second call built nothing
    // new.
    EXPECT_EQ(b.get_item_content("page"), first);
    const auto other = b.get_item_content("other");
    EXPECT_EQ(b.get_item_content("empty")->source, "");
    EXPECT_EQ(b.contents.count("empty"), 0u); // an empty page is not kept

    pui::selection s;
    s.text = "world";
    s.start_tag_pos = 0;
    s.start_offset = 6;
    s.end_tag_pos = 0;
    s.end_offset = 11;
    // Adding the note drops the cached page of its own item, so the next call builds it again with
    // the mark.
    b.add_note("page", *std::make_shared<hicl::item>(), s, "a whale");
    const auto second = b.get_item_content("page");
    EXPECT_NE(second, first);
    EXPECT_EQ(second->source,
              "<html><body><p>Hello " + marked(b.notes.back()->id, "world") + "</p></body></html>");
    EXPECT_EQ(b.get_item_content("other"), other); // another item's stays
    b.set_note_text(b.notes.back()->id, "a whale");
    EXPECT_EQ(b.get_item_content("page"), second); // the same text changes nothing
    b.set_note_text(b.notes.back()->id, "the whale");
    // The page is built again although a note's text does not appear in it.
    EXPECT_NE(b.get_item_content("page"), second);
    b.remove_note(b.notes.back()->id);
    // With its only note gone the page is the item's markup again, byte for byte.
    EXPECT_EQ(b.get_item_content("page")->source, worked_example);
}

} // namespace

#include "platform/html/common/markup_escape.h"
#include "platform/html/document/html_document.h"
#include "platform/win/window_api.h"

#include "tests/fixtures/test_paths.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace platform::html;

namespace {

struct navigation {
    std::string url, post;
};

// Records every navigation the page starts, and cancels it.
void record_navigations(document& d, std::vector<navigation>& seen) {
    d.on_before_navigate = [&seen](const std::string& url, const std::string& post) {
        seen.push_back({url, post});
        return true; // cancel
    };
}

// Clicks the middle of an element (viewport CSS pixels at zoom 100).
void click(document& d, const element& e) {
    rect r = e.bounding_client_rect();
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    d.mouse_move(x, y, false);
    d.mouse_down(x, y, 0);
    d.mouse_up(x, y, 0);
}

// Types the characters of a UTF-8 text.
void type(document& d, const std::string& text) {
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
        d.key_char(static_cast<char32_t>(g_utf8_get_char(p)));
}

} // namespace

TEST(html_interaction, link_click_raises_before_navigate_and_cancel_keeps_the_page) {
    document d;
    d.set_viewport(400, 200);
    std::vector<navigation> seen;
    std::vector<cursor_kind> cursors;
    record_navigations(d, seen);
    d.on_cursor = [&](cursor_kind k) { cursors.push_back(k); };
    d.load_html("<html><body><p id=\"p\">See <a id=\"a\" href=\"next.html?x=1\"><b id=\"b\">the "
                "next</b> page</a>.</p>"
                "</body></html>",
                "http://example.org/book/ch1.html");
    click(d, d.get_element_by_id("b")); // a child of the link finds the link
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "http://example.org/book/next.html?x=1");
    EXPECT_EQ(seen[0].post, "");
    EXPECT_EQ(d.location(), "http://example.org/book/ch1.html");
    EXPECT_TRUE(d.get_element_by_id("p"));
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back(), cursor_kind::hand);
    // moving off the link onto text gives the text cursor
    rect p = d.get_element_by_id("p").bounding_client_rect();
    d.mouse_move(p.left + 2, (p.top + p.bottom) / 2, false);
    EXPECT_EQ(cursors.back(), cursor_kind::text);
}

TEST(html_interaction, uncancelled_link_to_a_fragment_scrolls_to_it) {
    document d;
    d.set_viewport(300, 100);
    int asked = 0;
    d.on_before_navigate = [&](const std::string&, const std::string&) { return ++asked, false; };
    d.load_html("<html><body><a id=\"go\" href=\"#far\">go</a><div style=\"height: 1000px\"></div>"
                "<p id=\"far\">far</p><div style=\"height: 500px\"></div></body></html>",
                "");
    click(d, d.get_element_by_id("go"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.scroll_top(), d.get_element_by_id("far").offset_top());
}

TEST(html_interaction, form_filled_by_keys_and_clicks_posts_the_exact_body) {
    document d;
    d.set_viewport(500, 300);
    std::vector<navigation> seen;
    record_navigations(d, seen);
    d.load_html("<html><body><form id=\"f\" action=\"/login.cgi\" method=\"post\">"
                "<input type=\"hidden\" name=\"from\" value=\"reader\"/>"
                "<p>User <input id=\"user\" type=\"text\" name=\"user\"/></p>"
                "<p>Password <input id=\"pass\" type=\"password\" name=\"pass\"/></p>"
                "<p><input id=\"keep\" type=\"checkbox\" name=\"keep\"/> keep <input "
                "type=\"checkbox\" name=\"spam\"/></p>"
                "<p><input id=\"ok\" type=\"submit\" name=\"action\" value=\"Sign in\"/>"
                "<input type=\"submit\" name=\"action\" value=\"Register\"/></p>"
                "</form></body></html>",
                "http://example.org/account/index.html");
    click(d, d.get_element_by_id("user"));
    EXPECT_EQ(d.focused_element(), d.get_element_by_id("user"));
    type(d, "Ann Lee&co");
    EXPECT_FALSE(d.caret() == rect());
    d.key_down(0x09, false); // tab to the password field
    EXPECT_EQ(d.focused_element(), d.get_element_by_id("pass"));
    type(d, "p=1 %x");
    d.key_down(0x08, false); // backspace
    click(d, d.get_element_by_id("keep"));
    EXPECT_EQ(d.control_value(d.get_element_by_id("keep")), "on");
    click(d, d.get_element_by_id("ok"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "http://example.org/login.cgi");
    EXPECT_EQ(seen[0].post, "from=reader&user=Ann+Lee%26co&pass=p%3D1+%25&keep=on&action=Sign+in");
}

// A field marked `autofocus` has the focus as the page comes, its caret
// after its text: once the page has the keyboard, typing goes into it with
// no click. A disabled one is passed over; without the mark nothing has it.
TEST(html_interaction, an_autofocus_field_takes_the_keys_without_a_click) {
    struct row {
        const char* form;
        const char* focused; // the id that has the focus, "" for none
        const char* typed;   // the value of "note" after typing "hi"
    };
    const row rows[] = {
        {"<input id=\"name\" name=\"name\" value=\"x\"/><textarea id=\"note\" name=\"note\" "
         "autofocus=\"autofocus\">Ab</textarea>",
         "note", "Abhi"},
        {"<input id=\"name\" name=\"name\" disabled=\"disabled\" autofocus=\"autofocus\"/>"
         "<textarea id=\"note\" name=\"note\" autofocus=\"autofocus\"></textarea>",
         "note", "hi"},
        {"<textarea id=\"note\" name=\"note\">Ab</textarea>", "", "Ab"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.form);
        document d;
        d.set_viewport(400, 200);
        d.load_html(std::string("<html><body><form>") + r.form + "</form></body></html>", "");
        const element note = d.get_element_by_id("note");
        ASSERT_TRUE(note);
        EXPECT_EQ(d.focused_element(), *r.focused ? d.get_element_by_id(r.focused) : element());
        d.set_focus(true);
        type(d, "hi");
        EXPECT_EQ(d.control_value(note), r.typed);
    }
}

TEST(html_interaction, get_form_and_return_key_submit_with_the_first_button) {
    document d;
    d.set_viewport(500, 200);
    std::vector<navigation> seen;
    record_navigations(d, seen);
    d.load_html("<html><body><form action=\"search?old=1\"><input id=\"q\" name=\"q\"/>"
                "<select name=\"in\"><option>all</option><option value=\"t\" "
                "selected=\"selected\">titles</option></select>"
                "<textarea name=\"note\">a\nb</textarea>"
                "<input type=\"submit\" name=\"go\" value=\"Go\"/></form></body></html>",
                "http://example.org/lib/");
    click(d, d.get_element_by_id("q"));
    type(d, "whale");
    d.key_down(0x0D, false);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "http://example.org/lib/search?q=whale&in=t&note=a%0D%0Ab&go=Go");
    EXPECT_EQ(seen[0].post, "");
}

namespace {

// The darkest channel value drawn inside an element, but for its first
// columns (where an empty field's caret stands); 255 when it shows nothing
// but white.
int darkest_in(document& d, const element& e) {
    const int w = d.viewport_width(), h = d.viewport_height();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0xFF);
    d.draw(bitmap_view{w, h, w * 4, pixels.data()});
    const rect r = e.bounding_client_rect();
    int darkest = 255;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y)
        for (int x = std::max(r.left + 6, 0); x < std::min(r.right, w); ++x)
            for (int c = 0; c < 3; ++c)
                darkest =
                    std::min<int>(darkest, pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c]);
    return darkest;
}

} // namespace

// Enter sends a text field's form with the field's text selected: where
// the page stays (a dialog that cannot use the entry keeps it for
// correcting), the next entry is typed over the last, not after it. A move
// of the caret drops the selection, and the keys go in where it stands.
TEST(html_interaction, an_entry_sent_with_enter_is_typed_over_by_the_next) {
    constexpr int vk_return = 0x0D, vk_home = 0x24;
    document d;
    d.set_viewport(400, 100);
    std::vector<navigation> seen;
    record_navigations(d, seen);
    d.load_html("<html><body><form method=\"post\" action=\"go\"><input id=\"page\" "
                "name=\"page\" autofocus=\"autofocus\"/><input type=\"submit\" name=\"go\" "
                "value=\"Go\"/></form></body></html>",
                "http://example.org/");
    d.set_focus(true);
    type(d, "9999abc");
    d.key_down(vk_return, false);
    type(d, "40");
    d.key_down(vk_return, false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].post, "page=9999abc&go=Go");
    EXPECT_EQ(seen[1].post, "page=40&go=Go");
    d.key_down(vk_home, false);
    type(d, "1");
    EXPECT_EQ(d.control_value(d.get_element_by_id("page")), "140");
}

TEST(html_interaction, an_empty_field_shows_its_placeholder_grey_and_never_sends_it) {
    document d;
    d.set_viewport(400, 200);
    std::vector<navigation> seen;
    record_navigations(d, seen);
    d.load_html("<html><body><form method=\"post\"><textarea id=\"note\" name=\"note\" "
                "style=\"border: none; width: 300px; height: 60px\" "
                "placeholder=\"Type your note here.\"></textarea>"
                "<input id=\"ok\" type=\"submit\" name=\"save\" value=\"Save\"/></form>"
                "</body></html>",
                "http://example.org/");
    const element note = d.get_element_by_id("note");
    // Grey, not black, and not a value of the field.
    const int hint = darkest_in(d, note);
    EXPECT_LT(hint, 200);
    EXPECT_GT(hint, 100);
    EXPECT_EQ(d.control_value(note), "");
    // Gone at the first key: what is typed is all the field holds.
    click(d, note);
    type(d, "Whale");
    EXPECT_EQ(d.control_value(note), "Whale");
    EXPECT_LT(darkest_in(d, note), 80);
    d.key_down('A', false, true);
    d.key_down(0x08, false);
    EXPECT_EQ(d.control_value(note), "");
    EXPECT_GT(darkest_in(d, note), 100); // empty again: the hint is back
    click(d, d.get_element_by_id("ok"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].post, "note=&save=Save");
}

// Control characters type nothing into a field: the X desktop gives Delete
// the character DEL after its key, which came out in the text as a box.
TEST(html_interaction, control_characters_type_nothing_into_a_field) {
    constexpr int vk_delete = 0x2E;
    for (const std::string tag : {"input", "textarea"}) {
        SCOPED_TRACE(tag);
        document d;
        d.set_viewport(400, 200);
        d.load_html("<html><body><form><" + tag + " id=\"t\" name=\"t\"></" + tag +
                        "></form></body></html>",
                    "");
        const element field = d.get_element_by_id("t");
        click(d, field);
        type(d, "whale");
        d.key_down('A', false, true);
        d.key_down(vk_delete, false);
        d.key_char(0x7F);
        EXPECT_EQ(d.control_value(field), "");
        for (const char32_t ch : {U'\x01', U'\x1B', U'\x7F', U'\x9B'})
            d.key_char(ch);
        type(d, "ok");
        EXPECT_EQ(d.control_value(field), "ok");
    }
}

TEST(html_interaction, a_text_field_selects_all_copies_cuts_pastes_and_moves_its_caret) {
    constexpr int vk_home = 0x24, vk_end = 0x23, vk_left = 0x25, vk_right = 0x27, vk_back = 0x08;
    document d;
    d.set_viewport(400, 200);
    d.load_html(
        "<html><body><form><input id=\"t\" name=\"t\" maxlength=\"10\"/></form></body></html>", "");
    const element field = d.get_element_by_id("t");
    click(d, field);
    type(d, "whale");
    struct step {
        const char* what;
        int key;
        bool shift, control;
        const char* typed; // typed after the key
        const char* value; // the field's value after it
    };
    const step steps[] = {
        {"home, then typing at the start", vk_home, false, false, "a ", "a whale"},
        {"end", vk_end, false, false, "s", "a whales"},
        {"left", vk_left, false, false, "!", "a whale!s"},
        {"right", vk_right, false, false, "?", "a whale!s?"},
        {"select all: typing replaces it", 'A', false, true, "sea", "sea"},
        {"shift+home selects back to the start", vk_home, true, false, "", "sea"},
        {"cut", 'X', false, true, "", ""},
        {"paste", 'V', false, true, "", "sea"},
        {"paste again at the caret", 'V', false, true, "", "seasea"},
        {"select all and copy keeps the value", 'A', false, true, "", "seasea"},
        {"copy", 'C', false, true, "", "seasea"},
        {"a move drops the selection", vk_end, false, false, "!", "seasea!"},
        {"other keys with control held: left", vk_left, false, true, "-", "seasea-!"},
        {"backspace", vk_back, false, true, "", "seasea!"},
        {"home", vk_home, false, true, ">", ">seasea!"},
        {"a paste is cut to the room the maxlength leaves", 'V', false, true, "", ">seseasea!"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        d.key_down(s.key, s.shift, s.control);
        type(d, s.typed);
        EXPECT_EQ(d.control_value(field), s.value);
    }
    std::string copied;
    ASSERT_TRUE(platform::win::get_clipboard_text(&copied));
    EXPECT_EQ(copied, "seasea");
}

namespace {

// Presses the left button at a point of the viewport (CSS pixels).
void press_at(document& d, int x, int y) {
    d.mouse_move(x, y, false);
    d.mouse_down(x, y, 0);
    d.mouse_up(x, y, 0);
}

// Whether the drawn page shows ink (a channel under 128) in a band of rows.
bool ink_in(document& d, int left, int right, int top, int bottom) {
    const int w = d.viewport_width(), h = d.viewport_height();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0xFF);
    d.draw(bitmap_view{w, h, w * 4, pixels.data()});
    for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
        for (int x = std::max(left, 0); x < std::min(right, w); ++x)
            for (int c = 0; c < 3; ++c)
                if (pixels[(static_cast<std::size_t>(y) * w + x) * 4 + c] < 128)
                    return true;
    return false;
}

} // namespace

// Typing past the end of a narrow field scrolls it: the caret and the end
// of the text stay in view, Home brings the start back, and a press lands
// on the character drawn under it.
TEST(html_interaction, a_text_field_scrolls_to_its_caret) {
    constexpr int vk_home = 0x24, vk_end = 0x23;
    document d;
    d.set_viewport(400, 100);
    d.load_html("<html><body><form><input id=\"t\" name=\"t\" style=\"width: 80px\"/>"
                "</form></body></html>",
                "");
    const element field = d.get_element_by_id("t");
    const rect box = field.bounding_client_rect();
    click(d, field);
    type(d, "a long name typed on and on to its end");
    const auto caret_in_view = [&] {
        const rect at = d.caret();
        return at.left >= box.left && at.right <= box.right;
    };
    EXPECT_TRUE(caret_in_view()) << d.caret().left << " in " << box.left << "-" << box.right;
    d.key_down(vk_home, false);
    EXPECT_TRUE(caret_in_view());
    EXPECT_LE(d.caret().left, box.left + 4);
    d.key_down(vk_end, false);
    EXPECT_TRUE(caret_in_view());
    // The end shows: a press at the field's right edge is at the text's end.
    d.key_down(vk_home, false);
    d.key_down(vk_end, false);
    press_at(d, box.right - 3, (box.top + box.bottom) / 2);
    type(d, "!");
    EXPECT_EQ(d.control_value(field), "a long name typed on and on to its end!");
}

// A long paste into a text area wraps between words (a word wider than the
// area between characters) and the area scrolls to the caret by rows.
TEST(html_interaction, a_text_area_wraps_a_long_paste_and_follows_its_caret) {
    constexpr int vk_home = 0x24;
    for (const std::string& pasted :
         {std::string("call me ishmael some years ago never mind how long precisely having "
                      "little or no money in my purse and nothing particular to interest me"),
          std::string(300, 'w')}) {
        SCOPED_TRACE(pasted.substr(0, 20));
        document d;
        d.set_viewport(400, 200);
        d.load_html("<html><body><form><textarea id=\"n\" name=\"n\" style=\"border: none; "
                    "padding: 0; width: 120px; height: 60px\"></textarea></form></body></html>",
                    "");
        const element note = d.get_element_by_id("n");
        const rect box = note.bounding_client_rect();
        click(d, note);
        ASSERT_TRUE(platform::win::set_clipboard_text(pasted));
        d.key_down('V', false, true);
        EXPECT_EQ(d.control_value(note), pasted);
        // The caret at the end of the paste, inside the area, on its last row.
        rect at = d.caret();
        EXPECT_GE(at.left, box.left);
        EXPECT_LE(at.right, box.right);
        EXPECT_LE(at.bottom, box.bottom);
        EXPECT_GT(at.top, box.top);
        // Every row of the area shows text, to the right half too.
        const int middle = (box.top + box.bottom) / 2;
        EXPECT_TRUE(ink_in(d, box.left, box.right, box.top, middle));
        EXPECT_TRUE(ink_in(d, box.left, box.right, middle, box.bottom));
        EXPECT_TRUE(ink_in(d, (box.left + box.right) / 2, box.right, middle, box.bottom));
        // Home: back to the first row.
        d.key_down(vk_home, false);
        at = d.caret();
        EXPECT_LE(at.top, box.top + 2);
        EXPECT_LE(at.left, box.left + 2);
    }
}

// A key into a field holding a long text draws the rows or pieces of the
// text that show, not the whole text: each line here holds a character no
// font has, so the count of missing glyphs drawn tells the lines drawn.
TEST(html_interaction, a_key_into_a_long_text_draws_only_what_shows) {
    constexpr int vk_home = 0x24;
    std::string lines, words;
    for (int i = 0; i < 500; ++i) {
        lines += std::string(i ? "\n" : "") + "a\U000F0000b";
        words += "a\U000F0000b ";
    }
    const std::string area =
        "<textarea id=\"f\" name=\"f\" autofocus=\"autofocus\" style=\"border: "
        "none; padding: 0; width: 120px; height: 60px\">" +
        lines + "</textarea>";
    const std::string field = "<input id=\"f\" name=\"f\" autofocus=\"autofocus\" style=\"border: "
                              "none; padding: 0; width: 120px\" value=\"" +
                              words + "\"/>";
    for (const std::string& form : {area, field}) {
        SCOPED_TRACE(form.substr(0, 9));
        document d;
        d.set_viewport(400, 200);
        d.load_html("<html><body><form>" + form + "</form></body></html>", "");
        d.set_focus(true);
        for (const bool at_start : {false, true}) {
            if (at_start)
                d.key_down(vk_home, false);
            const int before = d.missing_glyphs();
            type(d, "x");
            const int w = d.viewport_width(), h = d.viewport_height();
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 0xFF);
            d.draw(bitmap_view{w, h, w * 4, pixels.data()});
            const int drawn = d.missing_glyphs() - before;
            EXPECT_GT(drawn, 0) << at_start;
            EXPECT_LT(drawn, 50) << at_start; // of 500
        }
    }
}

// A text area's rows and a text field's pieces are made again only about
// an edit. After each edit of a run of them (words and words wider than
// the box typed, line breaks, deletions, a selection typed over) the field
// draws exactly as one given the same text afresh, its caret at the same
// place.
TEST(html_interaction, an_edited_field_draws_as_one_given_its_text_afresh) {
    constexpr int vk_back = 0x08, vk_home = 0x24, vk_right = 0x27, vk_delete = 0x2E;
    for (const bool area : {true, false}) {
        SCOPED_TRACE(area ? "text area" : "text field");
        const auto page = [&](const std::string& text) {
            return std::string("<html><body style=\"margin: 0\"><form>") +
                   (area ? "<textarea id=\"f\" name=\"f\" autofocus=\"autofocus\" "
                           "style=\"border: none; padding: 0; width: 120px; height: 3000px\">\n" +
                               markup_escaped(text, false) + "</textarea>"
                         : "<input id=\"f\" name=\"f\" autofocus=\"autofocus\" style=\"border: "
                           "none; padding: 0; width: 7900px\" value=\"" +
                               markup_escaped(text, true) + "\"/>") +
                   "</form></body></html>";
        };
        const int width = area ? 160 : 8000, height = area ? 3000 : 30;
        const auto drawn = [&](document& d) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 0xFF);
            d.draw(bitmap_view{width, height, width * 4, pixels.data()});
            return pixels;
        };
        const auto caret_to = [](document& d, std::size_t at) {
            d.key_down(vk_home, false);
            for (std::size_t i = 0; i < at; ++i)
                d.key_down(vk_right, false);
        };
        // A fixed run of pseudo-random edits over words of 1 to 9 letters
        // and, now and then, one of 25 to 60.
        std::uint32_t seed = 104;
        const auto next = [&](std::uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const auto word = [&] {
            const std::uint32_t length = next(8) ? 1 + next(9) : 25 + next(36);
            std::string w;
            for (std::uint32_t i = 0; i < length; ++i)
                w += static_cast<char>('a' + next(26));
            return w;
        };
        std::string text;
        while (text.size() < (area ? 400u : 600u))
            text += word() + (area && !next(12) ? "\n" : " ");
        document edited;
        edited.set_viewport(width, height);
        edited.load_html(page(text), "");
        edited.set_focus(true);
        const element f = edited.get_element_by_id("f");
        for (int edit = 0; edit < 40; ++edit) {
            std::size_t at = next(static_cast<std::uint32_t>(text.size()) + 1);
            caret_to(edited, at);
            switch (next(area ? 6 : 5)) {
            case 0:
            case 1: {
                const std::string typed = word() + " ";
                type(edited, typed);
                text.insert(at, typed);
                at += typed.size();
                break;
            }
            case 2: {
                const std::size_t n = std::min<std::size_t>(at, 1 + next(4));
                for (std::size_t i = 0; i < n; ++i)
                    edited.key_down(vk_back, false);
                text.erase(at - n, n);
                at -= n;
                break;
            }
            case 3: {
                const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + next(4));
                for (std::size_t i = 0; i < n; ++i)
                    edited.key_down(vk_delete, false);
                text.erase(at, n);
                break;
            }
            case 4: {
                const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + next(12));
                for (std::size_t i = 0; i < n; ++i)
                    edited.key_down(vk_right, true);
                type(edited, "q");
                text.replace(at, n, "q");
                at += 1;
                break;
            }
            default:
                type(edited, "\r");
                text.insert(at, "\n");
                at += 1;
            }
            ASSERT_EQ(edited.control_value(f), text) << "edit " << edit;
            document fresh;
            fresh.set_viewport(width, height);
            fresh.load_html(page(text), "");
            fresh.set_focus(true);
            ASSERT_EQ(fresh.control_value(fresh.get_element_by_id("f")), text);
            caret_to(fresh, at);
            ASSERT_TRUE(drawn(edited) == drawn(fresh)) << "edit " << edit << " at " << at;
        }
    }
}

namespace {

// The ink drawn on a page of a white ground (a channel under 160), cut to
// its bounds: B, G, R, A rows; empty when the page is blank.
struct ink_picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const ink_picture& o) const {
        return width == o.width && height == o.height && pixels == o.pixels;
    }
};

ink_picture ink_of(document& d) {
    const int w = d.viewport_width(), h = d.viewport_height();
    std::vector<std::uint8_t> all(static_cast<std::size_t>(w) * h * 4, 0xFF);
    d.draw(bitmap_view{w, h, w * 4, all.data()});
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                if (all[(static_cast<std::size_t>(y) * w + x) * 4 + c] < 160) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    ink_picture out;
    if (right < 0)
        return out;
    out.width = right - left + 1;
    out.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        out.pixels.insert(out.pixels.end(), all.begin() + (static_cast<long>(y) * w + left) * 4,
                          all.begin() + (static_cast<long>(y) * w + right + 1) * 4);
    return out;
}

// Arabic words of letters that join on both sides, `count` of them, each
// of `letters` letters, a blank between two.
std::string arabic_words(int count, int letters) {
    static const char* const some[] = {"\u0628", "\u062A", "\u062C", "\u062D", "\u0633",
                                       "\u0634", "\u0639", "\u0641", "\u0642", "\u0643",
                                       "\u0644", "\u0645", "\u0646", "\u0647", "\u064A"};
    std::string text;
    for (int w = 0, i = 0; w < count; ++w) {
        if (w)
            text += ' ';
        for (int l = 0; l < letters; ++l, i += 7)
            text += some[i % 15];
    }
    return text;
}

} // namespace

// A one-line field shapes and orders its text as one line, however long:
// letters joined across the places where a long text is cut for measuring
// stay joined, and right-to-left text reads from the right, words of other
// directions inside it standing as the bidirectional algorithm places them.
// Each text draws in an unfocused field as the one row of a text area, which
// is drawn as one line, draws it; in a focused field, the caret at the
// text's start stands at the right of its end when the text reads right to
// left, and a press at the text's first letter puts the caret before it.
TEST(html_interaction, a_field_shapes_and_orders_its_text_as_one_line) {
    constexpr int vk_home = 0x24, vk_end = 0x23;
    const struct {
        const char* what;
        std::string text;
        bool rtl;
        // Drawn to the pixel as one line: a blank between runs of two
        // directions may take its width from another font than in one line.
        bool exact;
    } cases[] = {
        {"150 joined letters", arabic_words(1, 150), true, true},
        {"joined words", arabic_words(14, 11), true, true},
        {"a Latin word and figures among joined words",
         arabic_words(7, 9) + " Moby-Dick 1851 " + arabic_words(7, 10), true, false},
        {"Latin words",
         "call me ishmael some years ago never mind how long precisely having little or no money "
         "in my purse and nothing particular to interest me on shore i thought i would sail about "
         "a little and see the watery part of the world it is a way i have of driving off the "
         "spleen",
         false, true},
    };
    const std::string style = "font-size: 16px; font-family: sans-serif; margin: 0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.text.size(), 256u); // cut into pieces for measuring
        // The same text as the one row of a text area, which is drawn
        // as one line.
        document line;
        line.set_viewport(2400, 40);
        line.load_html("<html><body style=\"margin: 0; background: #FFFFFF\"><form><textarea "
                       "style=\"border: none; padding: 0; width: 2300px; height: 20px; " +
                           style + "\">" + markup_escaped(c.text, false) +
                           "</textarea></form></body></html>",
                       "");
        document field;
        field.set_viewport(2400, 40);
        field.load_html(
            "<html><body style=\"margin: 0; background: #FFFFFF\"><form><input id=\"f\" name=\"f\" "
            "style=\"border: none; padding: 0; width: 2300px; " +
                style + "\" value=\"" + markup_escaped(c.text, true) + "\"/></form></body></html>",
            "");
        const ink_picture want = ink_of(line);
        ASSERT_GT(want.width, 400);
        const ink_picture got = ink_of(field);
        if (c.exact)
            EXPECT_TRUE(got == want) << "field " << got.width << " wide, line " << want.width;
        else
            EXPECT_NEAR(got.width, want.width, 2);

        const element f = field.get_element_by_id("f");
        const rect box = f.bounding_client_rect();
        click(field, f);
        field.key_down(vk_home, false);
        const int start = field.caret().left;
        field.key_down(vk_end, false);
        const int end = field.caret().left;
        if (c.rtl) {
            EXPECT_GT(start, end + want.width - 8);
            EXPECT_LE(end, box.left + 2);
        } else {
            EXPECT_LT(start, end - want.width + 8);
            EXPECT_LE(start, box.left + 2);
        }
        press_at(field, c.rtl ? start - 2 : start + 2, (box.top + box.bottom) / 2);
        type(field, "!");
        EXPECT_EQ(field.control_value(f), "!" + c.text);
    }
}

// A narrow field that is left shows the start of its text, at the right of
// a text that reads right to left: as it shows with its caret at the start
// (the caret's column aside).
TEST(html_interaction, a_field_left_shows_the_start_of_a_right_to_left_text) {
    constexpr int vk_home = 0x24;
    document d;
    d.set_viewport(300, 40);
    d.load_html("<html><body style=\"margin: 0; background: #FFFFFF\"><form><input id=\"f\" "
                "name=\"f\" style=\"border: none; padding: 0; width: 120px; font-size: 16px\" "
                "value=\"" +
                    arabic_words(12, 9) + "\"/></form></body></html>",
                "");
    const element f = d.get_element_by_id("f");
    const rect box = f.bounding_client_rect();
    const auto field_pixels = [&] {
        std::vector<std::uint8_t> all(300 * 40 * 4, 0xFF);
        d.draw(bitmap_view{300, 40, 300 * 4, all.data()});
        std::vector<std::uint8_t> shown;
        for (int y = box.top; y < box.bottom; ++y)
            shown.insert(shown.end(), all.begin() + (y * 300 + box.left) * 4,
                         all.begin() + (y * 300 + box.right - 3) * 4);
        return shown;
    };
    const std::vector<std::uint8_t> left = field_pixels();
    click(d, f);
    d.key_down(vk_home, false);
    EXPECT_GE(d.caret().left, box.right - 3);
    EXPECT_TRUE(field_pixels() == left);
}

// A text field edited in either direction draws as one given its text
// afresh: a right-to-left letter typed first turns the whole text about,
// and its removal turns it back; letters typed into words of either
// direction inside it take their places.
TEST(html_interaction, a_field_edited_across_directions_draws_as_one_given_its_text_afresh) {
    constexpr int vk_home = 0x24, vk_end = 0x23, vk_delete = 0x2E, vk_left = 0x25, vk_right = 0x27;
    const auto page = [](const std::string& text) {
        return "<html><body style=\"margin: 0; background: #FFFFFF\"><form><input id=\"f\" "
               "name=\"f\" autofocus=\"autofocus\" style=\"border: none; padding: 0; width: "
               "2300px; "
               "font-size: 16px\" value=\"" +
               markup_escaped(text, true) + "\"/></form></body></html>";
    };
    const auto characters = [](const std::string& text) {
        return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), -1));
    };
    std::string text = "call me ishmael some years ago never mind how long precisely having "
                       "little or no money in my purse and nothing particular to interest me "
                       "on shore i thought i would sail about a little and see the watery part";
    document edited;
    edited.set_viewport(2400, 40);
    edited.load_html(page(text), "");
    edited.set_focus(true);
    const element f = edited.get_element_by_id("f");
    const std::string beh = "\u0628", lam = "\u0644";
    const struct {
        const char* what;
        std::function<void()> edit;
    } steps[] = {
        {"a right-to-left letter typed first",
         [&] {
             edited.key_down(vk_home, false);
             type(edited, beh);
             text.insert(0, beh);
         }},
        {"joined words typed at the end",
         [&] {
             edited.key_down(vk_end, false);
             const std::string words = " " + arabic_words(8, 12);
             type(edited, words);
             text += words;
         }},
        {"a letter typed inside a word of them",
         [&] {
             const std::size_t at = characters(text) - 30;
             edited.key_down(vk_home, false);
             for (std::size_t i = 0; i < at; ++i)
                 edited.key_down(vk_right, false);
             type(edited, lam);
             text.insert(
                 static_cast<std::size_t>(
                     g_utf8_offset_to_pointer(text.c_str(), static_cast<long>(at)) - text.c_str()),
                 lam);
         }},
        {"a Latin word typed at the end and a letter typed into it",
         [&] {
             edited.key_down(vk_end, false);
             type(edited, " Moby");
             edited.key_down(vk_left, false);
             edited.key_down(vk_left, false);
             type(edited, "x");
             text.insert(text.size(), " Moxby");
         }},
        {"the first letter deleted",
         [&] {
             edited.key_down(vk_home, false);
             edited.key_down(vk_delete, false);
             text.erase(0, beh.size());
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.edit();
        ASSERT_EQ(edited.control_value(f), text);
        edited.key_down(vk_home, false);
        document fresh;
        fresh.set_viewport(2400, 40);
        fresh.load_html(page(text), "");
        fresh.set_focus(true);
        fresh.key_down(vk_home, false);
        ASSERT_EQ(fresh.control_value(fresh.get_element_by_id("f")), text);
        EXPECT_TRUE(ink_of(edited) == ink_of(fresh));
        EXPECT_EQ(edited.caret().left, fresh.caret().left);
    }
}

TEST(html_interaction, range_expanded_to_a_word_gives_its_text) {
    document d;
    d.set_viewport(400, 200);
    d.load_html("<html><body><p id=\"p\">Call me <b>Ishmael</b>. Some years ago</p></body></html>",
                "");
    auto b = d.get_element_by_id("p").bounding_client_rect();
    // a point inside "me"
    text_range r = d.range_from_point(b.left + 38, (b.top + b.bottom) / 2);
    ASSERT_TRUE(r.valid());
    EXPECT_TRUE(r.empty());
    ASSERT_TRUE(r.expand_to_word());
    EXPECT_EQ(r.text(), "me ");
    // the whole text, its HTML, and collapsing
    text_range all = d.body_range();
    EXPECT_EQ(all.text(), "Call me Ishmael. Some years ago");
    text_range word = d.body_range();
    word.start = word.end = r.end; // just before "Ishmael"
    word.expand_to_word();
    EXPECT_EQ(word.text(), "Ishmael. ");
    EXPECT_EQ(word.html_text(), "<B>Ishmael</B>. ");
    word.collapse(true);
    EXPECT_TRUE(word.empty());
    EXPECT_EQ(d.selection_type(), "None");
    ASSERT_TRUE(r.select());
    EXPECT_EQ(d.selection_type(), "Text");
    EXPECT_EQ(d.selection().text(), "me ");
    d.clear_selection();
    EXPECT_EQ(d.selection_type(), "None");
}

// The text of a range keeps the blanks of the source where its lines wrap
// (the layout drops a blank at a line's end), in a page as narrow as a
// word as in one that wraps nowhere.
TEST(html_interaction, a_ranges_text_keeps_the_blanks_where_its_lines_wrap) {
    struct row {
        const char* body;
        const char* text;
    };
    const row rows[] = {
        {"<p>to seethe like a boiling pan.</p>", "to seethe like a boiling pan."},
        {"<p>to <i>seethe</i> like <b>a</b> boiling pan.</p>", "to seethe like a boiling pan."},
        {"<p>to<i> seethe </i>like a<b> boiling </b>pan.</p>", "to seethe like a boiling pan."},
        {"<p>to  seethe\n like</p><p>a boiling pan.</p>", "to seethe like\r\na boiling pan."},
        {"<p>seethelike boilingpan</p>", "seethelike boilingpan"},
    };
    for (const row& r : rows) {
        for (int width : {40, 2000}) {
            SCOPED_TRACE(std::string(r.body) + " at " + std::to_string(width));
            document d;
            d.set_viewport(width, 400);
            d.load_html(std::string("<html><body>") + r.body + "</body></html>", "");
            EXPECT_EQ(d.body_range().text(), r.text);
        }
    }
}

TEST(html_interaction, anchor_walk_finds_the_element_start_and_counts_characters) {
    document d;
    d.set_viewport(600, 200);
    d.load_html("<html><body><p id=\"p\" tag_posxx=\"7\">One <span id=\"PUI_href_434738655\" "
                "href=\"x\">two</span>"
                " three <a id=\"mark\"/>four</p></body></html>",
                "");
    text_range all = d.body_range();
    ASSERT_EQ(all.text(), "One two three four");
    // a position inside "three": runs are One, ' ', two, ' ', three...
    text_range r = d.body_range();
    r.start = r.end = {4, 2}; // "th|ree"
    EXPECT_EQ(r.start.run, 4);
    anchor_point a = d.anchor_before(r.start, "PUI_href_434738655");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.anchor.id(), "p"); // the link marker span is passed over
    EXPECT_EQ(a.anchor.attribute("tag_posxx").value_or(""), "7");
    EXPECT_EQ(a.offset, static_cast<int>(std::string("One two th").size()));
    anchor_point b = d.anchor_before(r.start, "");
    EXPECT_EQ(b.anchor.id(), "PUI_href_434738655");
    EXPECT_EQ(b.offset, 6); // "two" + " " + "th"
    // after an empty element, the walk stops at it
    text_range four = d.body_range();
    four.start = {6, 1};
    anchor_point c = d.anchor_before(four.start, "");
    EXPECT_EQ(c.anchor.id(), "mark");
    EXPECT_EQ(c.offset, 1);
}

// The walk counts in the unit a note stores: UTF-16 units, so a character
// beyond the basic plane is two, and the blank where a line wraps is one
// as it is anywhere else.
TEST(html_interaction, the_anchor_walk_counts_utf16_units_and_blanks_where_lines_wrap) {
    const auto units = [](const std::string& text) {
        int n = 0;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                n += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
        return n;
    };
    int one_line = 0;
    for (const int width : {2000, 60}) {
        SCOPED_TRACE(width);
        document d;
        d.set_viewport(width, 2000);
        d.load_html("<html><body><p id=\"p\">ab \xF0\x9F\x98\x80 cd \xC3\xA9 ef gh ij kl "
                    "mn</p></body></html>",
                    "");
        const int height = d.get_element_by_id("p").offset_height();
        if (width == 2000)
            one_line = height;
        else
            EXPECT_GT(height, 2 * one_line); // the lines wrap
        const text_range all = d.body_range();
        ASSERT_EQ(all.text(), "ab \xF0\x9F\x98\x80 cd \xC3\xA9 ef gh ij kl mn");
        // From the start of the last run ("mn", or its last piece): the units
        // of the text before it.
        text_range last = all;
        last.start = {all.end.run, 0};
        const int before = units(all.text()) - units(last.text());
        EXPECT_GE(before, 3 + 2 + 4 + 1 + 13);
        const anchor_point a = d.anchor_before({all.end.run, 0}, "");
        EXPECT_EQ(a.anchor.id(), "p");
        EXPECT_EQ(a.offset, before);
        EXPECT_EQ(d.anchor_before({all.end.run, 1}, "").offset, before + 1);
    }
}

TEST(html_interaction, the_anchor_walk_ends_after_500_steps_at_the_element_holding_the_text) {
    // Walking left from "words": the blank before it is one step, each
    // passed-over span two (its end and its start), "start" one and the
    // paragraph's start one more: 248 spans reach it on step 500, 249 do not.
    for (const int spans : {248, 249}) {
        SCOPED_TRACE(spans);
        std::string markers;
        for (int i = 0; i < spans; ++i)
            markers += "<span id=\"skip\"></span>";
        document d;
        d.set_viewport(600, 200);
        d.load_html("<html><body><p id=\"p\">start" + markers + " words</p></body></html>", "");
        text_range all = d.body_range();
        ASSERT_EQ(all.text(), "start words");
        const text_position words{static_cast<int>(all.end.run), 0};
        anchor_point a = d.anchor_before(words, "skip");
        EXPECT_EQ(a.found, spans == 248);
        EXPECT_EQ(a.anchor.id(), "p"); // found, or the element holding the text
        EXPECT_EQ(a.offset, 6);
    }
}

TEST(html_interaction, drag_selects_and_double_click_selects_a_word) {
    document d;
    d.set_viewport(400, 100);
    d.load_html("<html><body><p id=\"p\">alpha beta gamma</p></body></html>", "");
    rect p = d.get_element_by_id("p").bounding_client_rect();
    int y = (p.top + p.bottom) / 2;
    d.mouse_down(p.left + 1, y, 0);
    d.mouse_move(p.left + 200, y, true);
    d.mouse_up(p.left + 200, y, 0);
    EXPECT_EQ(d.selection().text(), "alpha beta gamma");
    d.mouse_double_click(p.left + 2, y, 0);
    EXPECT_EQ(d.selection().text(), "alpha ");
}

// The content document of the shared test book
// sec-untrusted-consent_scripting.epub, copied into the fixtures with its
// script and frame: inline and external scripts that would rewrite a
// paragraph on load.
TEST(html_interaction, scripts_of_an_untrusted_book_never_run) {
    std::string dir = test_paths::source_dir() + "/platform/html/tests/fixtures/scripting";
    document d;
    d.set_viewport(600, 400);
    int completes = 0;
    std::vector<std::string> requests;
    d.on_document_complete = [&] { ++completes; };
    d.on_before_navigate = [&](const std::string& url, const std::string&) {
        return requests.push_back(url), true;
    };
    ASSERT_TRUE(d.navigate("file://" + dir + "/content_001.xhtml"));
    EXPECT_EQ(completes, 1);
    auto report = d.get_element_by_id("scripting_support");
    ASSERT_TRUE(report);
    EXPECT_EQ(report.inner_text(), "No script has been executed.");
    EXPECT_EQ(d.body_range().text().find("function"),
              std::string::npos); // script text is not shown
    std::vector<std::uint8_t> pixels(600 * 400 * 4);
    d.draw(bitmap_view{600, 400, 600 * 4, pixels.data()});
    rect r = report.bounding_client_rect();
    d.mouse_down(r.left + 2, r.top + 2, 0);
    d.mouse_up(r.left + 2, r.top + 2, 0);
    EXPECT_EQ(report.inner_text(), "No script has been executed.");
    EXPECT_TRUE(requests.empty()); // the page navigated nowhere by itself
}

TEST(html_interaction, radio_groups_selects_and_reset) {
    document d;
    d.set_viewport(500, 200);
    std::vector<navigation> seen;
    record_navigations(d, seen);
    d.load_html(
        "<html><body><form action=\"/x\" method=\"post\">"
        "<input id=\"r1\" type=\"radio\" name=\"size\" value=\"s\" checked=\"checked\"/>"
        "<input id=\"r2\" type=\"radio\" name=\"size\" value=\"l\"/>"
        "<select id=\"sel\" name=\"colour\"><option>red</option><option value=\"g\">green</option>"
        "<option>blue</option></select>"
        "<input id=\"t\" name=\"t\" value=\"start\"/>"
        "<input id=\"reset\" type=\"reset\"/><button id=\"send\" name=\"b\" "
        "value=\"1\">Send</button>"
        "</form></body></html>",
        "http://example.org/");
    click(d, d.get_element_by_id("r2"));
    EXPECT_EQ(d.control_value(d.get_element_by_id("r1")), "");
    EXPECT_EQ(d.control_value(d.get_element_by_id("r2")), "on");
    click(d, d.get_element_by_id("sel")); // a click moves to the next option
    EXPECT_EQ(d.control_value(d.get_element_by_id("sel")), "g");
    d.key_down(0x28, false); // the down arrow moves the focused select on
    EXPECT_EQ(d.control_value(d.get_element_by_id("sel")), "blue");
    d.key_down(0x26, false);
    EXPECT_EQ(d.control_value(d.get_element_by_id("sel")), "g");
    click(d, d.get_element_by_id("t"));
    type(d, "ed");
    EXPECT_EQ(d.get_element_by_id("t").attribute("value").value_or(""), "started");
    click(d, d.get_element_by_id("reset"));
    EXPECT_EQ(d.control_value(d.get_element_by_id("t")), "start");
    EXPECT_EQ(d.control_value(d.get_element_by_id("r1")), "on");
    click(d, d.get_element_by_id("send"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].post, "size=s&colour=g&t=start&b=1");
}

TEST(html_interaction, host_css_is_below_the_page_styles) {
    document d;
    d.set_viewport(100, 60);
    d.set_host_css("body { background-color: rgb(10,20,30); } p { margin: 0; height: 20px; "
                   "background-color: rgb(1,2,3); }");
    d.load_html("<html><head><style>p { background-color: rgb(200,100,50); }</style></head>"
                "<body style=\"margin: 0\"><p>x</p></body></html>",
                "");
    std::vector<std::uint8_t> px(100 * 60 * 4);
    d.draw(bitmap_view{100, 60, 400, px.data()});
    const std::uint8_t* in_p = &px[(5 * 100 + 90) * 4];
    const std::uint8_t* below = &px[(50 * 100 + 90) * 4];
    EXPECT_EQ(in_p[2], 200); // the page's own rule wins
    EXPECT_EQ(below[0], 30); // the host's rule applies where the page says nothing
    EXPECT_EQ(below[2], 10);
}

namespace {

// Where the ink is on a page drawn on a white ground (a channel under 160).
struct ink_mask {
    int width = 0, height = 0;
    std::vector<bool> ink;
    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

ink_mask ink_mask_of(document& d) {
    const int w = d.viewport_width(), h = d.viewport_height();
    std::vector<std::uint8_t> all(static_cast<std::size_t>(w) * h * 4, 0xFF);
    d.draw(bitmap_view{w, h, w * 4, all.data()});
    ink_mask out{w, h, std::vector<bool>(static_cast<std::size_t>(w) * h)};
    for (std::size_t i = 0; i < out.ink.size(); ++i)
        out.ink[i] = all[i * 4] < 160 || all[i * 4 + 1] < 160 || all[i * 4 + 2] < 160;
    return out;
}

// The left of the ink of `word` in `shown`: `word` is the same page drawn
// with the word alone, and its ink is looked for along the same rows (the
// place where the fewest pixels differ; -1 where no place matches within
// a tenth of the word's ink).
int word_left_in(const ink_mask& shown, const ink_mask& word) {
    int left = word.width, right = -1, top = word.height, bottom = -1, inked = 0;
    for (int y = 0; y < word.height; ++y)
        for (int x = 0; x < word.width; ++x)
            if (word.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++inked;
            }
    int best = -1, best_off = inked / 10 + 1;
    for (int at = 0; at + right - left < shown.width; ++at) {
        int off = 0;
        for (int y = top; y <= bottom && off < best_off; ++y)
            for (int x = left; x <= right; ++x)
                off += word.at(x, y) != shown.at(at + x - left, y);
        if (off < best_off) {
            best_off = off;
            best = at;
        }
    }
    return best;
}

} // namespace

// A one-line field orders the words of a text typed into it key by key, as
// the desktop gives keys (the key down, then its character), as the
// bidirectional algorithm orders them, as it orders the same text given as
// the field's value: the words of a right-to-left text stand from the
// right, typed into an empty field, over the selected name the field held,
// or after a Latin word.
TEST(html_interaction, a_field_orders_the_words_typed_into_it_as_a_field_given_them) {
    constexpr int vk_space = 0x20, vk_packet = 0xE7, vk_control = 0x11;
    const std::string salam = "\u0633\u0644\u0627\u0645",
                      alaykum = "\u0639\u0644\u064A\u0643\u0645", ya = "\u064A\u0627",
                      sadiqi = "\u0635\u062F\u064A\u0642\u064A";
    const std::string greeting = salam + " " + alaykum + " " + ya + " " + sadiqi;
    const struct {
        const char* what;
        std::string held;               // the field's value before the keys
        bool select_held;               // Ctrl+A before typing
        std::string typed;              // the keys' characters
        std::vector<std::string> shown; // the words from the left
    } cases[] = {
        {"Arabic words into an empty field", "", false, greeting, {sadiqi, ya, alaykum, salam}},
        {"over the name the field held",
         "Tess Reader",
         true,
         greeting,
         {sadiqi, ya, alaykum, salam}},
        {"after a Latin word", "Tess", false, " " + greeting, {"Tess", sadiqi, ya, alaykum, salam}},
        {"Hebrew words",
         "",
         false,
         "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
         {"\u05E2\u05D5\u05DC\u05DD", "\u05E9\u05DC\u05D5\u05DD"}},
    };
    const auto page = [](const std::string& value) {
        return "<html><body style=\"margin: 0; background: #FFFFFF\"><form><input id=\"f\" "
               "name=\"f\" autofocus=\"autofocus\" style=\"border: none; padding: 0; width: "
               "360px; font: 16px 'DejaVu Sans'\" value=\"" +
               markup_escaped(value, true) + "\"/></form></body></html>";
    };
    // The page drawn once the field is left (a press beside it), without
    // its caret.
    const auto left = [](document& d) {
        d.mouse_down(395, 10, 0);
        d.mouse_up(395, 10, 0);
        return ink_mask_of(d);
    };
    const auto shown = [&](const std::string& value) {
        document d;
        d.set_viewport(400, 40);
        d.load_html(page(value), "");
        d.set_focus(true);
        return left(d);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        document typed;
        typed.set_viewport(400, 40);
        typed.load_html(page(c.held), "");
        typed.set_focus(true);
        if (c.select_held) {
            typed.key_down(vk_control, false, true);
            typed.key_down('A', false, true);
        }
        for (const char* p = c.typed.c_str(); *p; p = g_utf8_next_char(p)) {
            const gunichar ch = g_utf8_get_char(p);
            typed.key_down(ch == ' ' ? vk_space : vk_packet, false);
            typed.key_char(static_cast<char32_t>(ch));
            ink_mask_of(typed); // drawn after each key, as the window is
        }
        const std::string text = (c.select_held ? "" : c.held) + c.typed;
        ASSERT_EQ(typed.control_value(typed.get_element_by_id("f")), text);
        const ink_mask typed_ink = left(typed), given_ink = shown(text);
        int last = -1;
        for (const std::string& w : c.shown) {
            SCOPED_TRACE(w);
            const ink_mask alone = shown(w);
            const int in_typed = word_left_in(typed_ink, alone);
            EXPECT_GT(in_typed, last);
            EXPECT_EQ(in_typed, word_left_in(given_ink, alone));
            last = in_typed;
        }
    }
}

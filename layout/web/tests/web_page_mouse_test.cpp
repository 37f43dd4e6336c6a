// The mouse over a page shown as a picture: links found through their
// elements, clicks that reach the navigate callback, the cursor, the mouse
// switched off, and selections reported with the page's position markers.
#include "layout/web/tests/web_page_fixture.h"

#include "tests/fixtures/test_paths.h"

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace web_test;

const std::string pages = "/layout/web/tests/fixtures/pages/";

web_box::content fixture_page(const std::string& name) {
    return url_page("file://" + test_paths::source_dir() + pages + name);
}

std::string float_text(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

class page_mouse : public page_stage {
protected:
    // The page in a 400 x 400 box at screen (50, 40), inside a group, where
    // the layout's mouse routing reaches it; every report recorded.
    web_page& show_page(const web_box::content& c) {
        box = page_box(c, 400, 400);
        auto& slots = box->attributes.callbacks;
        box->attributes.pass_mouse = false;
        std::get<mouse_slot>(slots) = [this](const mouse_event& e) { events.push_back(e); };
        std::get<navigate_slot>(slots) = [this](const std::string& url,
                                                const std::map<std::string, std::string>& f) {
            links.push_back(url);
            fields = f;
        };
        std::get<selection_slot>(slots) = [this](const selection& s) { selections.push_back(s); };
        web_page& h = show(box, 400, 400, true);
        pump();
        return h;
    }

    // The screen point at the start of `word` on the first line of the
    // element `id`.
    w::point point_of(web_page& h, const std::string& id, const std::string& word) {
        const platform::html::rect r = h.browser->get_element_by_id(id).bounding_client_rect();
        const int y = r.top + 8;
        for (int x = r.left; x < r.right; ++x) {
            platform::html::text_range t = h.browser->range_from_point(x, y);
            t.expand_to_word();
            if (t.text().rfind(word, 0) == 0)
                return w::point{50 + x, 40 + y};
        }
        ADD_FAILURE() << word << " not found in " << id;
        return w::point{0, 0};
    }
    w::point centre_of(web_page& h, const std::string& id) {
        const platform::html::rect r = h.browser->get_element_by_id(id).bounding_client_rect();
        return w::point{50 + (r.left + r.right) / 2, 40 + (r.top + r.bottom) / 2};
    }

    void drag(w::point from, w::point to) {
        press(from);
        move(to);
        release(to);
    }

    std::uintptr_t cursor() { return w::cursor_id(w::get_cursor()); }

    ref<web_box> box;
    std::vector<mouse_event> events;
    std::vector<std::string> links;
    std::map<std::string, std::string> fields;
    std::vector<selection> selections;
};

TEST_F(page_mouse, LinkTargetsOfElementsAndTheirChildren) {
    web_page& h = show_page(fixture_page("links.html"));
    const std::string folder = "file://" + test_paths::source_dir() + pages;
    struct row {
        const char* id;
        std::optional<std::string> href;
    };
    for (const row& r : {row{"inside", folder + "chapter2.html"}, // text inside a link
                         row{"area", folder + "part3.html"},
                         row{"PUI_href_434738655", std::string("#event?act_=goto&id_=7")},
                         row{"plain", std::nullopt}}) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(web_page::link_href(h.browser->get_element_by_id(r.id)), r.href);
    }
}

TEST_F(page_mouse, AClickOnALinkCallsNavigateWithTheMouseFields) {
    web_page& h = show_page(fixture_page("links.html"));
    const w::point marker = centre_of(h, "PUI_href_434738655");
    press(marker);
    release(marker);
    ASSERT_EQ(links, std::vector<std::string>{"#event?act_=goto&id_=7"});
    ASSERT_FALSE(events.empty());
    const mouse_event& up = events.back();
    EXPECT_EQ(up.action, 4);
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"mouse.screen_pos.x", std::to_string(marker.x)},
                          {"mouse.screen_pos.y", std::to_string(marker.y)},
                          {"mouse.rel_pos_.x", float_text(up.local_x)},
                          {"mouse.rel_pos_.y", float_text(up.local_y)},
                      }));

    // Text inside a link: the anchor's target.
    const w::point inside = centre_of(h, "inside");
    press(inside);
    release(inside);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1], "file://" + test_paths::source_dir() + pages + "chapter2.html");

    // Plain text is no link; without a navigate callback a click on a link
    // is taken and goes nowhere.
    press(centre_of(h, "plain"));
    release(centre_of(h, "plain"));
    std::get<navigate_slot>(box->attributes.callbacks) = nullptr;
    press(marker);
    release(marker);
    EXPECT_EQ(links.size(), 2u);
}

TEST_F(page_mouse, TheHandOverLinksTheArrowElsewhere) {
    web_page& h = show_page(fixture_page("links.html"));
    move(centre_of(h, "inside"));
    EXPECT_EQ(cursor(), w::idc_hand);
    move(centre_of(h, "plain"));
    EXPECT_EQ(cursor(), w::idc_arrow);
    move(centre_of(h, "PUI_href_434738655"));
    EXPECT_EQ(cursor(), w::idc_hand);
}

TEST_F(page_mouse, MouseMode4HandlesNothingButTheMouseCallback) {
    web_page& h = show_page(fixture_page("links.html"));
    box->mouse_mode = 4;
    layout->update_all();
    ASSERT_EQ(h.mouse_mode, 4);
    const w::point link = centre_of(h, "inside");
    move(link);
    EXPECT_NE(cursor(), w::idc_hand);
    press(link);
    move(centre_of(h, "plain"));
    release(centre_of(h, "plain"));
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(h.selecting, 0);
    EXPECT_EQ(h.browser->selection_type(), "None");
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(page_mouse, ADoubleClickFollowsALinkOrSelectsAWord) {
    // The layout drops double clicks; the page's mouse operation is called.
    web_page& h = show_page(fixture_page("links.html"));
    const auto double_click = [&](w::point p) {
        mouse_event e;
        e.id = "page";
        e.action = 2;
        e.inside = true;
        e.x = p.x;
        e.y = p.y;
        return h.mouse(h.primitive, e);
    };
    EXPECT_TRUE(double_click(centre_of(h, "PUI_href_434738655")));
    EXPECT_EQ(links, std::vector<std::string>{"#event?act_=goto&id_=7"});
    EXPECT_EQ(h.browser->selection_type(), "None");
    EXPECT_TRUE(selections.empty());

    EXPECT_TRUE(double_click(point_of(h, "plain", "text")));
    EXPECT_EQ(links.size(), 1u);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].text, "text ");
}

TEST_F(page_mouse, ADragReportsTheTextWithTagPositionsAndOffsets) {
    // selection.html: "Loomings" before p#one (tag position 8), then
    // "Call me Ishmael." (16 bytes) before p#two (24), then 36 bytes before
    // p#three (60).
    web_page& h = show_page(fixture_page("selection.html"));
    struct row {
        const char* start_id;
        const char* start_word;
        const char* end_id;
        const char* end_word;
        const char* text;
        int start_tag_pos, start_offset, end_tag_pos, end_offset;
    };
    const row rows[] = {
        {"one", "me", "two", "years", "me Ishmael.\r\nSome ", 8, 5, 24, 5},
        // Right after the link marker span: anchored at p#three, before it.
        {"three", "ends", "three", "text", "ends and ", 60, 14, 60, 23},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        selections.clear();
        const w::point to = point_of(h, r.end_id, r.end_word);
        drag(point_of(h, r.start_id, r.start_word), to);
        ASSERT_EQ(selections.size(), 1u);
        const selection& s = selections[0];
        EXPECT_EQ(s.id, "page");
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(s.text, r.text);
        EXPECT_NE(s.html.find(r.start_word), std::string::npos) << s.html;
        EXPECT_EQ(s.screen_pos.x, to.x);
        EXPECT_EQ(s.screen_pos.y, to.y);
        EXPECT_EQ(s.start_tag_pos, r.start_tag_pos);
        EXPECT_EQ(s.start_offset, r.start_offset);
        EXPECT_EQ(s.end_tag_pos, r.end_tag_pos);
        EXPECT_EQ(s.end_offset, r.end_offset);
        EXPECT_EQ(h.selecting, 0);
        EXPECT_EQ(h.browser->selection().text(), r.text); // highlighted
    }
}

// A click without a drag selects nothing: it is reported as an empty
// selection (which closes a selection menu), with no anchors to look for
// and nothing logged as an error.
// A page of text, and a page without any (a book's picture page).
TEST_F(page_mouse, APlainClickReportsAnEmptySelectionWithoutErrors) {
    const web_box::content pages[] = {
        fixture_page("selection.html"),
        html_page("<div id=\"picture\" style=\"height: 300px; background: #888\"></div>"),
    };
    for (const web_box::content& page : pages) {
        SCOPED_TRACE(page.source);
        web_page& h = show_page(page);
        const w::point at = h.browser->get_element_by_id("one") ? point_of(h, "one", "me")
                                                                : centre_of(h, "picture");
        selections.clear();
        press(at);
        release(at);
        ASSERT_EQ(selections.size(), 1u);
        EXPECT_EQ(selections[0].text, "");
        EXPECT_EQ(selections[0].start_tag_pos, 0);
        EXPECT_EQ(selections[0].end_tag_pos, 0);
        EXPECT_EQ(h.selecting, 0);
        const std::string text = log();
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    }
}

TEST_F(page_mouse, ADragOutOfTheBoxKeepsTheLastSelection) {
    web_page& h = show_page(fixture_page("selection.html"));
    const w::point years = point_of(h, "two", "years");
    press(point_of(h, "one", "me"));
    move(years);
    move(w::point{years.x, 20}); // up and out of the box
    move(w::point{years.x + 200, 20});
    release(w::point{years.x + 200, 20});
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].text, "me Ishmael.\r\nSome ");
}

TEST_F(page_mouse, AnchorsWithoutMarkersOrOutOfReach) {
    // Text straight in the body, which the page text never opened: no
    // position marker, so 0.
    web_page& h = show_page(html_page("Loose text here<p id=\"p\">para</p>"));
    const w::point loose = point_of(h, "p", "para");
    drag(w::point{50 + 2, loose.y - 25}, loose);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].start_tag_pos, 0);

    // More than 500 steps of tags to the nearest element start: the element
    // that holds the text is the anchor, and the walk's failure is logged.
    std::string markers;
    for (int i = 0; i < 300; ++i)
        markers += "<span id=\"PUI_href_434738655\"></span>";
    selections.clear();
    box->page = html_page("<html><body><h1>Title</h1><p id=\"long\">start" + markers +
                          " words and more words</p></body></html>");
    layout->update_all();
    pump();
    drag(point_of(h, "long", "words"), point_of(h, "long", "more"));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].start_tag_pos, 5);
    EXPECT_EQ(selections[0].start_offset, 6); // "start "
    EXPECT_EQ(selections[0].end_offset, 16);  // "start words and "
    const std::string text = log();
    EXPECT_NE(text.find("PUI:pui::web_primitive::notify_selection\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PUI:pui::web_primitive::notify_selection: end failed"), std::string::npos);
}

} // namespace

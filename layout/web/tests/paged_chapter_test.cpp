// End to end: the largest chapter of Moby-Dick (with the book's own style
// sheet and fonts) in a 600 x 800 web box inside a group of the base layer,
// paged forward and back, a selection dragged with the mouse, and a link
// clicked on its way to the owner's queue.
#include "layout/tests/expect_screen.h"
#include "layout/tests/skin_fixture.h"
#include "layout/web/page_cache.h"
#include "layout/web/tests/web_page_fixture.h"

#include "core/tasks/aqueue.h"
#include "windowing/uiproxy/uiproxy.h"

#include "tests/fixtures/test_paths.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace web_test;

constexpr int view_width = 600;
constexpr int view_height = 800;

class paged_chapter : public cached_page_stage {
protected:
    void SetUp() override {
        cached_page_stage::SetUp();
        w::headless::activate({700, 900, desktop});
        clock.install();
        // The chapter beside the book's own, with one link of the system's
        // own protocol in its second paragraph.
        const fs::path book = unpacked_book("moby-dick.epub") / "OPS";
        chapter = book / "chapter_054_linked.xhtml";
        std::string text = test_fixtures::read_file(book / "chapter_054.xhtml");
        const std::string name = "Moby Dick";
        const auto at = text.find(name);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, name.size(),
                     "<a id=\"link\" href=\"#event?act_=goto&amp;id_=7\">" + name + "</a>");
        std::ofstream(chapter, std::ios::binary) << text;
    }

    web_page& show_chapter() {
        box = page_box(url_page("file://" + chapter.string()), view_width, view_height);
        std::get<pagination_slot>(box->attributes.callbacks) = [this](const pagination_count& c) {
            counts.push_back(c);
        };
        std::get<selection_slot>(box->attributes.callbacks) = [this](const selection& s) {
            selections.push_back(s);
        };
        request_page(0);
        web_page& h = show(box, view_width, view_height, true);
        pump();
        return h;
    }
    void request_page(int page) {
        auto request = std::make_shared<pagination_info::pagination>();
        request->page = page;
        box->pagination = request;
        if (!box_empty(layout->root))
            layout->update_all();
    }

    // The screen point at the start of `word` in the first line of the
    // element that holds the text at viewport point (x, y).
    static w::point point_of(web_page& h, int x0, int y, const std::string& word) {
        for (int x = x0; x < view_width; ++x) {
            platform::html::text_range t = h.browser->range_from_point(x, y);
            t.expand_to_word();
            if (t.text().rfind(word, 0) == 0)
                return w::point{50 + x, 40 + y};
        }
        ADD_FAILURE() << word;
        return w::point{0, 0};
    }

    fs::path chapter;
    ref<web_box> box;
    std::vector<pagination_count> counts;
    std::vector<selection> selections;
};

// What one page looked like: its list entry, its picture's checksum, and
// whether the page's last row is blank (the page's white and nothing
// else).
struct shown_page {
    int top = 0;
    int height = 0;
    std::uint64_t sum = 0;
    bool ends_blank = false;
    bool operator==(const shown_page& o) const {
        return top == o.top && height == o.height && sum == o.sum && ends_blank == o.ends_blank;
    }
};

shown_page shown(const web_page& h, int index) {
    shown_page s;
    const auto& page = h.page_list.list.at(static_cast<std::size_t>(index));
    s.top = page.top;
    s.height = page.height;
    const platform::gdi::bitmap& b = *h.primitive.composed->bitmap;
    // The picture fills the box; the page ends at its cut.
    EXPECT_EQ(b.height, std::max(view_height, page.height));
    for (std::uint8_t v : b.pixels)
        s.sum = s.sum * 31 + v;
    s.ends_blank = true;
    const std::uint8_t* last = b.row(page.height - 1);
    for (int i = 0; i < b.width * 4; ++i)
        s.ends_blank = s.ends_blank && last[i] == 255;
    return s;
}

TEST_F(paged_chapter, PagesForwardAndBackWithoutCuttingALine) {
    web_page& h = show_chapter();
    std::vector<shown_page> forward;
    for (int page = 0;; ++page) {
        SCOPED_TRACE(page);
        request_page(page);
        ASSERT_TRUE(h.primitive.composed);
        ASSERT_LT(page, static_cast<int>(h.page_list.list.size()));
        forward.push_back(shown(h, page));
        // Every page but the last ends on a blank row or has the view's
        // full height; the next one starts on that row.
        if (h.paginated && page + 1 == static_cast<int>(h.page_list.list.size()))
            break;
        EXPECT_TRUE(forward.back().ends_blank || forward.back().height == view_height);
        if (page > 0) {
            EXPECT_EQ(forward[page].top, forward[page - 1].top + forward[page - 1].height - 1);
        }
    }
    ASSERT_GT(forward.size(), 5u);
    EXPECT_EQ(counts.back().pages, static_cast<int>(forward.size()));
    EXPECT_EQ(counts.back().width, h.browser->body_scroll_width());

    // Back to the first page: each shows as it did.
    for (int page = static_cast<int>(forward.size()) - 1; page >= 0; --page) {
        SCOPED_TRACE(page);
        request_page(page);
        EXPECT_EQ(shown(h, page), forward[static_cast<std::size_t>(page)]);
    }
}

TEST_F(paged_chapter, ADraggedSelectionIsHighlighted) {
    web_page& h = show_chapter();
    // From "wildly" in the second paragraph to "inverted", a line on.
    const platform::html::rect link = h.browser->get_element_by_id("link").bounding_client_rect();
    const int line = link.top + 8;
    const w::point from = point_of(h, 0, line + 21, "wildly");
    const w::point to = point_of(h, 0, line + 42, "inverted");
    press(from);
    move(to);
    release(to);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].text.rfind("wildly heightened", 0), 0u) << selections[0].text;
    screen_test::expect_screen(w::headless::screen(),
                               fs::path(test_paths::source_dir()) / "layout/web/tests/fixtures",
                               "paged_selection.png");
}

TEST_F(paged_chapter, AClickedLinkReachesTheOwnersQueue) {
    tb::aqueue owner("reader");
    std::vector<std::string> seen;
    std::map<std::string, std::string> fields;
    web_page& h = show_chapter();
    std::get<navigate_slot>(box->attributes.callbacks) = bat::uiproxy::relay_navigate(
        owner.get_reference(),
        [&](const std::string& url, const std::map<std::string, std::string>& f) {
            seen.push_back(url);
            fields = f;
        });
    layout->update_all();
    const platform::html::rect r = h.browser->get_element_by_id("link").bounding_client_rect();
    const w::point at{50 + (r.left + r.right) / 2, 40 + (r.top + r.bottom) / 2};
    move(at);
    EXPECT_EQ(w::cursor_id(w::get_cursor()), w::idc_hand);
    press(at);
    release(at);
    EXPECT_TRUE(seen.empty()); // on the owner's turn, not in the click
    owner.process(nullptr);
    // An a's target as the browser gives it: resolved against the page's
    // base, its folder.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "file://" + chapter.parent_path().string() + "/#event?act_=goto&id_=7");
    EXPECT_EQ(fields.at("mouse.screen_pos.x"), std::to_string(at.x));
    EXPECT_EQ(fields.at("mouse.screen_pos.y"), std::to_string(at.y));
    EXPECT_EQ(fields.size(), 4u);
}

} // namespace

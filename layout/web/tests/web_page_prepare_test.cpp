// Preparing pages: what makes a new picture, page cuts, the part shown, the
// extent, zoom conversions and the selection flag.
#include "layout/web/tests/web_page_fixture.h"

#include <vector>

namespace {

using namespace web_test;

// A page as wide as its view and 700 pixels high, without margins, with a
// marked element 400 pixels down.
const std::string tall_page = "<html><body style=\"margin:0\">"
                              "<div style=\"height:400px\">top</div>"
                              "<div id=\"lower\" style=\"height:300px\">lower</div>"
                              "</body></html>";

using prepare_stage = page_stage;

TEST_F(prepare_stage, ATinyZoomChangeDrawsNothingNewABigOneDoes) {
    auto box = page_box(html_page(tall_page));
    web_page& h = show(box);
    const auto first = h.primitive.composed;
    ASSERT_TRUE(first);

    box->zoom = 1.0000001f;
    layout->update_all();
    EXPECT_EQ(h.primitive.composed, first);
    EXPECT_EQ(h.zoom, 1.0f);

    box->zoom = 1.5f;
    layout->update_all();
    EXPECT_NE(h.primitive.composed, first);
    EXPECT_EQ(h.zoom, 1.5f);
    EXPECT_EQ(h.zoom_percent(), 150);
}

TEST_F(prepare_stage, APageCutNarrowsThePicture) {
    auto box = page_box(html_page(tall_page));
    web_page& h = show(box);
    box->page_cut =
        std::make_shared<page_cut_info::page_cut>(page_cut_info::page_cut{0, 50, 100, 500});
    layout->update_all();
    ASSERT_TRUE(h.primitive.composed);
    EXPECT_EQ(h.primitive.composed->width, 100);
    EXPECT_EQ(h.primitive.composed->height, 200);
    EXPECT_EQ(h.browser->scroll_top(), 50);
}

TEST_F(prepare_stage, ThePartShownStartsAtItsElement) {
    auto box = page_box(html_page(tall_page));
    web_page& h = show(box);
    box->page.from_id = "nowhere";
    layout->update_all();
    EXPECT_EQ(h.content.from_id, "nowhere");
    EXPECT_EQ(h.browser->scroll_top(), 0);

    box->page.from_id = "lower";
    layout->update_all();
    EXPECT_EQ(h.browser->scroll_top(), 400);
}

TEST_F(prepare_stage, TheExtentOfAKnownPage) {
    auto box = page_box(html_page(tall_page));
    std::vector<extent_info> reports;
    std::get<extent_slot>(box->attributes.callbacks) = [&](const extent_info& e) {
        reports.push_back(e);
    };
    show(box);
    ASSERT_FALSE(reports.empty());
    const extent_info e = reports.back();
    EXPECT_EQ(e.content_width, 300);
    EXPECT_EQ(e.content_height, 700);
    EXPECT_EQ(e.scroll_top, 0);
    EXPECT_EQ(e.view_width, 300);
    EXPECT_EQ(e.view_height, 200);

    box->zoom = 1.5f;
    box->page.from_id = "lower";
    layout->update_all();
    EXPECT_EQ(reports.back().content_width, 300); // 200 document pixels
    EXPECT_EQ(reports.back().content_height, 1050);
    EXPECT_EQ(reports.back().scroll_top, 600);
}

TEST_F(prepare_stage, ZoomConversions) {
    auto box = page_box(html_page(tall_page));
    box->zoom = 1.5f;
    web_page& h = show(box);
    EXPECT_EQ(h.to_screen(10), 15);
    EXPECT_TRUE(h.scroll_document(0, 15, false));
    EXPECT_EQ(h.browser->scroll_top(), 10);
    EXPECT_TRUE(h.scroll_document(0, 15, true));
    EXPECT_EQ(h.browser->scroll_top(), 20);

    box->zoom = 1.0f;
    layout->update_all();
    EXPECT_EQ(h.to_screen(10), 10);
}

TEST_F(prepare_stage, TheSelectionFlagClearsTheSelection) {
    auto box = page_box(html_page(tall_page));
    int loaded = 0;
    std::get<loaded_slot>(box->attributes.callbacks) = [&] { ++loaded; };
    web_page& h = show(box);
    ASSERT_TRUE(h.browser->body_range().select());
    ASSERT_EQ(h.browser->selection_type(), "Text");
    const auto before = h.primitive.composed;

    box->selection_flag = true;
    layout->update_all();
    EXPECT_EQ(h.browser->selection_type(), "None");
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(box->selection_flag);
    EXPECT_NE(h.primitive.composed, before); // drawn again without the selection

    layout->update_all();
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(h.clear_selection()); // nothing left to clear
}

TEST_F(prepare_stage, NewContentIsLoadedAndDrawnOnTheNextPass) {
    auto box = page_box(html_page(tall_page));
    web_page& h = show(box);
    pump();
    const auto before = h.primitive.composed;
    box->page = html_page("<p id=\"next\">next</p>");
    layout->update_all();
    EXPECT_TRUE(h.browser->get_element_by_id("next"));
    EXPECT_TRUE(h.needs_redraw); // complete: drawn when its repaint request arrives
    EXPECT_EQ(h.primitive.composed, before);
    pump();
    EXPECT_FALSE(h.needs_redraw);
    EXPECT_NE(h.primitive.composed, before);
}

// A frame made again around the same page gives a box with the old one's
// id, page and size but the callbacks of a new control: the view, its
// document and its picture stay, and the new callbacks get the extent and
// the count the old ones got (the reading frame's pages waited for them for
// ever when a window resized in quick steps made the frame again at a size
// it had just had). A box made again for the same callbacks, as every
// composition makes it, hears nothing more.
TEST_F(prepare_stage, NewCallbacksForTheSamePageGetItsExtentAndCount) {
    struct heard {
        std::vector<extent_info> extents;
        std::vector<pagination_count> counts;
    };
    const auto paged_box = [&](heard& to, std::uint64_t listener) {
        auto box = page_box(html_page(tall_page));
        box->pagination = std::make_shared<pagination_info::pagination>();
        box->listener = listener;
        std::get<extent_slot>(box->attributes.callbacks) = [&to](const extent_info& e) {
            to.extents.push_back(e);
        };
        std::get<pagination_slot>(box->attributes.callbacks) = [&to](const pagination_count& c) {
            to.counts.push_back(c);
        };
        return box;
    };
    heard first;
    web_page& h = show(paged_box(first, 1));
    ASSERT_FALSE(first.extents.empty());
    ASSERT_FALSE(first.counts.empty());
    const auto picture = h.primitive.composed;

    heard second;
    install(screen_with(paged_box(second, 2)));
    EXPECT_EQ(&host(), &h); // the same view and document
    ASSERT_FALSE(second.extents.empty());
    EXPECT_EQ(second.extents.back().content_height, first.extents.back().content_height);
    EXPECT_EQ(second.extents.back().scroll_top, 0);
    // The pages cut so far, which a count kept for the page takes as
    // at least as many as it knows.
    ASSERT_FALSE(second.counts.empty());
    EXPECT_GE(second.counts.back().pages, 1);
    EXPECT_EQ(h.primitive.composed, picture); // not drawn again

    heard third;
    install(screen_with(paged_box(third, 2)));
    layout->update_all();
    EXPECT_TRUE(third.extents.empty());
    EXPECT_TRUE(third.counts.empty());
}

} // namespace

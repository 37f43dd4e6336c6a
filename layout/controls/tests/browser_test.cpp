// The browser pane on its fixture layout: scroll bars laid out from the
// page's extent, scrolling by bar, wheel and scroll_to, the zoom control,
// the status, and panes whose layouts lack boxes.
#include "layout/controls/browser.h"
#include "layout/controls/tests/controls_fixture.h"

#include "core/text/string_table.h"

namespace {

using namespace controls_test;
using bat::bc::browser;

// A wheel step reaches the pane as two actions, 5 and then 6. The pane scrolls on the second one,
// so a test that sent just wheel_first would see no movement.
constexpr int wheel_first = 5;
constexpr int wheel_second = 6;

// Tests drive the pane by hand: make() builds it on the loaded document, report() stands in for
// the page telling its size, and the results are read back from the layout boxes. A test that
// needs another layout loads it before make(), because the pane looks up its boxes in the document
// current at that moment.
class browser_pane : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        load("pane.bcf");
    }
    std::unique_ptr<browser> make(bool zoomable = true) {
        return std::make_unique<browser>(*owner, updater(), nullptr, nullptr, zoomable,
                                         box("browser"), nullptr);
    }
    layout_pointer page() { return box(box("browser"), "html"); }
    // Null while the page box holds no page cut, so BarsFollowTheExtent asserts it once before
    // reading its fields.
    const pui::page_cut_info::page_cut* cut() {
        return page()->tag.page_cut.get<pui::page_cut_info::page_cut>();
    }
    // The page's size is given against a fixed view of 800 by 600, from which the expected ranges
    // below follow.
    void report(browser& b, int width, int height) {
        fire_extent(b.page->node, pui::extent_info{width, height, 0, 800, 600});
    }
    // A negative count moves towards the top of the page here, as the expected positions show.
    void wheel(browser& b, int action, int steps) {
        pui::mouse_event e = mouse(action, 3);
        e.wheel = steps;
        fire(b.node, e);
    }
    void click(const layout_pointer& button_box) {
        fire(button_box, mouse(press));
        fire(button_box, mouse(release));
    }
};

TEST_F(browser_pane, BarsFollowTheExtent) {
    auto b = make();
    // Until a bar is needed the vertical bar has no width and reaches down.
    EXPECT_EQ(corner(box("vscroll_bar"), "x", "bottom-left"), "0");
    EXPECT_EQ(corner(box("vscroll_bar"), "y", "bottom-left"), "0");

    // The page exceeds the view both ways. The free range is the hidden part of the content: (1000
    // - 800) / 1000 = 0.2 across and (3000 - 600) / 3000 = 0.8 down.
    report(*b, 1000, 3000);
    ASSERT_TRUE(b->hbar && b->vbar);
    EXPECT_FLOAT_EQ(b->hbar->free_range, 0.2f);
    EXPECT_FLOAT_EQ(b->vbar->free_range, 0.8f);
    EXPECT_EQ(visible(box("hscroll_bar")), "yes");
    EXPECT_EQ(visible(box("vscroll_bar")), "yes");
    // The vertical bar gets its width by moving this corner 14 to the left, and it ends 14 higher
    // to leave the corner to the horizontal bar.
    EXPECT_EQ(corner(box("vscroll_bar"), "x", "bottom-left"), "-14");
    EXPECT_EQ(corner(box("vscroll_bar"), "y", "bottom-left"), "14");

    b->scroll_to(0.5f);
    ASSERT_TRUE(cut());
    // Half of the 3000 - 600 = 2400 pixels that can be scrolled.
    EXPECT_EQ(cut()->y, 1200);
    EXPECT_EQ(cut()->height, 600);
    EXPECT_FLOAT_EQ(b->vbar->position, 0.5f);

    // Content exactly as wide as the view fits: the horizontal bar goes.
    report(*b, 800, 3000);
    EXPECT_FALSE(b->hbar);
    EXPECT_EQ(visible(box("hscroll_bar")), "no");
    // With the horizontal bar gone the vertical one reaches down to the edge again.
    EXPECT_EQ(corner(box("vscroll_bar"), "y", "bottom-left"), "0");
    // Page offsets are kept when the extent comes again.
    EXPECT_EQ(cut()->y, 1200);

    // Now the page fits both ways: the second bar goes too, and the offset of 1200 kept so far
    // falls back to 0, since nothing is left to scroll.
    report(*b, 800, 600);
    EXPECT_FALSE(b->vbar);
    EXPECT_EQ(visible(box("vscroll_bar")), "no");
    EXPECT_EQ(corner(box("vscroll_bar"), "x", "bottom-left"), "0");
    EXPECT_EQ(cut()->y, 0);
    // Without a vertical bar a scroll request leaves the page where it is.
    b->scroll_to(0.7f);
    EXPECT_EQ(cut()->y, 0);
}

TEST_F(browser_pane, WheelStepsScrollATenthOfTheView) {
    auto b = make();
    // 1600 - 600 = 1000 pixels can be scrolled, so a position times 1000 is the page offset. A
    // tenth of the view is 60 pixels, or 0.06 of the range.
    report(*b, 800, 1600);
    b->scroll_to(0.5f);
    wheel(*b, wheel_first, -1);
    EXPECT_EQ(cut()->y, 500); // the first delivery is ignored
    wheel(*b, wheel_second, -1);
    // One step up from the middle: 0.5 - 0.06 = 0.44, which puts the page at 440.
    EXPECT_FLOAT_EQ(b->vbar->position, 0.44f);
    EXPECT_EQ(cut()->y, 440);

    // At the top the bar stays at 0 while the page gets the offset computed.
    b->scroll_to(0.f);
    wheel(*b, wheel_second, -1);
    EXPECT_EQ(b->vbar->position, 0.f);
    // The unclamped position is -0.06, an offset of -60. Adding 0.5 for rounding gives -59.5, and
    // the conversion to int cuts towards zero, hence -59 and not -60.
    EXPECT_EQ(cut()->y, -59);
}

TEST_F(browser_pane, ZoomFollowsTheSlider) {
    auto b = make();
    // The scale has two straight parts that meet at the middle, where the zoom is 1. Below it the
    // zoom is 0.75 + value / 2, so 0.25 gives 0.875; above it, 1 + 4 * (value - 0.5), so 0.75
    // gives 2.
    const std::pair<float, float> rows[] = {
        {0.f, 0.75f}, {0.25f, 0.875f}, {0.5f, 1.f}, {0.75f, 2.f}, {1.f, 3.f}};
    // One pane takes the values in turn, so the zoom has to come from the value alone and not from
    // the zoom before it.
    for (const auto& [value, zoom] : rows) {
        SCOPED_TRACE(value);
        b->set_zoom(value);
        EXPECT_FLOAT_EQ(b->zoom, zoom);
        EXPECT_FLOAT_EQ(page()->tag.zoom, zoom);
    }
}

TEST_F(browser_pane, ZoomButtonOpensAndClosesTheZoomControl) {
    auto b = make();
    EXPECT_EQ(visible(box("zoom_control")), "no");
    // The same button toggles: this click creates the slider control, and the click after the zoom
    // is changed destroys it.
    click(box("zoom_button"));
    ASSERT_TRUE(b->zoom_slider);
    EXPECT_EQ(visible(box("zoom_control")), "yes");
    auto range = box(box("slider"), "range");
    auto marker = box(range, "reset_marker");
    ASSERT_TRUE(marker);
    // The marker sits just left of the middle of the range, the place where the zoom is 1.
    EXPECT_EQ(corner(marker, "x", "bottom-left"), "0.49");
    EXPECT_EQ(visible(marker), "yes");

    // The numbers fit a track of 200 that starts 10 inside the 220 wide slider: (160 - 10) / 200 =
    // 0.75, which is zoom 2. The press at 10 further down is the start of the track, zoom 0.75.
    fire(box("slider"), mouse(press, 0, true, 160, 5, 220, 20)); // 0.75 of the track
    EXPECT_FLOAT_EQ(page()->tag.zoom, 2.f);

    click(box("zoom_button"));
    EXPECT_FALSE(b->zoom_slider);
    // Closing the control does more than hide it: the zoom returns to 1 and the marker leaves the
    // layout.
    EXPECT_FLOAT_EQ(page()->tag.zoom, 1.f);
    EXPECT_EQ(visible(box("zoom_control")), "no");
    EXPECT_FALSE(box(range, "reset_marker"));

    // The reset marker returns the zoom to 1 and closes the control too.
    click(box("zoom_button"));
    fire(box("slider"), mouse(press, 0, true, 10, 5, 220, 20));
    EXPECT_FLOAT_EQ(page()->tag.zoom, 0.75f);
    click(box(range, "reset_marker"));
    EXPECT_FALSE(b->zoom_slider);
    EXPECT_FLOAT_EQ(page()->tag.zoom, 1.f);
    EXPECT_FALSE(box(range, "reset_marker"));
}

TEST_F(browser_pane, PaneWithoutZoomHidesButtonAndFooter) {
    // Both boxes exist in the fixture, so the pane itself has to hide them, and it writes the
    // footer's coordinate as well as its visibility.
    auto b = make(false);
    EXPECT_FALSE(b->zoom_button);
    EXPECT_EQ(visible(box("zoom_button")), "no");
    EXPECT_EQ(visible(box("footer")), "no");
    EXPECT_EQ(corner(box("footer"), "y"), "0");
}

TEST_F(browser_pane, StatusShowsUntilThePageIsSet) {
    auto b = make();
    // This is the layout's box, not the control's, so it can still be read after set_html has
    // destroyed the status control and show_status has filled the box again.
    auto status_page = box(box("status"), "html");
    EXPECT_EQ(status_page->find_child(bat::bc::bcf_name("source"))->text(),
              "<p style=\"margin:4px 8px;font:14px 'DejaVu Sans'\">Working...</p>");
    EXPECT_EQ(visible(box("status")), "yes");

    // The value put in place of [bc:greeting] is escaped, so its "&" arrives as "&amp;" while the
    // page's own markup stays markup. Setting the page also ends the status.
    b->set_html("<p>[bc:greeting]</p>", "", {{"greeting", "Hello & welcome"}});
    EXPECT_FALSE(b->status_control);
    EXPECT_EQ(visible(box("status")), "no");
    EXPECT_EQ(*page()->tag.html, "<p>Hello &amp; welcome</p>");

    // A text from the string table, when it has the key.
    std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<strings xmlns=\"http://quarlo.example/schema/rsd\">"
                               "<string id=\"status:loading\">Loading</string></strings>");
    ASSERT_TRUE(vqm::string_table::load(strings));
    b->show_status("status:loading");
    // The status text is already written into the box by now. The table is shared by the whole
    // process, so leaving it loaded would change the texts that later tests see.
    vqm::string_table::clear();
    EXPECT_NE(status_page->find_child(bat::bc::bcf_name("source"))->text().find(">Loading<"),
              std::string::npos);
}

TEST_F(browser_pane, PaneWithoutPageBoxStaysInert) {
    // The layout has a zoom button but no "html" box. The zoom_button checked at the end is null
    // all the same, so a pane without its page does not set up the rest of its controls.
    load_text("<base_layer id=\"main\"><content><box id=\"browser\"><content>"
              "<box id=\"zoom_button\"/></content></box></content></base_layer>");
    auto b = make();
    EXPECT_NE(log().find("bat::bc::browser::browser: node not found"), std::string::npos);
    EXPECT_FALSE(b->page);
    // These calls pass if they return: each has to cope with the null page.
    b->set_html("<p>text</p>", "", {});
    b->set_on_selection([](const pui::selection&) {});
    b->scroll_to(0.5f);
    b->on_vscroll(0.5f, true);
    EXPECT_FALSE(b->zoom_button);
}

TEST_F(browser_pane, BarBoxWithoutItsBarIsSkipped) {
    load_text("<base_layer id=\"main\"><content><box id=\"browser\"><content>"
              "<box id=\"hscroll_bar\"/><box id=\"vscroll_bar\"/>"
              "<box id=\"html\" type=\"web\"/></content></box></content></base_layer>");
    auto b = make();
    // This extent needs both bars, as in BarsFollowTheExtent, but the bar boxes hold no "hscroll"
    // or "vscroll" to build them from.
    report(*b, 1000, 3000);
    EXPECT_FALSE(b->hbar);
    EXPECT_FALSE(b->vbar);
}

} // namespace

// Scroll bars: free range and position clamps, track clicks, drags, and the
// thumb's minimum length from its end caps measured in the composed layout.
#include "layout/controls/scroll_bar.h"
#include "layout/controls/tests/controls_fixture.h"

#include "layout/composer/root_layer.h"
#include "layout/walker/layout_walker.h"

#include <utility>

namespace {

using namespace controls_test;
using bat::bc::hscroll;
using bat::bc::vscroll;

// Keeps what the bars post as pairs of position and jump flag, in order, and reads their geometry
// from the corner texts they write into the document.
class bars : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        load();
    }
    void TearDown() override {
        // The accessor is global and holds on to the composed layout, so it must be emptied, or
        // the next test's bars could be measured against this one's.
        vqm::set_root_layer_accessor({});
        stage::TearDown();
    }

    std::unique_ptr<hscroll> horizontal(bool drag = true) {
        return std::make_unique<hscroll>(*owner, updater(), record(), drag, false, box("hscroll"));
    }
    std::unique_ptr<vscroll> vertical() {
        return std::make_unique<vscroll>(*owner, updater(), record(), false, box("vscroll"));
    }
    bat::bc::scroll_bar::position_callback record() {
        return [this](float p, bool jump) { posted.emplace_back(p, jump); };
    }
    std::string pos(const std::string& bar, const std::string& axis) {
        return corner(box(box(bar), "pos"), axis);
    }

    std::vector<std::pair<float, bool>> posted;
};

TEST_F(bars, FreeRangeAndPositionAreClamped) {
    auto bar = horizontal();
    bar->set_free_range(1.4f);
    EXPECT_EQ(bar->free_range, 1.f);
    bar->set_free_range(-0.2f);
    EXPECT_EQ(bar->free_range, 0.f);
    bar->set_free_range(0.8f);
    // The spacer gets the clamped position times the free range, 1 x 0.8 = 0.8, and the thumb
    // takes what is left, 1 - 0.8 = 0.2.
    bar->set_position(1.7f);
    EXPECT_EQ(bar->position, 1.f);
    EXPECT_EQ(pos("hscroll", "x"), "0.8");
    bar->set_position(-1.f);
    EXPECT_EQ(pos("hscroll", "x"), "0");
    EXPECT_EQ(corner(box(box("hscroll"), "thumb_size"), "x"), "0.2");
    // Positions set by the owner are not posted back to it.
    EXPECT_TRUE(posted.empty());

    // The vertical spacer's edge moves down from the top.
    auto up_down = vertical();
    up_down->set_free_range(0.5f);
    up_down->set_position(1.f);
    EXPECT_EQ(pos("vscroll", "y"), "-0.5");
    up_down->set_position(0.f);
    EXPECT_EQ(pos("vscroll", "y"), "0");
}

TEST_F(bars, TrackClickJumps) {
    struct row {
        const char* name;
        bool vertical;
        float free_range;
        float local; // along the bar's axis, the bar being 200 long
        float position;
    };
    // The expected position is the click's share of the track divided by the free range, clamped
    // to 1: 60 / 200 = 0.3 and 0.3 / 0.8 = 0.375, while 180 / 200 = 0.9 gives 1.125 and so 1.
    // Vertical events count from the bottom, so 150 of 200 is 0.25 from the top, and 0.25 / 0.5 =
    // 0.5.
    const row rows[] = {
        {"30 % of a horizontal track", false, 0.8f, 60, 0.375f},
        {"90 % of a horizontal track", false, 0.8f, 180, 1.f},
        {"25 % from the top of a vertical track", true, 0.5f, 150, 0.5f},
        {"the bottom of a vertical track", true, 0.5f, 0, 1.f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        posted.clear();
        std::unique_ptr<bat::bc::scroll_bar> bar;
        if (r.vertical)
            bar = vertical();
        else
            bar = horizontal();
        bar->set_free_range(r.free_range);
        fire(bar->node, r.vertical ? mouse(press, 0, true, 10, r.local, 20, 200)
                                   : mouse(press, 0, true, r.local, 10, 200, 20));
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_FLOAT_EQ(posted[0].first, r.position);
        EXPECT_TRUE(posted[0].second);
    }
}

TEST_F(bars, DragStopsAtTheEndAndKeepsPosting) {
    auto bar = horizontal();
    bar->set_free_range(0.5f);
    auto thumb = box(box("hscroll"), "thumb");
    // The window system hands the press to the thumb, then to the bar below.
    fire(thumb, mouse(press, 0, true, 5, 10, 20, 20));
    fire(bar->node, mouse(press, 0, true, 100, 10, 200, 20));
    EXPECT_TRUE(posted.empty()); // a drag starts, no jump
    // Moves count from the press at 100: 50 of 200 is 0.25 of the track, and 0.25 / 0.5 puts the
    // position at 0.5. The next move, 300 away, would give 3 and is clamped to 1.
    fire(bar->node, mouse(move, 0, true, 150, 10, 200, 20));
    fire(bar->node, mouse(move, 0, false, 400, 10, 200, 20));
    // The thumb is already at the end, yet the move is posted again: equal positions are not
    // filtered out.
    fire(bar->node, mouse(move, 0, false, 500, 10, 200, 20));
    const std::vector<std::pair<float, bool>> expected{{0.5f, false}, {1.f, false}, {1.f, false}};
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(pos("hscroll", "x"), "0.5");

    // The button goes up outside the bar and still ends the drag, so the move after it adds
    // nothing to the three posts.
    fire(bar->node, mouse(release, 0, false, 500, 10, 200, 20));
    fire(bar->node, mouse(move, 0, false, 0, 10, 200, 20));
    EXPECT_EQ(posted.size(), 3u);
}

TEST_F(bars, VerticalDragDownwardsMovesTowardsTheBottom) {
    auto bar = vertical();
    bar->set_free_range(0.5f);
    fire(box(box("vscroll"), "thumb"), mouse(press, 0, true, 10, 5, 20, 20));
    fire(bar->node, mouse(press, 0, true, 10, 190, 20, 200));
    // From 190 to 140 is 50 downwards, since y grows upwards: 50 / 200 / 0.5 = 0.5 of the way,
    // counted from the top.
    fire(bar->node, mouse(move, 0, true, 10, 140, 20, 200));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FLOAT_EQ(posted[0].first, 0.5f);
    EXPECT_FALSE(posted[0].second);
}

TEST_F(bars, WithoutDragTheThumbJumpsButNeverFollows) {
    auto bar = horizontal(false);
    bar->set_free_range(0.5f);
    fire(box(box("hscroll"), "thumb"), mouse(press, 0, true, 5, 10, 20, 20));
    // The thumb has taken this press, so the bar must not treat it as a click on the track, even
    // though dragging is off.
    fire(bar->node, mouse(press, 0, true, 100, 10, 200, 20));
    fire(bar->node, mouse(move, 0, true, 150, 10, 200, 20));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(bar->position, 0.f);
    // The release ends the thumb's hold, so the press at 50 counts as a track click and jumps to
    // 50 / 200 / 0.5 = 0.5.
    fire(bar->node, mouse(release, 0, true, 150, 10, 200, 20));
    fire(bar->node, mouse(press, 0, true, 50, 10, 200, 20));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FLOAT_EQ(posted[0].first, 0.5f);
}

TEST_F(bars, EndCapsSetTheShortestThumb) {
    // Composed, the layout gives the bars their world sizes: 200 long, caps
    // of 20 at either end.
    const auto record =
        vqm::bc::compose_layout(document, fixture("").string(), false, [](float v) { return v; });
    ASSERT_TRUE(record.valid);
    // The bars get at the composed sizes through this accessor. The lambda holds its own copy of
    // the record.
    vqm::set_root_layer_accessor([record] { return record; });

    auto across = horizontal();
    // Until the caps are measured the thumb travels the whole free range.
    EXPECT_EQ(across->effective_free_range, 1.f);
    // A free range of 0.9 would leave a thumb of 0.1 x 200 = 20, but the two caps need 40, so the
    // thumb is held at 40 / 200 = 0.2 and travels only 0.8.
    across->set_free_range(0.9f); // a thumb of 10 %, but caps of 20 %
    EXPECT_EQ(corner(box(box("hscroll"), "thumb_size"), "x"), "0.2");
    across->set_position(1.f);
    EXPECT_EQ(pos("hscroll", "x"), "0.8");

    auto up_down = vertical();
    up_down->set_free_range(0.9f);
    EXPECT_EQ(corner(box(box("vscroll"), "thumb_size"), "y"), "0.2");
    up_down->set_position(1.f);
    EXPECT_EQ(pos("vscroll", "y"), "-0.8");

    // A longer thumb than its caps keeps its own length.
    across->set_free_range(0.5f);
    EXPECT_EQ(corner(box(box("hscroll"), "thumb_size"), "x"), "0.5");
    // The position is still 1 from before, so the new free range alone moves the spacer to 1 x
    // 0.5.
    EXPECT_EQ(pos("hscroll", "x"), "0.5");
}

TEST_F(bars, CollapsedBarGivesNoMeasure) {
    // A bar box of no width whose caps stand out of it: the thumb keeps the
    // length of the free range.
    const char* cap = "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x><y>0</y></point>"
                      "<point name=\"top-right\"><x units=\"abs\">20</x><y>1</y></point></corners>"
                      "<crop>no</crop>";
    // The start and end boxes are 20 wide inside a bar of width 0, so the share the caps take
    // would be 40 / 0. The expected thumb is therefore the plain 1 - 0.7 = 0.3, with no minimum
    // applied.
    load_text(
        std::string(
            "<base_layer id=\"main\"><corners>"
            "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
            "<point name=\"top-right\"><x units=\"abs\">400</x><y units=\"abs\">300</y></point>"
            "</corners><content><box id=\"hscroll\"><corners>"
            "<point name=\"top-right\"><x units=\"abs\">0</x><y>1</y></point></corners><content>"
            "<box id=\"pos\"><corners><point "
            "name=\"top-right\"><x>0</x><y>1</y></point></corners></box>"
            "<box id=\"thumb_size\"><corners><point "
            "name=\"top-right\"><x>0.1</x><y>1</y></point></corners></box>"
            "<box id=\"thumb\"/>"
            "<box id=\"start\" type=\"color\" color=\"#404040\">") +
        cap + "</box><box id=\"end\" type=\"color\" color=\"#404040\">" + cap +
        "</box></content></box></content></base_layer>");
    const auto record =
        vqm::bc::compose_layout(document, fixture("").string(), false, [](float v) { return v; });
    ASSERT_TRUE(record.valid);
    vqm::set_root_layer_accessor([record] { return record; });
    auto bar = horizontal();
    bar->set_free_range(0.7f);
    EXPECT_EQ(corner(box(box("hscroll"), "thumb_size"), "x"), "0.3");
    bar->set_position(1.f);
    EXPECT_EQ(pos("hscroll", "x"), "0.7");
}

} // namespace

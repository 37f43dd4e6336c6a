// The slider: values from presses along the track, the held thumb, the
// position set by the owner, and markers placed beneath the thumb.
#include "layout/controls/slider.h"
#include "layout/controls/tests/controls_fixture.h"

#include <algorithm>

namespace {

using namespace controls_test;
using bat::bc::slider;

class sliders : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        load();
    }
    std::unique_ptr<slider> make(float initial = 0.f) {
        return std::make_unique<slider>(
            *owner, [this](float v) { values.push_back(v); }, updater(), initial, box("slider"));
    }
    std::string pos() { return corner(box(box("slider"), "pos"), "x"); }
    // The ids of the boxes beside the thumb, in order.
    std::vector<std::string> thumb_siblings() {
        std::vector<std::string> ids;
        auto thumb = box(box("slider"), "thumb");
        for (const auto& c : thumb->parent->children)
            if (const auto* id = bat::bc::get_attribute(c.second, "id"))
                ids.push_back(id->value);
        return ids;
    }
    std::vector<float> values;
};

TEST_F(sliders, PressesAlongTheTrack) {
    struct row {
        float local_x;
        float posted;
        const char* pos; // the thumb stays where it was outside the track
    };
    // 220 wide, the track keeping 10 from either edge: 200 long.
    const row rows[] = {
        {110, 0.5f, "0.5"}, {5, 0.f, "0.5"}, {230, 1.f, "0.5"}, {60, 0.25f, "0.25"}};
    auto s = make();
    EXPECT_EQ(s->range_start, 10.f);
    EXPECT_EQ(s->range_end_margin, 10.f);
    for (const row& r : rows) {
        SCOPED_TRACE(r.local_x);
        values.clear();
        fire(s->node, mouse(press, 0, true, r.local_x, 5, 220, 20));
        EXPECT_EQ(values, std::vector<float>{r.posted});
        EXPECT_EQ(pos(), r.pos);
    }

    // A slider no wider than its margins has no track.
    values.clear();
    fire(s->node, mouse(press, 0, true, 10, 5, 20, 20));
    EXPECT_TRUE(values.empty());
}

TEST_F(sliders, HeldThumbFollowsMovesUntilTheRelease) {
    auto s = make(0.5f);
    fire(s->node, mouse(move, 0, true, 60, 5, 220, 20));
    EXPECT_TRUE(values.empty()); // the thumb is up
    fire(s->thumb->node, mouse(press));
    EXPECT_EQ(s->thumb->state, bat::bc::button::down);
    fire(s->node, mouse(move, 2, false, 60, 5, 220, 20)); // any button field
    EXPECT_EQ(values, std::vector<float>{0.25f});
    fire(s->node, mouse(release, 0, false, 60, 5, 220, 20));
    EXPECT_EQ(s->thumb->state, bat::bc::button::up);
    fire(s->node, mouse(move, 0, true, 160, 5, 220, 20));
    EXPECT_EQ(values.size(), 1u);
}

TEST_F(sliders, OwnerSetsThePositionWithoutAValue) {
    auto s = make(1.5f);
    EXPECT_EQ(pos(), "1.5"); // the first position is written as given
    fire(s->thumb->node, mouse(press));
    s->set_position(2.f);
    EXPECT_EQ(pos(), "1");
    EXPECT_EQ(s->thumb->state, bat::bc::button::up);
    s->set_position(-0.5f);
    EXPECT_EQ(pos(), "0");
    serve();
    EXPECT_TRUE(values.empty());
}

TEST_F(sliders, MarkerStandsBeforeTheThumbAtItsValue) {
    auto s = make();
    auto marker =
        std::make_shared<jj::xml::layout_node>(*box("marker")); // detached, as owners use it
    s->add_marker(marker, 0.5f);
    EXPECT_EQ(corner(marker, "x", "bottom-left"), "0.48");
    EXPECT_EQ(corner(marker, "x", "top-right"), "0.52");
    EXPECT_EQ(thumb_siblings(), (std::vector<std::string>{"pos", "marker", "thumb"}));
    EXPECT_EQ(marker->parent, box(box("slider"), "thumb")->parent);

    s->remove_marker(marker);
    EXPECT_EQ(thumb_siblings(), (std::vector<std::string>{"pos", "thumb"}));
    EXPECT_EQ(marker->parent, nullptr);
}

TEST_F(sliders, MarkerCornerThatIsNoNumberCountsAsZero) {
    auto s = make();
    auto marker =
        std::make_shared<jj::xml::layout_node>(*box("marker")); // detached, as owners use it
    bat::bc::find_corner_coord("bottom-left", "x", marker)->children.clear();
    bat::bc::find_corner_coord("bottom-left", "x", marker)->add_text("left");
    s->add_marker(marker, 0.5f);
    EXPECT_EQ(corner(marker, "x", "bottom-left"), "0.5");
    EXPECT_EQ(corner(marker, "x", "top-right"), "0.52");
}

} // namespace

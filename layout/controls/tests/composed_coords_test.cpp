// Coordinates that controls write at run time move their boxes when the
// owner composes the layout again, as a frame does on every update: the
// composer keeps each coordinate's parsed definition in the node, so a
// control that rewrites a coordinate must make it be read afresh.
#include "layout/controls/tests/controls_fixture.h"

#include "layout/composer/root_layer.h"
#include "layout/controls/scroll_bar.h"
#include "layout/controls/slider.h"
#include "layout/controls/status.h"
#include "layout/walker/layout_walker.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/image_proxy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace controls_test;

std::int64_t now_ns = 0;
std::int64_t fake_clock() {
    return now_ns;
}

class composed : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        tb::aqueue::set_clock(&fake_clock);
    }
    void TearDown() override {
        tb::aqueue::set_clock(nullptr);
        stage::TearDown();
    }

    // The whole layout composed again, the definitions of coordinates taken
    // from the node cache wherever it holds them.
    void compose() {
        record = vqm::bc::compose_layout(document, fixture("").string(), false,
                                         [](float v) { return v; });
        ASSERT_TRUE(record.valid);
    }
    // The composed world size of a box along one axis.
    float size(const layout_pointer& b, bool height) {
        const pui::element* e = pui::find_element(pui::element_of(record.root_box), b->tag.id);
        EXPECT_TRUE(e) << b->tag.id;
        if (!e)
            return -1.f;
        const pui::world_params p = pui::get_world_params(record.root_box, e);
        return height ? p.height : p.width;
    }
    void pass(int ms) {
        serve();
        now_ns += std::int64_t(ms) * 1000000;
        serve();
    }

    vqm::bc::root_layer_record record;
};

TEST_F(composed, CoordinatesWrittenByControlsMoveTheirBoxes) {
    struct measure {
        const char* parent; // the control's box
        const char* box;    // below it; empty: the control's box itself
        bool height;        // else the width
        float before, after;
    };
    struct row {
        const char* name;
        // Makes the control and acts on it; the control lives until the end
        // of the row.
        std::function<std::shared_ptr<void>()> act;
        std::vector<measure> sizes;
    };
    auto status_step = [this]() -> std::shared_ptr<void> {
        auto s = std::make_shared<bat::bc::status>(*owner, updater(), true, box("status"));
        // A message page 30 high: the status grows to 34 and the bar starts.
        fire_extent(box(box("status"), "html"), pui::extent_info{100, 30, 0, 100, 20});
        pass(50);
        return s;
    };
    auto bar = [this](bool vertical) {
        return [this, vertical]() -> std::shared_ptr<void> {
            std::shared_ptr<bat::bc::scroll_bar> b;
            if (vertical)
                b = std::make_shared<bat::bc::vscroll>(*owner, updater(), nullptr, false,
                                                       box("vscroll"));
            else
                b = std::make_shared<bat::bc::hscroll>(*owner, updater(), nullptr, true, false,
                                                       box("hscroll"));
            b->set_free_range(0.5f);
            b->set_position(1.f);
            serve();
            return b;
        };
    };
    auto slider_at = [this](float initial, float later) {
        return [this, initial, later]() -> std::shared_ptr<void> {
            auto s = std::make_shared<bat::bc::slider>(*owner, nullptr, updater(), initial,
                                                       box("slider"));
            if (later >= 0.f)
                s->set_position(later);
            serve();
            return s;
        };
    };
    // 400 × 300 base layer; the bars are 200 long, the slider's track 380.
    const row rows[] = {
        {"status: its height and a step of its bar",
         status_step,
         {{"status", "", true, 20.f, 34.f}, {"status", "progress", false, 0.f, 2.f}}},
        {"horizontal bar: thumb length and position",
         bar(false),
         {{"hscroll", "thumb_size", false, 20.f, 100.f}, {"hscroll", "pos", false, 0.f, 100.f}}},
        {"vertical bar: thumb length and position",
         bar(true),
         {{"vscroll", "thumb_size", true, 20.f, 100.f}, {"vscroll", "pos", true, 200.f, 100.f}}},
        {"slider: its initial value",
         slider_at(0.5f, -1.f),
         {{"slider", "pos", false, 0.f, 190.f}}},
        {"slider: a position set", slider_at(0.f, 0.25f), {{"slider", "pos", false, 0.f, 95.f}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        load();
        // The bar's picture is loaded: the bar is composed, and it steps.
        auto picture = box(box("status"), "progress")->find_child(bat::bc::bcf_name("image"));
        picture->tag.image = std::make_shared<bat::image_proxy>();
        picture->tag.state = bat::node_state::ready;
        auto of = [&](const measure& m) {
            return *m.box ? box(box(m.parent), m.box) : box(m.parent);
        };
        compose();
        for (const measure& m : r.sizes)
            EXPECT_FLOAT_EQ(size(of(m), m.height), m.before) << m.parent << "/" << m.box;
        const auto control = r.act();
        compose();
        for (const measure& m : r.sizes)
            EXPECT_FLOAT_EQ(size(of(m), m.height), m.after) << m.parent << "/" << m.box;
    }
}

} // namespace

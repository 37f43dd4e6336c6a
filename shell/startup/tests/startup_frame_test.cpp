// The start-up screen's frame: its queues, and what it hands the UI proxy.
#include "shell/startup/startup_frame.h"

#include "shell/frames/tests/frames_fixture.h"
#include "shell/startup/startup_screen.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A layout controller whose record the test sets.
struct record_fragment : vqm::bc::fragment {
    explicit record_fragment(tb::aqueue& parent) : fragment(parent, nullptr, "") {}
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return record; }
    vqm::bc::root_layer_record record;
};

using startup_frame = frames_test::stage;

// The frame gets a proxy of its own, so the test can read what is pending there. The first
// on_updated finds the default record, which is not valid, and must post nothing.
TEST_F(startup_frame, OnlyAComposedRootGoesToTheUiProxy) {
    bat::uiproxy proxy;
    vqm::frame::startup frame("startup_screen", central, nullptr, proxy);
    auto screen = std::make_shared<record_fragment>(frame.queue);
    frame.controller = screen;
    frame.on_updated();
    EXPECT_TRUE(proxy.pending.lock()->empty());
    screen->record.valid = true;
    screen->record.root_box =
        pui::make_box<pui::color_box>(pui::box_attributes({}, {}, 1.f), pui::image::color{1, 2, 3});
    // Doubling tells this scale from a plain one: 1 becoming 2 in the pending entry shows that the
    // record's scale went along with its root box.
    screen->record.scale = [](float v) { return v * 2; };
    frame.on_updated();
    ASSERT_EQ(proxy.pending.lock()->size(), 1u);
    EXPECT_FLOAT_EQ(proxy.pending.lock()->front().scale(1.f), 2.f);
    proxy.pending.lock()->clear();
}

// Each queue's name is its parent's name, a slash and its own, so the controller's queue shows
// that it hangs below the frame's.
TEST_F(startup_frame, ItsQueueAndItsControllers) {
    layout = frames_test::bcf("<content><base_layer/></content>");
    vqm::frame::startup frame("startup_screen", central, nullptr);
    EXPECT_EQ(frame.queue.name, "central/startup_screen");
    // Made directly instead of through setup, so nothing is resolved or bound: the record stays
    // invalid and the sweep has not begun.
    auto screen = std::make_shared<vqm::bc::startup>(frame.queue, "/skin", layout);
    EXPECT_EQ(screen->queue.name, "central/startup_screen/fragment");
    EXPECT_EQ(screen->name, "startup_screen");
    EXPECT_FALSE(screen->record.valid);
    EXPECT_FALSE(screen->progress.node);
    EXPECT_EQ(screen->progress.step, 0);
}

} // namespace

// The status control: its height from the message page, the progress
// animation on the queue's clock, and the faults it reports.
#include "layout/controls/status.h"
#include "layout/controls/tests/controls_fixture.h"

#include <cstdint>

namespace {

using namespace controls_test;
using bat::bc::status;

// Time for the queues, moved only by `pass`. It runs on from test to test, as only differences
// count.
std::int64_t now_ns = 0;
std::int64_t fake_clock() {
    return now_ns;
}

class status_control : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        tb::aqueue::set_clock(&fake_clock);
        load();
    }
    void TearDown() override {
        tb::aqueue::set_clock(nullptr);
        stage::TearDown();
    }

    std::unique_ptr<status> make(bool progress = true) {
        return std::make_unique<status>(*owner, updater(), progress, box("status"));
    }
    layout_pointer bar() { return box(box("status"), "progress"); }
    // The image node's state is written by hand, because no resolver loads pictures here.
    void picture_loaded(bool loaded) {
        bar()->find_child(bat::bc::bcf_name("image"))->tag.state = loaded ? 2 : 0;
    }
    // Lets `ms` pass and serves the owner's queue; calls posted before are
    // scheduled first.
    void pass(int ms) {
        serve();
        now_ns += std::int64_t(ms) * 1000000;
        serve();
    }
    std::string length() { return corner(bar(), "x"); }
    void report(int height) {
        fire_extent(box(box("status"), "html"), pui::extent_info{100, height, 0, 100, 20});
    }
};

TEST_F(status_control, GrowsToItsPageOnce) {
    auto s = make();
    EXPECT_EQ(visible(box("status")), "yes");
    EXPECT_EQ(visible(box(box("status"), "html")), "yes");
    // The box ends 4 higher than the content its page reports, 30 + 4 = 34; the same height
    // reported again must not add to it.
    report(30);
    EXPECT_EQ(corner(box("status"), "y"), "34");
    const int after_first = updates_of(box("status"));
    report(30);
    EXPECT_EQ(corner(box("status"), "y"), "34");
    // Only the restarted animation asks for an update now.
    EXPECT_EQ(updates_of(box("status")), after_first + 1);
}

TEST_F(status_control, BarStepsOnlyWhileItsPictureIsLoaded) {
    auto s = make();
    report(30);
    EXPECT_EQ(visible(bar()), "yes");
    pass(50);
    pass(50);
    EXPECT_EQ(length(), "0"); // no picture yet, but the steps go on
    picture_loaded(true);
    // The steps at 50 and 100 ms found no picture and left the length alone, but each scheduled
    // the next. That one is due at 150 ms, hence nothing after 49 ms more and 0.005 one later.
    pass(49);
    EXPECT_EQ(length(), "0");
    pass(1);
    EXPECT_EQ(length(), "0.005");
    pass(50);
    EXPECT_EQ(length(), "0.01");
    // The steps without a picture asked for no redraw.
    EXPECT_EQ(updates_of(bar()), 2);
}

TEST_F(status_control, SweepRestartsAfter201Steps) {
    auto s = make();
    picture_loaded(true);
    report(30);
    // Each step adds 0.005, so 201 of them pass the full length by one step: 201 x 0.005 = 1.005.
    // The step after that begins again with 0.005.
    for (int i = 0; i < 201; ++i)
        pass(50);
    EXPECT_EQ(length(), "1.005");
    pass(50);
    EXPECT_EQ(length(), "0.005");
    // A new message starts the sweep again.
    pass(50);
    // Without this report the next step would be the third of the sweep, 0.015.
    report(30);
    pass(50);
    EXPECT_EQ(length(), "0.005");
}

TEST_F(status_control, WithoutProgressTheBarStaysHidden) {
    auto s = make(false);
    picture_loaded(true);
    report(30);
    EXPECT_EQ(visible(bar()), "no");
    pass(500);
    EXPECT_EQ(length(), "0");
    // No timer is waiting: without progress no step is scheduled at all.
    EXPECT_EQ(s->queue->next_timeout(), -1);
}

TEST_F(status_control, BusyQueueStopsTheAnimation) {
    auto s = make();
    picture_loaded(true);
    report(30);
    // Just before the step is due, 65 calls come in and wait behind it.
    s->queue->post_delayed({40,
                            [&] {
                                for (int i = 0; i < 65; ++i)
                                    s->queue->post([] {});
                            },
                            tb::owner_token{}});
    // Both timers are due now. The one for 40 ms runs first and posts the 65 calls, so the step
    // finds a long queue, logs the cutoff and schedules no other.
    pass(50);
    EXPECT_EQ(length(), "0");
    EXPECT_NE(log().find("bat::bc::status::on_timer *** cutoff"), std::string::npos);
    pass(50);
    pass(50);
    EXPECT_EQ(length(), "0"); // no step scheduled any more
    // `running` stays set although no step is pending, so it does not tell whether the animation
    // is alive; a new report has to schedule a step regardless.
    EXPECT_TRUE(s->running);
    report(30); // the next message starts it again
    pass(50);
    EXPECT_EQ(length(), "0.005");
}

TEST_F(status_control, PageErrorsAreLogged) {
    auto s = make();
    std::get<bat::node_state::error_text_slot>(box(box("status"), "html")->tag.callbacks)(
        "navigate error: 404");
    serve();
    EXPECT_NE(log().find("bat::bc::status::on_error: id=status, err=navigate error: 404"),
              std::string::npos);
}

TEST_F(status_control, DestroyingHidesTheStatusAndDropsThePendingStep) {
    auto s = make();
    picture_loaded(true);
    report(30);
    s.reset();
    EXPECT_EQ(visible(box("status")), "no");
    EXPECT_EQ(visible(box(box("status"), "html")), "no");
    // The step scheduled before the reset falls due here and must not touch the destroyed control.
    pass(50);
    EXPECT_EQ(length(), "0");
}

TEST_F(status_control, StatusWithoutPageIsReportedAndKeepsItsBar) {
    load_text("<base_layer id=\"main\"><content><box id=\"status\"><content>"
              "<box id=\"progress\" type=\"img\"><image type=\"custom\"/>"
              "<corners><point name=\"top-right\"><x>0</x><y>1</y></point></corners></box>"
              "</content></box></content></base_layer>");
    auto s = make();
    EXPECT_FALSE(s->page);
    EXPECT_NE(log().find("bat::bc::status::status: no html box, id=status"), std::string::npos);
    picture_loaded(true);
    // Started by hand, as there is no page whose extent report could do it.
    s->progress();
    pass(50);
    EXPECT_EQ(length(), "0.005");
}

} // namespace

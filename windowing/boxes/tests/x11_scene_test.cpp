// The layout's scene on the X11 back end, on a real (virtual) X server. Runs
// only when the x11 back end is asked for (QUARLO_PLATFORM=x11) and the
// display opens; the build registers it on a virtual X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/win/x11/x11_desktop.h"
#include "windowing/boxes/tests/layout_fixture.h"

using namespace layout_test;

namespace {

// Fixture that runs the layout against a live X display. Each test starts with a fresh layout.
// When SetUp skips or fails, the test body does not run but TearDown still does, so TearDown must
// cope with a layout that was never created and a back end that was never activated.
class x11_smoke : public stage {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!w::x11::activate())
            GTEST_SKIP() << "no X display";
        if (std::getenv("QUARLO_EXPECT_COMPOSITOR"))
            wait_for([] { return w::x11::compositing(); });
        if (std::getenv("QUARLO_EXPECT_WINDOW_MANAGER")) {
            ASSERT_TRUE(w::x11::wait_for_window_manager());
        }
        layout = create_layout("");
    }
    void TearDown() override {
        // The layout goes first, while the back end it was created on is still active; only then
        // is the headless one put back.
        layout.reset();
        if (w::x11::active())
            w::headless::activate();
    }

    // Pumps messages until the condition holds; at most a few seconds.
    static bool wait_for(const std::function<bool()>& done) {
        // A steady clock keeps the limit unaffected by changes to the system time. With the 10 ms
        // sleep below, this allows at most about 500 rounds.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            w::x11::sync();
            pump();
            if (done())
                return true;
            struct timespec ts {
                0, 10 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
        }
        return false;
    }
};

} // namespace

TEST_F(x11_smoke, the_scene_on_screen_and_a_click_on_a_box) {
    auto root = scene();
    watch(ref<color_box>(static_cast<color_box*>(find_element(root.get(), "red"))));
    install(root);

    struct sample {
        int x, y;
        std::uint32_t color;
    } samples[] = {
        {60, 50, argb(backdrop)}, {100, 80, argb(red)},    {200, 150, argb(yellow)},
        {135, 105, argb(red)},    {300, 100, argb(green)},
    };
    w::headless::image shot;
    // The shot is captured by reference, so after a timeout the last screenshot is still there for
    // the PNG and the per-pixel checks below.
    bool drawn = wait_for([&] {
        shot = w::x11::screenshot();
        for (const auto& s : samples)
            if (shot.pixel(s.x, s.y) != s.color)
                return false;
        return true;
    });
    if (const char* dir = std::getenv("QUARLO_SCREENSHOT_DIR"))
        w::headless::save_png(shot, std::string(dir) + "/x11_layout_scene.png");
    for (const auto& s : samples)
        EXPECT_EQ(shot.pixel(s.x, s.y), s.color)
            << std::hex << " at " << std::dec << s.x << "," << s.y;
    EXPECT_TRUE(drawn);

    // Clicks the point that was sampled as red above, (100, 80).
    w::x11::fake_motion({100, 80});
    w::x11::fake_button(0, true);
    w::x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return seen.mouse.size() >= 2; }));
    bool pressed = false;
    // The press may stand anywhere among the recorded events, but one single event must match on
    // id, action and inside.
    for (const auto& m : seen.mouse)
        pressed = pressed || (m.id == "red" && m.action == 3 && m.inside);
    EXPECT_TRUE(pressed);
}

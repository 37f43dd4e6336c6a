// A frame's screen from its own queue to the desktop and a click back: a
// worker builds a box tree and installs it through the proxy, the UI thread
// shows it, and an injected click reaches the worker through a relay.
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "core/tasks/queue_thread.h"
#include "windowing/app/tool_window.h"

#include <chrono>
#include <future>

using namespace uiproxy_test;

namespace {

// The UI thread here is the real one: the hidden tool window receives the
// proxy's calls as private messages and the test thread pumps its messages.
struct end_to_end : stage {
    void SetUp() override {
        stage::SetUp();
        set_ui_call_target(nullptr);
        tool = std::make_unique<tool_window>();
    }
    void TearDown() override {
        worker.reset();
        proxy.delete_layout_();
        tool.reset();
        stage::TearDown();
    }
    // Plays the UI thread until the condition holds (bounded: only a broken
    // hand-over reaches the bound).
    template <class C> bool serve_ui_until(C done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::unique_ptr<tool_window> tool;
    tb::queue_thread_ptr worker = tb::make_queue_thread("workspace", {});
};

TEST_F(end_to_end, a_click_on_a_box_reaches_the_frames_queue_until_the_queue_is_gone) {
    std::promise<std::thread::id> clicked;
    auto heard = clicked.get_future();
    std::thread::id worker_thread;
    std::atomic<int> clicks{0};

    worker->post([&] {
        worker_thread = std::this_thread::get_id();
        auto root = screen_tree({});
        auto button = make_box<color_box>(place(100, 60, 80, 40), red);
        button->attributes.pass_mouse = false;
        std::get<mouse_slot>(button->attributes.callbacks) = bat::uiproxy::relay_mouse_event(
            worker->get_reference(), [&](const pui::mouse_event& e) {
                if (e.id == "button" && e.action == 3 && ++clicks == 1)
                    clicked.set_value(std::this_thread::get_id());
            });
        root->add_child("button", button);
        proxy.update_layout(root, unit_scale());
    });
    ASSERT_TRUE(serve_ui_until([&] { return installed("button") != nullptr; }));

    // The base layer sits at screen (50, 40), 200 pixels high; the button's
    // world rectangle (100, 60)-(180, 100) is screen (150, 140)-(230, 180).
    w::point inside{190, 160};
    EXPECT_EQ(w::headless::screen().pixel(inside.x, inside.y),
              0xFF000000u | (red.red << 16) | (red.green << 8) | red.blue);
    EXPECT_EQ(w::headless::screen().pixel(60, 50),
              0xFF000000u | (backdrop.red << 16) | (backdrop.green << 8) | backdrop.blue);

    click(inside);
    ASSERT_TRUE(serve_ui_until(
        [&] { return heard.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(heard.get(), worker_thread);

    // The frame's queue goes; the installed box still holds the relay.
    worker.reset();
    click(inside);
    pump();
    EXPECT_EQ(clicks.load(), 1);
    EXPECT_TRUE(installed("button"));
}

} // namespace

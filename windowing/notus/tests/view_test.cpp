/*
 * Runs whole views on a headless desktop: a window frame, a chain of strategies and a controller
 * that points at a model. Messages are sent to the native window and travel through the display to
 * the view's subscribers and then along the strategies, until one returns false. Model updates
 * take the same path but start at the controller. Strategies log to a shared trace, which tests
 * clear just before the step they check, since making or moving a window sends messages of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windowing/notus/syscommand_handler.h"
#include "windowing/notus/tests/notus_fixture.h"
#include "windowing/notus/view.h"

#include "tests/fixtures/error_of.h"

using namespace notus;
namespace w = platform::win;

namespace {

// Strategies log here rather than in themselves because they are made and destroyed inside the
// view, where a test could not read their members before or after its lifetime.
std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

// Lets a strategy's destructor ask whether the window still exists. While it is null, the
// destructor reports the window as gone.
w::hwnd watched = nullptr;

struct model {
    int value = 5;
};

// Handles native events and model updates; answers as told.
template <int N> struct strategy {
    // Each N has its own static flag, so a test can stop the chain at one chosen link without
    // reaching into the view.
    static bool answer;
    strategy() {
        // The window count shows whether the view's window already existed when the strategy was
        // made.
        trace().push_back("make " + std::to_string(N) +
                          " windows=" + std::to_string(w::top_level_windows().size()));
    }
    ~strategy() {
        trace().push_back("drop " + std::to_string(N) +
                          (w::is_window(watched) ? " window alive" : " window gone"));
    }
    template <class V> bool on_event(const impl::native_event& e, V&) {
        // Only hit tests are logged, to keep the trace free of the messages Windows sends around
        // them; the answer still applies to every native event.
        if (e.message.message == w::wm_nchittest)
            trace().push_back("native " + std::to_string(N));
        return answer;
    }
    template <class V> bool on_event(const events::model_update&, V& v) {
        // Reads the model through the controller without a null check, so a test must set the
        // pointer before it calls update().
        trace().push_back("model " + std::to_string(N) + " " +
                          std::to_string(v.controller->model->value));
        return true;
    }
};
template <int N> bool strategy<N>::answer = true;

// Handles paint events only.
struct painter {
    int seen = 0;
    int erases = 0;
    template <class V> bool on_event(const impl::paint_event& p, V&) {
        ++seen;
        erases += p.erase;
        return true;
    }
};

// Handles user events only.
struct user_only {
    int seen = 0;
    template <class V> bool on_event(const impl::user_event&, V&) {
        ++seen;
        // Ends the chain and marks the message handled.
        return false;
    }
};

using frame = displays::window_frame<traits>;
using chain_view = view<frame, std::tuple<strategy<1>, strategy<2>, strategy<3>>, model*>;

// Resets the trace, the watched window and the strategies' answers, which are static and would
// otherwise carry over from one test to the next.
class view_fixture : public notus_test {
protected:
    void SetUp() override {
        notus_test::SetUp();
        trace().clear();
        watched = nullptr;
        strategy<1>::answer = strategy<2>::answer = strategy<3>::answer = true;
    }
    // send_message returns only after the window procedure has run, so the trace is complete when
    // the result is back.
    static w::lresult_t hit(w::hwnd h) {
        return w::send_message(h, w::wm_nchittest, 0, w::make_lparam(5, 5));
    }
};

} // namespace

TEST_F(view_fixture, construction_and_destruction_order) {
    {
        chain_view v({popup});
        watched = v.native_window();
        ASSERT_TRUE(w::is_window(watched));
        // Zero windows at each step: all strategies are made before the window, so their
        // constructors cannot use it.
        EXPECT_EQ(trace(), (std::vector<std::string>{"make 1 windows=0", "make 2 windows=0",
                                                     "make 3 windows=0"}));
        EXPECT_EQ(v.controller->model, nullptr);
        EXPECT_EQ(v.display->window_object()->window, watched);
        trace().clear();
    }
    // Teardown runs the other way round: the window goes first, then the strategies from last to
    // first, so a strategy's destructor must not count on the window.
    EXPECT_EQ(trace(), (std::vector<std::string>{"drop 3 window gone", "drop 2 window gone",
                                                 "drop 1 window gone"}));
}

TEST_F(view_fixture, a_false_strategy_ends_the_chain_and_marks_the_message_handled) {
    chain_view v({popup});
    // Makes the window cover the point (5, 5), so that default processing answers ht_client.
    w::set_window_pos(v.native_window(), nullptr, 0, 0, 20, 20, w::swp_nozorder);
    trace().clear();
    EXPECT_EQ(hit(v.native_window()), w::ht_client); // every strategy went on: default processing
    EXPECT_EQ(trace(), (std::vector<std::string>{"native 1", "native 2", "native 3"}));

    trace().clear();
    strategy<2>::answer = false;
    EXPECT_EQ(hit(v.native_window()), 0); // handled: result 0
    EXPECT_EQ(trace(), (std::vector<std::string>{"native 1", "native 2"}));

    trace().clear();
    strategy<1>::answer = false;
    EXPECT_EQ(hit(v.native_window()), 0);
    EXPECT_EQ(trace(), (std::vector<std::string>{"native 1"}));
}

TEST_F(view_fixture, subscribers_see_every_event_first_and_unhandled_kinds_stay_unhandled) {
    view<frame, std::tuple<user_only>, model*> v({popup});
    std::vector<std::size_t> seen;
    // Payload 0 refers to a display event, whose own kind index runs from 0 to 11; the other
    // payload is a model update, logged as 100 to stay clear of those.
    auto c = v.connect([&](decltype(v)::view_event& e) {
        if (e.payload.index() == 0)
            seen.push_back(std::get<0>(e.payload).get().payload.kind.index());
        else
            seen.push_back(100);
    });
    w::set_window_pos(v.native_window(), nullptr, 0, 0, 20, 20, w::swp_nozorder);
    seen.clear();
    EXPECT_EQ(hit(v.native_window()), w::ht_client); // nobody handles native events
    EXPECT_EQ(seen, std::vector<std::size_t>{0});
    // The strategy's false makes the result 0, yet the subscriber has logged kind 11 too: it is
    // called whatever the strategies answer.
    EXPECT_EQ(w::send_message(v.native_window(), 0x48E, 1, 2), 0);
    EXPECT_EQ(v.strategy<0>().seen, 1);
    EXPECT_EQ(seen.back(), 11u);
    v.controller->update();
    EXPECT_EQ(seen.back(), 100u);
}

TEST_F(view_fixture, erase_background_never_reaches_strategies_or_subscribers) {
    view<frame, std::tuple<painter>, model*> v({popup});
    int subscriber_paints = 0;
    auto c = v.connect([&](decltype(v)::view_event& e) {
        if (e.payload.index() == 0 && e.payload.index() == 0 &&
            std::get<0>(e.payload).get().payload.kind.index() == 5)
            ++subscriber_paints;
    });
    w::hwnd h = v.native_window();
    // Making the window may already have erased it, so the test compares with a starting count.
    int erased = w::headless::erase_count(h);
    EXPECT_EQ(w::send_message(h, w::wm_erasebkgnd, 0, 0), 1);
    EXPECT_EQ(w::headless::erase_count(h), erased + 1); // erased by the default procedure
    EXPECT_EQ(v.strategy<0>().seen, 0);
    EXPECT_EQ(subscriber_paints, 0);

    // A real paint does reach the strategy, and the erase it triggers does not.
    w::set_window_pos(h, nullptr, 0, 0, 20, 20, w::swp_nozorder);
    w::show_window(h, w::sw_show);
    // Sends the pending paint straight to the window procedure, without a message loop.
    w::update_window(h);
    EXPECT_EQ(v.strategy<0>().seen, 1);
    EXPECT_EQ(v.strategy<0>().erases, 0);
    EXPECT_EQ(subscriber_paints, 1);
    w::rect r;
    // The painter never touches the window, so it was the translation that cleared the update
    // region.
    EXPECT_FALSE(w::get_update_rect(h, &r, false));
}

TEST_F(view_fixture, model_updates_reach_subscribers_before_strategies) {
    // The controller does not own its model, so the model is declared first and outlives the view.
    model m;
    chain_view v({popup});
    v.controller->model = &m;
    auto c = v.connect([&](chain_view::view_event& e) {
        if (e.payload.index() == 1)
            trace().push_back("subscriber");
    });
    trace().clear();
    // The changed value must show in the trace: strategies read the model when the update arrives,
    // not a copy taken earlier.
    m.value = 9;
    v.controller->update();
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"subscriber", "model 1 9", "model 2 9", "model 3 9"}));
}

TEST_F(view_fixture, a_view_whose_window_cannot_be_made_throws_and_cleans_up) {
    // The parent object outlives its native window, so creating a child in it has to fail.
    auto parent = impl::create_window({popup});
    w::destroy_window(parent->window);
    EXPECT_EQ(test_fixtures::error_of([&] { chain_view v({border}, parent); }),
              "unable to create window");
    // The view's constructor throws after the strategies are made, and unwinding drops them in
    // reverse. "window gone" only reflects that watched is still null here.
    EXPECT_EQ(trace(), (std::vector<std::string>{"make 1 windows=0", "make 2 windows=0",
                                                 "make 3 windows=0", "drop 3 window gone",
                                                 "drop 2 window gone", "drop 1 window gone"}));
}

TEST_F(view_fixture, a_child_view_and_its_parent) {
    chain_view parent({popup});
    chain_view child({border}, parent.display->window_object());
    EXPECT_EQ(w::get_parent(child.native_window()), parent.native_window());
    // No style value maps to ws_child, so the bit comes from having a parent.
    EXPECT_TRUE(w::get_window_long(child.native_window(), w::gwl_style) & w::ws_child);
}

namespace {
// on_syscommand is a template, so any type with process_syscommand can stand in for the layout.
struct fake_layout {
    std::vector<int> commands;
    void process_syscommand(int c) { commands.push_back(c); }
};
} // namespace

TEST_F(view_fixture, syscommand_handler_restores_and_minimises_before_the_layout) {
    // The list is spelled out as style_list because make_shared cannot deduce a braced list.
    auto f = std::make_shared<frame>(style_list{overlapped_window});
    w::hwnd h = f->native_window();
    f->show();
    fake_layout layout;
    pui::syscommand_handler::on_syscommand(impl::syscommand::minimize, &layout, f);
    EXPECT_TRUE(w::is_iconic(h));
    pui::syscommand_handler::on_syscommand(impl::syscommand::restore, &layout, f);
    EXPECT_FALSE(w::is_iconic(h));
    pui::syscommand_handler::on_syscommand(impl::syscommand::maximize, &layout, f);
    // Maximise and close leave the window alone; acting on them is up to the layout, and this one
    // only records.
    EXPECT_FALSE(w::is_zoomed(h));
    pui::syscommand_handler::on_syscommand(impl::syscommand::close, &layout, f);
    EXPECT_TRUE(w::is_window(h));
    // The calls in order: minimise 7, restore 4, maximise 6, close 0.
    EXPECT_EQ(layout.commands, (std::vector<int>{7, 4, 6, 0}));
}

namespace {
struct mouse_recorder {
    std::vector<impl::mouse_event> seen;
    template <class V> bool on_event(const impl::mouse_event& e, V&) {
        seen.push_back(e);
        return true;
    }
};
} // namespace

TEST_F(view_fixture, injected_clicks_reach_a_layered_views_mouse_strategy_through_the_loop) {
    using layered_view = view<frame, std::tuple<mouse_recorder>, model*>;
    layered_view v({popup, layered});
    layered_view other({popup, layered});
    // Every byte 0xFF makes the pixels opaque; a layered window lets the mouse through where its
    // alpha is zero.
    std::vector<std::uint8_t> px(20 * 10 * 4, 0xFF);
    w::pixel_view pv{20, 10, 80, px.data(), nullptr};
    w::size sz{20, 10};
    w::blend_function bf{w::ac_src_over, 0, 255, w::ac_src_alpha};
    for (auto* x : {&v, &other}) {
        // 200 pixels apart and 20 wide, so the views do not overlap and each click lies over just
        // one.
        w::point at{x == &v ? 100 : 300, 100};
        ASSERT_TRUE(w::update_layered_window(x->native_window(), nullptr, &at, &sz, &pv, nullptr, 0,
                                             &bf, w::ulw_alpha));
        x->display->show();
    }
    w::headless::click({105, 103});
    w::headless::click({106, 103}); // a double click: the class asks for them
    w::set_capture(v.native_window());
    w::headless::click({305, 105}); // over the other view, but captured
    // Queued behind the clicks, so the loop delivers them all before it ends.
    w::post_quit_message(0);
    impl::message_loop();
    auto& seen = v.strategy<0>().seen;
    std::vector<int> actions;
    for (auto& e : seen)
        actions.push_back(e.action);
    // Down and up, then double click and up, since the second press arrives as a double click
    // instead of a down, then the captured down and up. That last press is too far from the others
    // to pair with them.
    EXPECT_EQ(actions, (std::vector<int>{3, 4, 2, 4, 3, 4}));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].x, 5);
    EXPECT_EQ(seen[0].y, 3);
    // Still relative to the capturing view: 305 - 100 = 205, far outside its width of 20.
    EXPECT_EQ(seen[4].x, 205);
    EXPECT_TRUE(other.strategy<0>().seen.empty());
    w::release_capture();
}

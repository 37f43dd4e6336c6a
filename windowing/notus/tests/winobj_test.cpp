/*
 * These tests drive window objects through real window calls and check the results, the events
 * heard and the calls reaching the default procedure. Messages arrive either by send_message,
 * straight into the window procedure, or by posting followed by a run of the message loop, where a
 * quit posted last ends the loop after the queued messages. Two process-wide logs record what the
 * replaced procedures saw, so they must be cleared before a count is taken. Connections are kept
 * in locals, because a handler is meant to listen for the length of its test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/end_session.h"
#include "windowing/notus/message_loop.h"
#include "windowing/notus/tests/notus_fixture.h"
#include "windowing/notus/winobj.h"

#include "tests/fixtures/error_of.h"

using namespace notus;

namespace w = platform::win;

namespace {

// The log is a function-local static so that a plain function pointer, which can carry no state,
// can write to it.
std::vector<unsigned>& fallback_log() {
    static std::vector<unsigned> l;
    return l;
}

// Stands in for an object's fallback. The message is logged before it is passed on, and the
// default's result is returned unchanged, so recording does not alter the outcome.
w::lresult_t recording_fallback(w::hwnd h, unsigned m, w::wparam_t wp, w::lparam_t lp) {
    fallback_log().push_back(m);
    return w::def_window_proc(h, m, wp, lp);
}

// A plain control window answering 42 to what is reflected to it.
w::lresult_t control_proc(w::hwnd h, unsigned m, w::wparam_t wp, w::lparam_t lp) {
    // The answer has to be nonzero: reflect takes 0 from a control as no answer and goes on to
    // default processing.
    if (m == w::wm_command || m == w::wm_notify || m == w::wm_ctlcolorbtn)
        return 42;
    return w::def_window_proc(h, m, wp, lp);
}

class winobj_fixture : public notus_test {
protected:
    void SetUp() override {
        notus_test::SetUp();
        // The log outlives each test, so entries of an earlier one would otherwise be counted
        // here.
        fallback_log().clear();
        w::window_class wc;
        wc.proc = &control_proc;
        wc.class_name = "ctl";
        w::register_class(wc);
    }
    w::hwnd control() {
        // The control has no parent. Reflection finds it through the handle in the message, so no
        // relation to the window under test is needed.
        return w::create_window_ex(0, "ctl", "", w::ws_popup, 0, 0, 5, 5, nullptr, nullptr, nullptr,
                                   nullptr);
    }
    // Reads the style from the live window, after create_window has adjusted it. The cast gives an
    // unsigned value that can be masked with the style flags.
    std::uint32_t style_of(const impl::winobj_ptr& o) {
        return static_cast<std::uint32_t>(w::get_window_long(o->window, w::gwl_style));
    }
    std::uint32_t ex_of(const impl::winobj_ptr& o) {
        return static_cast<std::uint32_t>(w::get_window_long(o->window, w::gwl_exstyle));
    }
};

} // namespace

// Each create_window call registers the window class again; the second registration fails and the
// window must still be made.
TEST_F(winobj_fixture, two_windows_share_the_class_and_both_work) {
    auto a = impl::create_window({popup});
    auto b = impl::create_window({popup});
    EXPECT_EQ(w::get_last_error(), w::error_class_already_exists);
    for (auto* o : {a.get(), b.get()}) {
        ASSERT_TRUE(w::is_window(o->window));
        // The property leads window_proc from a native handle back to its object, so it must hold
        // exactly this object's address.
        EXPECT_EQ(w::get_prop(o->window, "Notus_POINTER"), o);
    }
    int seen = 0;
    auto c = impl::connect(b, [&](impl::event& e) { seen += e.message.message == 0x48E; });
    w::send_message(b->window, 0x48E, 0, 0);
    // Both windows run the same procedure. A count of 1 after two sends shows that the message for
    // a did not reach the subscriber of b.
    w::send_message(a->window, 0x48E, 0, 0);
    EXPECT_EQ(seen, 1);
}

// Covers how create_window chooses between popup, child and owned windows, and when it removes the
// border and caption bits.
TEST_F(winobj_fixture, style_lists_give_the_window_styles) {
    auto top = impl::create_window({});
    // An empty list without a parent leaves the style at 0, which create_window replaces with
    // ws_popup.
    EXPECT_TRUE(style_of(top) & w::ws_popup);
    EXPECT_FALSE(style_of(top) & w::ws_border);
    EXPECT_FALSE(style_of(top) & w::ws_dlgframe);
    EXPECT_EQ(w::get_parent(top->window), nullptr);
    EXPECT_TRUE(dynamic_cast<impl::details::winobj_frame_helper*>(top.get()));

    auto child = impl::create_window({border}, top);
    // Comparing all three bits at once also proves that ws_popup is absent: a parent without an
    // explicit popup style means a child.
    EXPECT_EQ(style_of(child) & (w::ws_child | w::ws_border | w::ws_popup),
              w::ws_child | w::ws_border);
    EXPECT_EQ(w::get_parent(child->window), top->window);
    EXPECT_EQ(child->parent, top);

    // With popup in the list the parent becomes the owner instead, and ws_child must not be added.
    auto owned = impl::create_window({popup}, top);
    EXPECT_TRUE(style_of(owned) & w::ws_popup);
    EXPECT_FALSE(style_of(owned) & w::ws_child);
    EXPECT_EQ(w::get_window(owned->window, w::gw_owner), top->window);

    // An overlapped window gets its caption back only when asked for.
    auto base = impl::create_window({layered, app_window, minimize_box});
    EXPECT_TRUE(dynamic_cast<impl::details::winobj_layered_helper*>(base.get()));
    // The layered path adds neither popup nor child, so this is an overlapped window, to which the
    // system gives a caption by itself. create_window takes it off again, as the list asked for
    // neither border nor frame.
    EXPECT_EQ(style_of(base) & w::ws_caption, 0u);
    EXPECT_TRUE(style_of(base) & w::ws_minimizebox);
    // An exact comparison, so an extra extended style would fail the test too.
    EXPECT_EQ(ex_of(base), w::ws_ex_layered | w::ws_ex_appwindow);
    auto framed = impl::create_window({overlapped_window});
    // ws_caption consists of two bits, ws_border and ws_dlgframe. Testing for nonzero would pass
    // with one of them alone.
    EXPECT_EQ(style_of(framed) & w::ws_caption, w::ws_caption);
    EXPECT_EQ(style_of(framed) & w::ws_thickframe, w::ws_thickframe);
    auto framed_child = impl::create_window({overlapped_window}, top);
    EXPECT_TRUE(style_of(framed_child) & w::ws_child);
}

TEST_F(winobj_fixture, sizes_of_layered_and_framed_windows) {
    auto lay = impl::create_window({popup, layered});
    auto* l = dynamic_cast<impl::details::winobj_layered*>(lay.get());
    // The size functions read these two fields for a layered object and do not ask the native
    // window, so setting them is enough.
    l->width = 33;
    l->height = 44;
    EXPECT_EQ(impl::client_size(lay).width, 33);
    EXPECT_EQ(impl::window_size(lay).height, 44);
    auto framed = impl::create_window({overlapped_window});
    w::set_window_pos(framed->window, nullptr, 0, 0, 300, 200, w::swp_nozorder | w::swp_nomove);
    EXPECT_EQ(impl::window_size(framed).width, 300);
    EXPECT_EQ(impl::window_size(framed).height, 200);
    EXPECT_LT(impl::client_size(framed).width, 300);
    // The client height is at most the window height less the caption. With a caption of 20 the
    // bound is 181, so 180 passes and 181 fails.
    EXPECT_LT(impl::client_size(framed).height, 200 - w::get_system_metrics(w::sm_cycaption) + 1);
}

TEST_F(winobj_fixture, a_layered_window_is_client_area_everywhere) {
    auto lay = impl::create_window({popup, layered});
    auto framed = impl::create_window({overlapped_window});
    // The position is set as well, to 0,0, because the hit-test points below are screen
    // coordinates.
    w::set_window_pos(framed->window, nullptr, 0, 0, 300, 200, w::swp_nozorder);
    // The points lie far outside the window or have negative coordinates. The answer comes from
    // the layered style alone, without looking at the point.
    for (auto p : {w::point{-500, -500}, w::point{0, 0}, w::point{5000, 10}})
        EXPECT_EQ(w::send_message(lay->window, w::wm_nchittest, 0, w::make_lparam(p.x, p.y)),
                  w::ht_client);
    EXPECT_EQ(w::send_message(framed->window, w::wm_nchittest, 0, w::make_lparam(-500, -500)),
              w::ht_nowhere);
    // With the window at the origin and 300 wide, the point 150,10 is halfway along the caption.
    EXPECT_EQ(w::send_message(framed->window, w::wm_nchittest, 0, w::make_lparam(150, 10)),
              w::ht_caption);
}

TEST_F(winobj_fixture, results_for_timer_erase_paint_and_handled_messages) {
    auto o = impl::create_window({popup});
    // Replaced after creation, so the messages sent while the window was being made are not in the
    // log.
    o->fallback = &recording_fallback;
    bool handle_all = false;
    std::vector<std::size_t> kinds;
    auto c = impl::connect(o, [&](impl::event& e) {
        // The index in the event variant tells which type translate_message chose for the message.
        kinds.push_back(e.kind.index());
        if (handle_all)
            e.handled = true;
    });
    EXPECT_EQ(w::send_message(o->window, w::wm_timer, 3, 0), 0);
    EXPECT_TRUE(fallback_log().empty()) << "a timer message never reaches the default procedure";

    EXPECT_EQ(w::send_message(o->window, w::wm_erasebkgnd, 0, 0), 1); // the default erased
    EXPECT_EQ(fallback_log().back(), w::wm_erasebkgnd);

    // Moving and sizing can send messages to the object too, which is why only the first two kinds
    // are checked by position below.
    w::set_window_pos(o->window, nullptr, 0, 0, 50, 50, w::swp_nozorder);
    EXPECT_EQ(w::send_message(o->window, w::wm_nchittest, 0, w::make_lparam(10, 10)), w::ht_client);
    handle_all = true;
    fallback_log().clear();
    // The same point gave ht_client above. A handled message returns 0 and skips the default
    // procedure.
    EXPECT_EQ(w::send_message(o->window, w::wm_nchittest, 0, w::make_lparam(10, 10)), 0);
    // A handled erase returns 1, not 0, to say that the background is done.
    EXPECT_EQ(w::send_message(o->window, w::wm_erasebkgnd, 0, 0), 1);
    EXPECT_TRUE(fallback_log().empty());
    ASSERT_GE(kinds.size(), 3u);
    // The timer came first and the erase second, so 10 is the place of timer_event in the variant
    // and 5 that of paint_event.
    EXPECT_EQ(kinds[0], 10u);
    EXPECT_EQ(kinds[1], 5u);
}

TEST_F(winobj_fixture, reflection_of_notifications_and_menu_commands) {
    auto o = impl::create_window({popup});
    o->fallback = &recording_fallback;
    w::hwnd ctl = control();
    auto lp = reinterpret_cast<w::lparam_t>(ctl);
    // The low word is the control id 5 and the high word the notification code. Codes 0 and 0x300
    // are both in the reflected set, so the control's 42 comes back as the result.
    EXPECT_EQ(w::send_message(o->window, w::wm_command, w::make_wparam(5, 0), lp), 42);
    EXPECT_EQ(w::send_message(o->window, w::wm_command, w::make_wparam(5, 0x300), lp), 42);
    EXPECT_TRUE(fallback_log().empty());
    // A code outside the reflected set goes to default processing.
    EXPECT_EQ(w::send_message(o->window, w::wm_command, w::make_wparam(5, 2), lp), 0);
    EXPECT_EQ(fallback_log().size(), 1u);
    EXPECT_EQ(w::send_message(o->window, w::wm_ctlcolorbtn, 0, lp), 42);
    w::notify_header nm{ctl, 5, -2};
    EXPECT_EQ(w::send_message(o->window, w::wm_notify, 0, reinterpret_cast<w::lparam_t>(&nm)), 42);
    nm.from = o->window; // from itself: not reflected
    fallback_log().clear();
    w::send_message(o->window, w::wm_notify, 0, reinterpret_cast<w::lparam_t>(&nm));
    // Sending a notification back to its own sender would recurse, so it goes to the fallback
    // once.
    EXPECT_EQ(fallback_log().size(), 1u);

    // A menu item's data is read as the address of a menu_command, so this object must live as
    // long as its item can be chosen.
    struct command : impl::details::menu_command {
        std::vector<w::wparam_t> got;
        void on_command(w::hwnd, unsigned m, w::wparam_t wp, w::lparam_t l) override {
            EXPECT_EQ(m, w::wm_command);
            EXPECT_EQ(l, 0);
            got.push_back(wp);
        }
    } cmd;
    w::hmenu menu = w::create_menu();
    w::hmenu sub = w::create_menu();
    // Item 41 sits in the submenu and carries the command's address; item 40 sits at the top with
    // 0 as its data.
    w::append_menu(sub, 41, reinterpret_cast<std::uintptr_t>(&cmd), nullptr);
    w::append_menu(menu, 40, 0, nullptr);
    w::append_menu(menu, 0, 0, sub);
    w::set_menu(o->window, menu);
    EXPECT_EQ(impl::details::winobj::find_menu_entry(menu, 41),
              reinterpret_cast<std::uintptr_t>(&cmd));
    // An unknown id gives 0, the same value as an item without data.
    EXPECT_EQ(impl::details::winobj::find_menu_entry(menu, 99), 0u);
    fallback_log().clear();
    // A zero lparam marks a menu command, so the id is looked up in the window's menu instead of
    // being reflected.
    EXPECT_EQ(w::send_message(o->window, w::wm_command, 41, 0), 0);
    EXPECT_EQ(cmd.got, std::vector<w::wparam_t>{41});
    EXPECT_TRUE(fallback_log().empty());
    w::send_message(o->window, w::wm_command, 40, 0); // found, but without item data
    EXPECT_EQ(fallback_log().size(), 1u);
    w::destroy_menu(menu);
}

TEST_F(winobj_fixture, destruction_from_either_side) {
    auto o = impl::create_window({popup});
    // The handle is copied first, because the object is gone after the reset.
    w::hwnd h = o->window;
    int after = 0;
    auto c = impl::connect(o, [&](impl::event&) { ++after; });
    o.reset();
    EXPECT_FALSE(w::is_window(h));
    EXPECT_EQ(after, 0) << "the object hears nothing once it lets go of its window";

    auto p = impl::create_window({popup});
    w::hwnd ph = p->window;
    w::destroy_window(ph);
    EXPECT_EQ(p->window, nullptr);
    // The native handle is dead by now, so the send returns 0 without reaching the object, which
    // still exists.
    EXPECT_EQ(w::send_message(ph, 0x48E, 0, 0), 0);
    p.reset(); // nothing left to destroy
}

TEST_F(winobj_fixture, creation_failure_throws_and_leaves_no_window) {
    auto parent = impl::create_window({popup});
    w::destroy_window(parent->window); // the parent object now has no window
    // Counted after the parent's window is gone, so that only a window left behind by the failed
    // creation could change the number.
    std::size_t before = w::top_level_windows().size();
    // The parent object is not null but its window is, so a child style is requested with no
    // parent window, and the system refuses that.
    EXPECT_EQ(test_fixtures::error_of([&] { impl::create_window({border}, parent); }),
              "unable to create window");
    EXPECT_EQ(w::top_level_windows().size(), before);
}

namespace {

std::vector<unsigned>& dispatched() {
    static std::vector<unsigned> l;
    return l;
}

// Put in place of the window procedure to see what the loop dispatches. It forwards to
// window_proc, which finds the object by its property, so events still arrive.
w::lresult_t counting_proc(w::hwnd h, unsigned m, w::wparam_t wp, w::lparam_t lp) {
    dispatched().push_back(m);
    return impl::details::window_proc(h, m, wp, lp);
}

// Imitates a hosted control. An answer of 0 means the message was consumed, and a nonzero one that
// the loop has to deliver it.
struct accelerator : impl::details::in_place_active_object {
    long answer = 1;
    std::vector<unsigned> seen;
    long translate_accelerator(w::msg* m) override {
        seen.push_back(m->number);
        return answer;
    }
};

} // namespace

TEST_F(winobj_fixture, message_loop_gives_captured_mouse_messages_to_the_object) {
    dispatched().clear();
    auto o = impl::create_window({popup});
    w::set_window_long(o->window, w::gwlp_wndproc, reinterpret_cast<std::intptr_t>(&counting_proc));
    std::vector<unsigned> events;
    auto c = impl::connect(o, [&](impl::event& e) { events.push_back(e.message.message); });

    w::set_capture(o->window);
    w::post_message(o->window, w::wm_lbuttondown, 0, 0);
    w::post_message(o->window, w::wm_user + 1, 0, 0);
    w::post_quit_message(0);
    impl::message_loop();
    // The captured button press went straight to the object's handle, so the window procedure saw
    // just the user message.
    EXPECT_EQ(dispatched(), std::vector<unsigned>{w::wm_user + 1});
    // The subscriber still hears both messages, in the order they were posted.
    EXPECT_EQ(events, (std::vector<unsigned>{w::wm_lbuttondown, w::wm_user + 1}));

    w::release_capture();
    dispatched().clear();
    w::post_message(o->window, w::wm_lbuttondown, 0, 0);
    w::post_quit_message(0);
    impl::message_loop();
    // Without a capture the same press takes the normal way through dispatch.
    EXPECT_EQ(dispatched(), std::vector<unsigned>{w::wm_lbuttondown});
}

TEST_F(winobj_fixture, message_loop_hands_an_end_request_to_its_handler_and_goes_on) {
    auto o = impl::create_window({popup});
    std::vector<unsigned> events;
    auto c = impl::connect(o, [&](impl::event& e) { events.push_back(e.message.message); });
    // As a caught signal comes: a message to the thread, not to a window.
    w::post_message(nullptr, w::wm_endsession, 1, 15);
    w::post_message(o->window, w::wm_user + 1, 0, 0);
    int asked = 0;
    impl::run_message_loop([&] {
        ++asked;
        // The program's own end, later: the loop goes on until then.
        w::post_quit_message(0);
    });
    EXPECT_EQ(asked, 1);
    // The message queued behind the end request was still delivered, so the request alone did not
    // stop the loop.
    EXPECT_EQ(events, std::vector<unsigned>{w::wm_user + 1});

    // Without a handler the loop ends, as after a quit.
    w::post_message(nullptr, w::wm_endsession, 1, 15);
    w::post_message(o->window, w::wm_user + 2, 0, 0);
    impl::message_loop();
    // The quit is retrieved only once the posted messages are used up, so the message behind the
    // request is still handled.
    EXPECT_EQ(events, (std::vector<unsigned>{w::wm_user + 1, w::wm_user + 2}));
}

TEST_F(winobj_fixture, message_loop_offers_messages_to_the_hosted_control_first) {
    dispatched().clear();
    auto host = impl::create_window({popup});
    auto child = impl::create_window({border}, host);
    // The key is addressed to the child while the control belongs to the host, so the loop has to
    // climb the parent chain to find it.
    w::set_window_long(child->window, w::gwlp_wndproc,
                       reinterpret_cast<std::intptr_t>(&counting_proc));
    auto acc = std::make_shared<accelerator>();
    host->pre_translate = acc;

    acc->answer = 0; // translated by the control
    w::post_message(child->window, w::wm_keydown, 'A', 0);
    w::post_quit_message(0);
    impl::message_loop();
    EXPECT_EQ(acc->seen, std::vector<unsigned>{w::wm_keydown});
    EXPECT_TRUE(dispatched().empty());

    acc->answer = 1; // not translated: translated and dispatched as usual
    w::post_message(child->window, w::wm_keydown, 'A', 0);
    w::post_quit_message(0);
    impl::message_loop();
    // Translating the key posts wm_char, which passes through the loop as a message of its own
    // before the quit.
    EXPECT_EQ(dispatched(), (std::vector<unsigned>{w::wm_keydown, w::wm_char}));
}

// Marking a message handled skips the base handling that normally clears the handle, so
// signal_handle has to clear it on that path as well.
TEST_F(winobj_fixture, a_handled_ncdestroy_still_clears_the_window_handle) {
    auto o = impl::create_window({popup});
    auto c = impl::connect(o, [](impl::event& e) { e.handled = true; });
    w::destroy_window(o->window);
    EXPECT_EQ(o->window, nullptr);
}

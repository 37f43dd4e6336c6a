/*
 * Drives the message queue the way a program does, by posting, peeking, getting and dispatching,
 * with timers, a second thread, painting and end signals as sources. Each queue test makes a
 * window through the fixture, puts work in and drains it message by message, so a check relies on
 * the earlier calls having removed exactly what they expected. Timers follow the fixture's clock,
 * which moves here only when a test advances it. The last three tests turn to message boxes,
 * window creation and the clipboard.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "platform/shell/end_signals.h"
#include "platform/win/end_session.h"
#include "platform/win/tests/headless_fixture.h"

using namespace platform::win;
using namespace wintest;

using queue = desktop_test;

TEST_F(queue, posted_messages_come_in_order_then_quit) {
    hwnd h = make(ws_popup);
    post_message(h, wm_user + 1, 1, 0);
    post_message(h, wm_user + 2, 2, 0);
    post_quit_message(3);
    msg m;
    // Peeking with pm_noremove leaves the message queued, so the get_message below returns the
    // same wm_user + 1.
    EXPECT_TRUE(peek_message(&m, nullptr, 0, 0, pm_noremove));
    EXPECT_EQ(m.number, wm_user + 1u);
    ASSERT_EQ(get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.number, wm_user + 1u);
    EXPECT_EQ(m.window, h);
    ASSERT_EQ(get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.wparam, 2u);
    // The quit comes out last: get_message answers 0 instead of 1, and wparam holds the exit code
    // 3. It is used up by this, as the next peek finds nothing.
    EXPECT_EQ(get_message(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_FALSE(post_message(reinterpret_cast<hwnd>(0x99), wm_user, 0, 0));
}

TEST_F(queue, a_signal_that_asks_for_the_end_comes_after_the_posted_messages_once) {
    // The destructor gives the signals back even when an ASSERT leaves the test early. The
    // handlers must be in place before raise, since the default action of SIGTERM and SIGHUP would
    // end the test process.
    struct caught {
        caught() { platform::shell::catch_end_signals(); }
        ~caught() { platform::shell::release_end_signals(); }
    } signals;
    hwnd h = make(ws_popup);
    post_message(h, wm_user + 1, 0, 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    msg m;
    ASSERT_EQ(get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.number, wm_user + 1u);
    ASSERT_EQ(get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.number, wm_endsession);
    // The request belongs to no window, so a loop has to recognise it by its number; lparam tells
    // which signal asked.
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, SIGTERM);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    // Asked again once it was taken: one more message.
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_EQ(m.number, wm_endsession);
    EXPECT_EQ(m.lparam, SIGHUP);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
}

TEST_F(queue, timers_fire_from_the_injected_clock_and_stop_when_killed) {
    hwnd h = make(ws_popup);
    EXPECT_EQ(set_timer(h, 7, 1000, nullptr), 7u);
    msg m;
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    // 999 of 1000 ms is still too early; the next single millisecond makes the timer due.
    clock.advance(999);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    clock.advance(1);
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_EQ(m.number, wm_timer);
    EXPECT_EQ(m.wparam, 7u);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove)) << "one message per period";
    // Five whole periods pass unseen here, yet they yield a single wm_timer.
    clock.advance(5000);
    EXPECT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove)) << "late periods are not queued up";
    EXPECT_TRUE(kill_timer(h, 7));
    clock.advance(5000);
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_FALSE(kill_timer(h, 7));

    // A lambda passed as a plain callback cannot capture, so the count is static; it is reset
    // because a repeated run in one process would find the old value.
    static int calls = 0;
    calls = 0;
    // With no window and id 0 the call picks an id itself, and the returned one is needed to kill
    // the timer.
    auto id =
        set_timer(nullptr, 0, 10, [](hwnd, unsigned, std::uintptr_t, std::uint32_t) { ++calls; });
    EXPECT_NE(id, 0u);
    clock.advance(10);
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    dispatch_message(&m);
    EXPECT_EQ(calls, 1);
    kill_timer(nullptr, id);
}

TEST_F(queue, other_threads_post_and_send_to_the_ui_thread) {
    hwnd h = make(ws_popup);
    std::thread worker([h] {
        for (int i = 0; i < 100; ++i)
            post_message(h, wm_user + 5, static_cast<wparam_t>(i), 0);
        // The send returns only once the window has handled it, which happens while the loop below
        // waits in get_message. The loop never sees wm_settext as a message: its assertion admits
        // only wm_user + 5 before the end marker.
        EXPECT_EQ(send_message(h, wm_settext, 0, reinterpret_cast<lparam_t>("from worker")), 1);
        post_message(h, wm_user + 6, 0, 0);
    });
    msg m;
    int next = 0;
    for (;;) {
        ASSERT_EQ(get_message(&m, nullptr, 0, 0), 1);
        if (m.number == wm_user + 6)
            break;
        ASSERT_EQ(m.number, wm_user + 5u);
        // The numbers must arrive as 0, 1, 2 and so on, which proves that one thread's posts keep
        // their order.
        EXPECT_EQ(m.wparam, static_cast<wparam_t>(next++));
    }
    worker.join();
    EXPECT_EQ(next, 100);
    EXPECT_EQ(get_window_text(h), "from worker");
}

TEST_F(queue, paint_comes_after_posted_messages_for_invalid_visible_windows) {
    hwnd h = make(ws_popup | ws_border);
    post_message(h, wm_user, 0, 0);
    show_window(h, sw_show);
    msg m;
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_EQ(m.number, wm_user);
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_EQ(m.number, wm_paint);
    dispatch_message(&m); // the default procedure paints and validates
    // A window left invalid would produce wm_paint again here.
    EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, pm_remove));
    EXPECT_EQ(headless::erase_count(h), 1);
}

TEST_F(queue, message_boxes_are_recorded_and_answered_by_the_responder) {
    EXPECT_EQ(message_box(nullptr, "This application is already running", "quarlo", mb_ok), idok);
    // The answer depends on the flags: the yes/no box below gets idno, any box without mb_yesno
    // gets idok.
    headless::set_message_box_responder(
        [](const headless::message_box_record& r) { return r.flags & mb_yesno ? idno : idok; });
    EXPECT_EQ(message_box(nullptr, "Delete?", "Quarlo", mb_yesno | mb_taskmodal), idno);
    auto boxes = headless::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "This application is already running");
    EXPECT_EQ(boxes[0].caption, "quarlo");
    EXPECT_EQ(boxes[1].flags, mb_yesno | mb_taskmodal);
    EXPECT_EQ(get_system_metrics(sm_cxscreen), 1280);
    EXPECT_EQ(get_system_metrics(sm_cyfullscreen), 1024 - get_system_metrics(sm_cycaption));
}

TEST_F(queue, creation_messages_reach_the_procedure_with_the_parameter) {
    static void* seen_nccreate = nullptr;
    static void* seen_create = nullptr;
    window_class wc;
    wc.proc = [](hwnd h, unsigned m, wparam_t w, lparam_t l) -> lresult_t {
        if (m == wm_nccreate)
            seen_nccreate = reinterpret_cast<create_struct*>(l)->create_params;
        if (m == wm_create) {
            seen_create = reinterpret_cast<create_struct*>(l)->create_params;
            // Returning -1 from wm_create makes create_window_ex give null and leaves no window
            // behind, hence the unchanged count below.
            return -1; // refuse
        }
        return def_window_proc(h, m, w, l);
    };
    wc.class_name = "refuses";
    ASSERT_NE(register_class(wc), 0);
    // A second registration under the same name returns 0 and leaves the first class in force.
    EXPECT_EQ(register_class(wc), 0);
    EXPECT_EQ(get_last_error(), error_class_already_exists);
    int param = 0;
    std::size_t before = top_level_windows().size();
    EXPECT_EQ(
        create_window_ex(0, "refuses", "", ws_popup, 0, 0, 1, 1, nullptr, nullptr, nullptr, &param),
        nullptr);
    EXPECT_EQ(seen_nccreate, &param);
    EXPECT_EQ(seen_create, &param);
    EXPECT_EQ(top_level_windows().size(), before);
    EXPECT_EQ(create_window_ex(0, "missing", "", ws_popup, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr),
              nullptr);
}

TEST_F(queue, clipboard_keeps_utf8_text) {
    std::string out;
    EXPECT_FALSE(get_clipboard_text(&out));
    // The text mixes a two-byte and a three-byte UTF-8 sequence, and must come back byte for byte.
    EXPECT_TRUE(set_clipboard_text("caf\xC3\xA9 \xE2\x80\x94 notes"));
    ASSERT_TRUE(get_clipboard_text(&out));
    EXPECT_EQ(out, "caf\xC3\xA9 \xE2\x80\x94 notes");
}

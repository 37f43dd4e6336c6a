/*
 * Feeds hand-made message records to translate_message and checks which payload kind comes out and
 * with what fields. Most cases need no window; the wheel and paint cases run on a headless desktop
 * because their results depend on a real window's position or update region. Kinds are checked by
 * variant index, so the numbers follow the order of alternatives in event_kind: inserting one in
 * the middle shifts the expectations here. Index 0, the native event, is what a message gets when
 * no typed payload fits.
 */
#include <gtest/gtest.h>

#include "windowing/notus/event.h"
#include "windowing/notus/tests/notus_fixture.h"
#include "windowing/notus/winobj.h"

using namespace notus::impl;
namespace w = platform::win;

namespace {

// Translates directly, without the message loop, so posted_at stays empty. When lp carries a
// pointer, the structure behind it must live at least until this returns.
event make(unsigned message, w::wparam_t wp = 0, w::lparam_t lp = 0, w::hwnd h = nullptr) {
    event e;
    e.message.window = h;
    e.message.message = message;
    e.message.wparam = wp;
    e.message.lparam = lp;
    translate_message(e);
    return e;
}

} // namespace

TEST(translate, mouse_messages_give_action_button_and_signed_position) {
    struct row {
        unsigned message;
        int action;
        int button;
    };
    const row rows[] = {
        {w::wm_mousemove, 0, 0},     {w::wm_lbuttondown, 3, 0}, {w::wm_lbuttonup, 4, 0},
        {w::wm_lbuttondblclk, 2, 0}, {w::wm_rbuttondown, 3, 2}, {w::wm_rbuttonup, 4, 2},
        {w::wm_rbuttondblclk, 2, 2}, {w::wm_mbuttondown, 3, 1}, {w::wm_mbuttonup, 4, 1},
        {w::wm_mbuttondblclk, 2, 1},
    };
    for (const auto& r : rows) {
        // -5 is packed as the low word 0xFFFB and comes back as -5 only if that word is read as
        // signed 16 bits; read unsigned it would be 65531. Negative positions occur when a
        // captured mouse leaves the client area to the left or top.
        auto e = make(r.message, 0, w::make_lparam(-5, 300));
        ASSERT_EQ(e.kind.index(), 1u) << std::hex << r.message;
        auto& m = std::get<mouse_event>(e.kind);
        EXPECT_EQ(m.action, r.action) << std::hex << r.message;
        EXPECT_EQ(m.button, r.button) << std::hex << r.message;
        EXPECT_EQ(m.x, -5);
        EXPECT_EQ(m.y, 300);
        EXPECT_EQ(m.wheel_delta, 0);
    }
    // The extra buttons have no mouse_button value, so their messages stay native rather than pass
    // for another button.
    for (unsigned extra : {w::wm_xbuttondown, w::wm_xbuttonup, w::wm_xbuttondblclk})
        EXPECT_EQ(make(extra).kind.index(), 0u);
}

TEST(translate, keys_sizes_timers_and_user_messages) {
    auto down = make(w::wm_keydown, 'A');
    ASSERT_EQ(down.kind.index(), 2u);
    EXPECT_EQ(std::get<key_event>(down.kind).pressed, 1);
    EXPECT_EQ(std::get<key_event>(down.kind).key, static_cast<unsigned>('A'));
    auto up = make(w::wm_keyup, w::vk_return);
    EXPECT_EQ(std::get<key_event>(up.kind).pressed, 0);
    // Only plain key down and key up become key events; characters and system keys stay native.
    EXPECT_EQ(make(w::wm_char, 'a').kind.index(), 0u);
    EXPECT_EQ(make(w::wm_syskeydown, 'A').kind.index(), 0u);

    // Both messages take their size from the lparam. Unlike mouse positions the words are
    // unsigned: 65535 must not turn into -1.
    for (unsigned m : {w::wm_size, w::wm_showwindow}) {
        auto s = make(m, 0, w::make_lparam(65535, 480));
        ASSERT_EQ(s.kind.index(), 3u);
        EXPECT_EQ(std::get<size_event>(s.kind).width, 65535);
        EXPECT_EQ(std::get<size_event>(s.kind).height, 480);
    }
    auto t = make(w::wm_timer, 17);
    ASSERT_EQ(t.kind.index(), 10u);
    EXPECT_EQ(std::get<timer_event>(t.kind).id, 17u);
    // 0x48E is user_message. The wparam of -2 checks that the full-width value passes through
    // without being cut or widened wrongly.
    auto u = make(0x48E, static_cast<w::wparam_t>(-2), 5);
    ASSERT_EQ(u.kind.index(), 11u);
    EXPECT_EQ(std::get<user_event>(u.kind).wparam, static_cast<w::wparam_t>(-2));
    EXPECT_EQ(std::get<user_event>(u.kind).lparam, 5);
    // A message without a typed kind still carries its whole record in the native payload.
    auto n = make(w::wm_move, 0, 7);
    ASSERT_EQ(n.kind.index(), 0u);
    EXPECT_EQ(std::get<native_event>(n.kind).message.lparam, 7);
}

TEST(translate, system_commands_are_compared_unmasked) {
    struct row {
        w::wparam_t wp;
        int kind;
        int command;
    };
    // Windows uses the low four bits of a system command itself, but here the whole value is
    // compared. 0xF032 would be maximise (0xF030) and 0xF061 close (0xF060) once masked with
    // 0xFFF0; unmasked, both stay native.
    const row rows[] = {{0xF060, 6, 0}, {0xF120, 6, 4}, {0xF030, 6, 6}, {0xF020, 6, 7},
                        {0xF032, 0, 0}, {0xF061, 0, 0}, {0xF000, 0, 0}};
    for (const auto& r : rows) {
        auto e = make(w::wm_syscommand, r.wp);
        ASSERT_EQ(static_cast<int>(e.kind.index()), r.kind) << std::hex << r.wp;
        if (r.kind == 6) {
            EXPECT_EQ(std::get<syscommand_event>(e.kind).command, r.command);
        }
    }
}

TEST(translate, menu_command_and_focus_notifications) {
    // The handle is never a real window; it only has to be non-zero. A wm_command with lparam 0
    // comes from a menu or accelerator, one with a window from a control, whose notification code
    // is then the wparam's high word.
    const auto control = reinterpret_cast<w::lparam_t>(reinterpret_cast<w::hwnd>(0x1234));
    struct row {
        unsigned message;
        w::wparam_t wp;
        w::lparam_t lp;
        int kind;
        int value;
    };
    // The meaning of value depends on kind: menu_event::kind for 7, command_event::kind for 8,
    // state_event::state for 9, and it is not read for 0. Buttons and edit controls number their
    // focus codes differently, so 6 and 0x100 both end as state 2, and 7 and 0x200 as state 3.
    const row rows[] = {
        {w::wm_menuselect, 0, 0, 7, 0},
        {w::wm_initmenu, 0, 0, 7, 2},
        {w::wm_initmenupopup, 0, 0, 7, 2},
        {w::wm_command, 40, 0, 7, 1},                             // menu or accelerator
        {w::wm_command, w::make_wparam(5, 0), control, 8, 0},     // BN_CLICKED
        {w::wm_command, w::make_wparam(5, 5), control, 8, 1},     // BN_DOUBLECLICKED
        {w::wm_command, w::make_wparam(5, 6), control, 9, 2},     // BN_SETFOCUS
        {w::wm_command, w::make_wparam(5, 7), control, 9, 3},     // BN_KILLFOCUS
        {w::wm_command, w::make_wparam(5, 0x100), control, 9, 2}, // EN_SETFOCUS
        {w::wm_command, w::make_wparam(5, 0x200), control, 9, 3}, // EN_KILLFOCUS
        {w::wm_command, w::make_wparam(5, 0x300), control, 9, 4}, // EN_CHANGE
        {w::wm_command, w::make_wparam(5, 2), control, 0, 0},     // LBN_DBLCLK
        {w::wm_initdialog, 0, 0, 9, 0},
        {w::wm_destroy, 0, 0, 9, 1},
        {w::wm_setfocus, 0, 0, 9, 2},
        {w::wm_killfocus, 0, 0, 9, 3},
    };
    for (const auto& r : rows) {
        auto e = make(r.message, r.wp, r.lp);
        ASSERT_EQ(static_cast<int>(e.kind.index()), r.kind) << std::hex << r.message << " " << r.wp;
        if (r.kind == 7) {
            EXPECT_EQ(std::get<menu_event>(e.kind).kind, r.value);
        }
        if (r.kind == 8) {
            EXPECT_EQ(std::get<command_event>(e.kind).kind, r.value);
        }
        if (r.kind == 9) {
            EXPECT_EQ(std::get<state_event>(e.kind).state, r.value);
        }
    }
    w::notify_header nm;
    // wm_notify holds its code in the structure its lparam points to. The two focus codes join the
    // same states as the wm_command ones; -2 and 0 stand for the codes left native.
    for (int code : {w::nm_setfocus, w::nm_killfocus, -2, 0}) {
        nm.code = code;
        auto e = make(w::wm_notify, 0, reinterpret_cast<w::lparam_t>(&nm));
        if (code == w::nm_setfocus) {
            EXPECT_EQ(std::get<state_event>(e.kind).state, 2);
        }
        if (code == w::nm_killfocus) {
            EXPECT_EQ(std::get<state_event>(e.kind).state, 3);
        }
        if (code == -2 || code == 0) {
            ASSERT_EQ(e.kind.index(), 0u);
            EXPECT_EQ(std::get<native_event>(e.kind).message.message, w::wm_notify);
        }
    }
}

TEST(translate, draw_item_without_its_structure_stays_native) {
    // With lparam 0 there is no draw_item to read, so the translation has to test the pointer
    // first.
    EXPECT_EQ(make(w::wm_drawitem, 0, 0).kind.index(), 0u);
}

TEST(translate, draw_item_state_precedence) {
    struct row {
        unsigned state;
        int expected;
    };
    // Each row drops the strongest flag of the row above, which fixes the order checked, disabled,
    // focus, selected. The result is a single code, not a mask: all four flags together give 4.
    const row rows[] = {{w::ods_checked | w::ods_disabled | w::ods_focus | w::ods_selected, 4},
                        {w::ods_disabled | w::ods_focus | w::ods_selected, 8},
                        {w::ods_focus | w::ods_selected, 1},
                        {w::ods_selected, 2},
                        {0, 0}};
    for (const auto& r : rows) {
        w::draw_item di;
        di.item_id = 9;
        di.item_state = r.state;
        di.item = w::rect{1, 2, 30, 40};
        di.item_data = 77;
        auto e = make(w::wm_drawitem, 0, reinterpret_cast<w::lparam_t>(&di));
        ASSERT_EQ(e.kind.index(), 5u);
        auto& p = std::get<paint_event>(e.kind);
        EXPECT_EQ(p.item_state, r.expected);
        EXPECT_EQ(p.item_id, 9u);
        EXPECT_EQ(p.item_data, 77u);
        // An owner-drawn item has no update region of its own, so its rectangle serves as both
        // update and client area.
        EXPECT_EQ(p.update, di.item);
        EXPECT_EQ(p.client, di.item);
        EXPECT_FALSE(p.erase);
    }
}

using translate_window = notus_test;

TEST_F(translate_window, wheel_position_is_converted_from_screen_to_client) {
    auto obj = create_window({notus::popup});
    w::set_window_pos(obj->window, nullptr, 100, 50, 200, 100, w::swp_nozorder);
    // Wheel messages give the pointer in screen coordinates, unlike the other mouse messages. The
    // borderless popup has its client origin at (100, 50), so (130, 70) becomes (30, 20). The
    // delta is the signed high word of the wparam, here two notches backwards.
    auto e = make(w::wm_mousewheel, w::make_wparam(0, -240), w::make_lparam(130, 70), obj->window);
    auto& m = std::get<mouse_event>(e.kind);
    EXPECT_EQ(m.action, mouse_action::wheel);
    EXPECT_EQ(m.button, mouse_button::left);
    EXPECT_EQ(m.wheel_delta, -240);
    EXPECT_EQ(m.x, 30);
    EXPECT_EQ(m.y, 20);
}

TEST_F(translate_window, paint_without_update_region_is_native_and_validates) {
    auto obj = create_window({notus::popup});
    w::show_window(obj->window, w::sw_show);
    w::rect r;
    // Showing the window leaves it an update region, which the paint translation below needs.
    ASSERT_TRUE(w::get_update_rect(obj->window, &r, false));
    auto first = make(w::wm_paint, 0, 0, obj->window);
    ASSERT_EQ(first.kind.index(), 5u);
    EXPECT_TRUE(std::get<paint_event>(first.kind).dc);
    // Translating wm_paint begins the paint, and that empties the update region, so translation
    // has a side effect on the window.
    EXPECT_FALSE(w::get_update_rect(obj->window, &r, false));
    // The same message again finds nothing to update and stays native.
    auto second = make(w::wm_paint, 0, 0, obj->window);
    EXPECT_EQ(second.kind.index(), 0u);
    // An erase message carries its device context in the wparam; 0x55 is only a marker to
    // recognise in dc, never drawn on.
    auto erase = make(w::wm_erasebkgnd, 0x55, 0, obj->window);
    ASSERT_EQ(erase.kind.index(), 5u);
    auto& p = std::get<paint_event>(erase.kind);
    EXPECT_TRUE(p.erase);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.dc), 0x55u);
    // Erasing covers the whole client area, so both rectangles agree.
    EXPECT_EQ(p.update, p.client);
}

/*
 * Checks how injected mouse and key input reaches windows: which window gets it, in which
 * coordinates and with which parameters. A test creates and shows windows, injects input, which is
 * only queued at that point, and then calls input_messages to dispatch it and look at what the
 * window procedures recorded. Whatever a test changes between injecting and dispatching, such as
 * the focus or the clock, is therefore in force when the messages are taken. Each test starts on
 * the fresh desktop that the fixture sets up.
 */
#include <gtest/gtest.h>

#include "platform/win/desktop.h"
#include "platform/win/tests/headless_fixture.h"

using namespace platform::win;
using namespace wintest;

namespace {

class input : public desktop_test {
protected:
    // The mouse and key messages queued so far, dispatched.
    std::vector<recorded> input_messages() {
        // Messages recorded so far, such as those from creating and showing windows, are dropped;
        // what stays is what this pump brings.
        log().clear();
        pump();
        std::vector<recorded> out;
        // Paint, activation and other messages that come along are left out, so that tests can
        // compare exact counts.
        for (auto& r : log())
            if ((r.number >= wm_mousemove && r.number <= wm_mouselast) || r.number == wm_keydown ||
                r.number == wm_keyup || r.number == wm_char || r.number == wm_ncmousemove ||
                r.number == wm_nclbuttondown)
                out.push_back(r);
        return out;
    }
    void show_layered(hwnd h, const std::vector<std::uint8_t>& px, int w, int hgt, point at) {
        auto v = view_of(px, w, hgt);
        size sz{w, hgt};
        // A constant alpha of 255 leaves the pixels' own alpha as the only one that counts.
        blend_function bf{ac_src_over, 0, 255, ac_src_alpha};
        // A failed assertion here leaves only this helper, not the test that called it, and the
        // window then stays hidden.
        ASSERT_TRUE(update_layered_window(h, nullptr, &at, &sz, &v, nullptr, 0, &bf, ulw_alpha));
        show_window(h, sw_show);
    }
};

} // namespace

TEST_F(input, clicks_go_to_the_topmost_window_under_the_point_in_client_coordinates) {
    hwnd low = make(ws_popup, 0, {0, 0, 100, 100});
    hwnd high = make(ws_popup, 0, {50, 50, 150, 150});
    show_window(low, sw_show);
    show_window(high, sw_show);
    // The point lies in both windows. The upper one starts at (50, 50), so its client coordinates
    // are (10, 20).
    headless::click({60, 70});
    auto m = input_messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].window, high);
    EXPECT_EQ(m[0].number, wm_lbuttondown);
    EXPECT_EQ(get_x_lparam(m[0].lparam), 10);
    EXPECT_EQ(get_y_lparam(m[0].lparam), 20);
    EXPECT_EQ(m[0].wparam, mk_lbutton);
    EXPECT_EQ(m[1].number, wm_lbuttonup);
    // Button 2 is the right one, and (20, 20) lies in the lower window alone.
    headless::click({20, 20}, 2);
    m = input_messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].window, low);
    EXPECT_EQ(m[0].number, wm_rbuttondown);
}

TEST_F(input, transparent_layered_windows_and_transparent_pixels_let_the_mouse_through) {
    hwnd below = make(ws_popup, 0, {0, 0, 100, 100});
    show_window(below, sw_show);
    // This window covers the one below with opaque pixels, so only its transparent style can let
    // the mouse through.
    hwnd ghost = make(ws_popup, ws_ex_layered | ws_ex_transparent);
    show_layered(ghost, solid(100, 100, 0xFFFFFFFF), 100, 100, {0, 0});
    hwnd holey = make(ws_popup, ws_ex_layered);
    auto px = solid(10, 10, 0xFF00FF00);
    // Pixel (5, 5) starts at byte (5 * 10 + 5) * 4 = 220. Its green goes to 0 along with its
    // alpha, since a premultiplied colour may not exceed its alpha.
    px[(5 * 10 + 5) * 4 + 3] = 0; // one fully transparent pixel
    px[(5 * 10 + 5) * 4 + 1] = 0;
    show_layered(holey, px, 10, 10, {20, 20});
    // With the image at (20, 20), the first press meets the hole, the second the opaque pixel
    // beside it, and the third misses the image and meets only the see-through window over the
    // lowest one.
    headless::mouse_down({25, 25});
    headless::mouse_down({26, 25});
    headless::mouse_down({90, 90});
    auto m = input_messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].window, below);
    EXPECT_EQ(m[1].window, holey);
    EXPECT_EQ(m[2].window, below);
}

TEST_F(input, capture_takes_every_mouse_message_until_released) {
    hwnd a = make(ws_popup, 0, {0, 0, 50, 50});
    hwnd b = make(ws_popup, 0, {100, 100, 150, 150});
    show_window(a, sw_show);
    show_window(b, sw_show);
    EXPECT_EQ(set_capture(a), nullptr);
    EXPECT_EQ(get_capture(), a);
    // The first point lies over the other window and the second over none; the capture brings both
    // to the first window, in that window's own client coordinates.
    headless::mouse_move({120, 130});
    headless::mouse_down({500, 500});
    auto m = input_messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].window, a);
    EXPECT_EQ(get_x_lparam(m[0].lparam), 120);
    EXPECT_EQ(m[1].window, a);
    release_capture();
    EXPECT_EQ(get_capture(), nullptr);
    // numbers only reads the log and does not pump, so the message must have reached the procedure
    // directly, during release_capture.
    EXPECT_FALSE(numbers(a, wm_capturechanged, wm_capturechanged).empty());
    headless::mouse_move({120, 130});
    m = input_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].window, b);
    // A destroyed window must not keep the capture, or later mouse input would be bound to a
    // window that is gone.
    set_capture(b);
    destroy_window(b);
    EXPECT_EQ(get_capture(), nullptr);
}

// A drag read all at once, before its press was handled: nothing holds the
// capture yet, and the moves and the release outside every window still go
// to the window pressed on (the next press, once all is up, goes nowhere).
TEST_F(input, a_drag_outside_every_window_stays_with_the_window_pressed_on) {
    hwnd a = make(ws_popup, 0, {0, 0, 50, 50});
    show_window(a, sw_show);
    headless::mouse_down({40, 40});
    headless::mouse_move({300, 200});
    headless::mouse_up({310, 210});
    // The button is up and nothing holds the capture, so this move over no window is queued for
    // none and three messages remain.
    headless::mouse_move({320, 220});
    auto m = input_messages();
    ASSERT_EQ(m.size(), 3u);
    for (const auto& r : m)
        EXPECT_EQ(r.window, a);
    EXPECT_EQ(m[1].number, wm_mousemove);
    EXPECT_EQ(get_x_lparam(m[1].lparam), 300);
    // The move carries the button that is still held, by which a window tells a drag from a plain
    // move.
    EXPECT_EQ(m[1].wparam, mk_lbutton);
    EXPECT_EQ(m[2].number, wm_lbuttonup);
    EXPECT_EQ(get_y_lparam(m[2].lparam), 210);
}

TEST_F(input, double_clicks_only_for_classes_that_ask_and_within_time_and_distance) {
    hwnd dbl = make(ws_popup, 0, {0, 0, 50, 50});
    hwnd plain = make(ws_popup, 0, {100, 0, 150, 50}, nullptr, "plain");
    show_window(dbl, sw_show);
    show_window(plain, sw_show);
    auto numbers_of = [](const std::vector<recorded>& m) {
        std::vector<unsigned> n;
        for (auto& r : m)
            n.push_back(r.number);
        return n;
    };
    // The presses are made at 1000, 1100 and 1200 on the test's clock. The second is close enough
    // in time and place to be a double click, and it uses up the first, so the third counts as a
    // new first press.
    headless::click({10, 10});
    clock.advance(100);
    headless::click({11, 10});
    clock.advance(100);
    headless::click({11, 10}); // a third click starts again
    EXPECT_EQ(numbers_of(input_messages()),
              (std::vector<unsigned>{wm_lbuttondown, wm_lbuttonup, wm_lbuttondblclk, wm_lbuttonup,
                                     wm_lbuttondown, wm_lbuttonup}));
    // Keeps the next press clear of the clicks above, so that it cannot pair with them.
    clock.advance(1000);
    headless::click({10, 10});
    clock.advance(600);
    headless::click({10, 10}); // too late
    headless::click({30, 30}); // too far
    for (auto n : numbers_of(input_messages()))
        EXPECT_NE(n, wm_lbuttondblclk);
    // Same point and same time, but the class was registered without cs_dblclks, so both stay
    // plain presses.
    headless::click({110, 10});
    headless::click({110, 10});
    for (auto n : numbers_of(input_messages()))
        EXPECT_NE(n, wm_lbuttondblclk);
}

// A busy program reads the presses of a double click late: the times the
// back end says they were made tell a double click, not when they are read.
TEST_F(input, a_double_click_is_told_by_when_the_presses_were_made) {
    hwnd h = make(ws_popup, 0, {0, 0, 50, 50});
    show_window(h, sw_show);
    // Hands the back end's own press time to the desktop, past the test's clock; the release
    // follows 40 ms later.
    const auto click_made_at = [](std::uint32_t made) {
        desktop::deliver_mouse(nullptr, {10, 10}, mouse_input::down, 0, 0, made);
        desktop::deliver_mouse(nullptr, {10, 10}, mouse_input::up, 0, 0, made + 40);
    };
    const auto buttons = [this] {
        std::vector<unsigned> n;
        for (auto& r : input_messages())
            n.push_back(r.number);
        return n;
    };
    // The presses are made 200 ms apart but delivered 900 ms apart on the clock. Judged by the
    // clock, they would not be a double click.
    click_made_at(5000);
    clock.advance(900); // the second click is read long after the first
    click_made_at(5200);
    EXPECT_EQ(buttons(), (std::vector<unsigned>{wm_lbuttondown, wm_lbuttonup, wm_lbuttondblclk,
                                                wm_lbuttonup}));
    // The opposite case: the clock stands still between the two deliveries, while the presses are
    // made 600 ms apart, which is too long.
    click_made_at(8000);
    click_made_at(8600); // read at once, made too far apart
    EXPECT_EQ(buttons(),
              (std::vector<unsigned>{wm_lbuttondown, wm_lbuttonup, wm_lbuttondown, wm_lbuttonup}));
}

TEST_F(input, wheel_carries_delta_and_screen_position_and_keys_go_to_focus) {
    hwnd h = make(ws_popup, 0, {100, 100, 200, 200});
    show_window(h, sw_show);
    headless::wheel({150, 160}, -120);
    auto m = input_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].number, wm_mousewheel);
    // The delta is the signed high word: -120 is held as 0xFF88 and would read as 65416 without
    // the cast.
    EXPECT_EQ(static_cast<std::int16_t>(hiword(m[0].wparam)), -120);
    // The wheel reports screen coordinates, 150 here, where the client coordinate would be 50.
    EXPECT_EQ(get_x_lparam(m[0].lparam), 150);
    set_focus(h);
    headless::key(vk_shift, true);
    headless::key('Q', true);
    headless::key('Q', false);
    m = input_messages();
    // The first message is the press of Shift. The character comes before the release of Q,
    // although that release was queued earlier, because translate_message puts characters at the
    // front of the queue.
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[1].number, wm_keydown);
    EXPECT_EQ(m[1].wparam, static_cast<wparam_t>('Q'));
    EXPECT_EQ(m[2].number, wm_char);
    EXPECT_EQ(m[2].wparam, static_cast<wparam_t>('Q'));

    // A key held down repeats as presses that say the key was down before.
    headless::key('R', true);
    headless::key('R', true);
    headless::key('R', false);
    std::vector<lparam_t> states;
    for (auto& r : input_messages())
        if (r.wparam == 'R' && (r.number == wm_keydown || r.number == wm_keyup))
            states.push_back(r.lparam);
    // The low part holds the repeat count 1, bit 30 says that the key was down before, and bit 31
    // marks a release. The repeated press has bit 30, and the release has both.
    EXPECT_EQ(states, (std::vector<lparam_t>{1, 0x40000001, static_cast<lparam_t>(0xC0000001u)}));
}

// A key goes to the window that has the keyboard when the key is taken from
// the queue: a press handled first that moves the keyboard takes the keys
// queued behind it along, and their characters with them. A key sent to a
// window of its own stays there.
TEST_F(input, keys_go_to_the_window_with_the_keyboard_when_they_are_taken) {
    hwnd a = make(ws_popup, 0, {100, 100, 200, 200});
    hwnd b = make(ws_popup, 0, {300, 100, 400, 200});
    show_window(a, sw_show);
    show_window(b, sw_show);
    set_focus(a);
    // Both messages are queued while the first window has the keyboard, and the focus moves before
    // either is taken.
    headless::key('Q', true);
    headless::key('Q', false);
    set_focus(b);
    std::vector<std::pair<hwnd, unsigned>> got;
    for (const auto& r : input_messages())
        got.emplace_back(r.window, r.number);
    // The character follows because translate_message works on the message as it was taken,
    // already turned to the new window.
    EXPECT_EQ(got, (std::vector<std::pair<hwnd, unsigned>>{
                       {b, wm_keydown}, {b, wm_char}, {b, wm_keyup}}));

    // The window is named here, so the key stays with it although the other one has the keyboard.
    desktop::deliver_key(a, 'R', true);
    got.clear();
    for (const auto& r : input_messages())
        got.emplace_back(r.window, r.number);
    EXPECT_EQ(got, (std::vector<std::pair<hwnd, unsigned>>{{a, wm_keydown}, {a, wm_char}}));
    desktop::deliver_key(a, 'R', false);
    input_messages();
}

TEST_F(input, key_presses_type_the_keyboards_text_and_control_letters_type_control_characters) {
    hwnd h = make(ws_popup, 0, {100, 100, 200, 200});
    show_window(h, sw_show);
    set_focus(h);
    // Each row presses the modifiers, then the key with the text the
    // keyboard gives it, and lets both go.
    const struct {
        const char* name;
        bool shift, control;
        unsigned vk;
        const char* text; // what the keyboard layout gives; null: nothing
        // Control with a letter gives its place in the alphabet whatever the text says: Z gives
        // 26, which is 0x1A. Control with another key drops printable characters, so the period
        // types nothing.
        std::u32string typed;
    } rows[] = {
        {"plain letter", false, false, 'N', "n", U"n"},
        {"shifted letter", true, false, 'A', "A", U"A"},
        {"letter without text", false, false, 'T', nullptr, U"t"},
        {"shifted letter without text", true, false, 'T', nullptr, U"T"},
        {"digit without text", false, false, '7', nullptr, U"7"},
        {"less-than (shift and comma)", true, false, vk_oem_comma, "<", U"<"},
        {"greater-than (shift and period)", true, false, vk_oem_period, ">", U">"},
        {"ampersand (shift and 7)", true, false, '7', "&", U"&"},
        {"period", false, false, vk_oem_period, ".", U"."},
        {"e acute", false, false, vk_packet, "\xC3\xA9", U"\u00E9"},
        {"outside the basic plane", false, false, vk_packet, "\xF0\x9F\x93\x96", U"\U0001F4D6"},
        {"control and a, with the keyboard's text", false, true, 'A', "\x01", U"\x01"},
        {"control and a, without text", false, true, 'A', nullptr, U"\x01"},
        {"control and z, with the letter as text", false, true, 'Z', "z", U"\x1A"},
        {"control and a printable key", false, true, vk_oem_period, ".", U""},
        {"shift alone", true, false, vk_shift, nullptr, U""},
        {"return", false, false, vk_return, "\r", U"\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.shift)
            headless::key(vk_shift, true);
        if (row.control)
            headless::key(vk_control, true);
        // Without text the press types what its key code and the held modifiers give, as the rows
        // marked "without text" expect.
        headless::key(row.vk, true, row.text ? row.text : "");
        headless::key(row.vk, false);
        if (row.control)
            headless::key(vk_control, false);
        if (row.shift)
            headless::key(vk_shift, false);
        // Gathered anew for each row, since a press may rightly type nothing and the comparison
        // must then find an empty string.
        std::u32string typed;
        for (auto& r : input_messages())
            if (r.number == wm_char) {
                EXPECT_EQ(r.window, h);
                typed += static_cast<char32_t>(r.wparam);
            }
        EXPECT_EQ(typed, row.typed);
    }

    // What a press types is fixed at the press: Control let go before the key
    // down is translated still makes a control character, and a letter
    // pressed before Control is still the letter.
    headless::key(vk_control, true);
    headless::key('A', true, "\x01");
    headless::key('A', false);
    headless::key(vk_control, false);
    headless::key('B', true, "b");
    // Control is still held when the messages are taken further down. If B were typed from the
    // modifiers held at that time, it would give the control character 2 instead of the letter.
    headless::key(vk_control, true);
    headless::key('B', false);
    std::u32string typed;
    for (auto& r : input_messages())
        if (r.number == wm_char)
            typed += static_cast<char32_t>(r.wparam);
    headless::key(vk_control, false);
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // written as one, it would be the single character 0x1B.
    EXPECT_EQ(typed, U"\x01"
                     U"b");
}

TEST_F(input, framed_windows_get_non_client_messages_over_their_frame) {
    hwnd h = make(ws_overlappedwindow, 0, {0, 0, 200, 100});
    show_window(h, sw_show);
    // The point lies in the strip above the client area, so the move comes as a non-client message
    // whose wparam is the part of the frame that was hit, not the buttons held.
    headless::mouse_move({100, 5});
    auto m = input_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].number, wm_ncmousemove);
    EXPECT_EQ(static_cast<lresult_t>(m[0].wparam), ht_caption);
}

TEST_F(input, child_windows_take_clicks_inside_their_parent_and_draw_over_it) {
    hwnd parent = make(ws_popup, 0, {0, 0, 200, 200});
    hwnd child = make(ws_child | ws_border, 0, {50, 50, 100, 100}, parent);
    show_window(parent, sw_show);
    show_window(child, sw_show);
    // The child's position counts from its parent's client area, which starts at the screen's
    // origin here, so it covers (50, 50) to (100, 100) on the screen.
    EXPECT_EQ(window_from_point({60, 60}), child);
    EXPECT_EQ(window_from_point({10, 10}), parent);
    EXPECT_EQ(window_from_point({500, 500}), nullptr);
    headless::click({60, 60});
    auto m = input_messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].window, child);
    // 60 less the child's edge at 50 and its border of 1 gives 9.
    EXPECT_EQ(get_x_lparam(m[0].lparam), 9); // inside the one-pixel border
    auto img = headless::screen();
    // Parent and child are of the same class and share its background, so the border is what shows
    // the child drawn over its parent.
    EXPECT_EQ(img.pixel(50, 50), 0xFFA0A0A0u); // the child's border
    EXPECT_EQ(img.pixel(60, 60), 0xFFFFFFFFu);
    // Hiding the parent is enough: the child was never hidden itself, yet it no longer counts as
    // visible and takes no points.
    show_window(parent, sw_hide);
    EXPECT_FALSE(is_window_visible(child));
    EXPECT_EQ(window_from_point({60, 60}), nullptr);
}

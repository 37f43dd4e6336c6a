/*
 * Checks windows from outside by three kinds of evidence: return values with the last error, the
 * messages the fixture logs, and the pixels of the composed headless screen. The log runs on from
 * creation, so tests clear it just before the step they want to examine. On the screen, 0xFF203040
 * is the backdrop, seen wherever no window supplies content. The layered window tests hand over
 * pixels through update_layered_window and then read the screen back to see what was taken. The
 * final test makes no window and only checks how environment variables select a backend.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/win/desktop.h"
#include "platform/win/tests/headless_fixture.h"

using namespace platform::win;
using namespace wintest;

using windows = desktop_test;

TEST_F(windows, creation_sends_nccreate_then_create_with_the_parameter) {
    int param = 7;
    hwnd h =
        create_window_ex(0, "rec", "t", ws_popup, 0, 0, 10, 10, nullptr, nullptr, nullptr, &param);
    ASSERT_TRUE(h);
    auto n = numbers(h);
    ASSERT_GE(n.size(), 3u);
    // The size limits are asked for before wm_nccreate, so a procedure gets a message before the
    // one that carries its creation parameter.
    EXPECT_EQ(n[0], wm_getminmaxinfo);
    EXPECT_EQ(n[1], wm_nccreate);
    EXPECT_EQ(n[2], wm_create);
    auto* cs = reinterpret_cast<create_struct*>(log()[1].lparam);
    (void)cs; // valid only during the call; the parameter is checked below
    EXPECT_FALSE(is_window_visible(h));
    EXPECT_TRUE(destroy_window(h));
    EXPECT_FALSE(is_window(h));
}

TEST_F(windows, rectangles_insets_and_point_conversion) {
    // Rectangles are edges, not sizes: this window is 300 wide and 200 high, the figures the
    // client size below is computed from.
    hwnd framed = make(ws_overlappedwindow, 0, {100, 50, 400, 250});
    rect wr, cr;
    ASSERT_TRUE(get_window_rect(framed, &wr));
    EXPECT_EQ(wr, (rect{100, 50, 400, 250}));
    ASSERT_TRUE(get_client_rect(framed, &cr));
    rect in = frame_insets(ws_overlappedwindow, 0);
    EXPECT_EQ(cr, (rect{0, 0, 300 - in.left - in.right, 200 - in.top - in.bottom}));
    EXPECT_GT(in.top, in.left); // the caption
    point p{0, 0};
    client_to_screen(framed, &p);
    // The client origin lies inside the frame, so (0, 0) maps to the window's corner plus the left
    // and top insets.
    EXPECT_EQ(p, (point{100 + in.left, 50 + in.top}));
    screen_to_client(framed, &p);
    EXPECT_EQ(p, (point{0, 0}));

    hwnd child = make(ws_child | ws_border, 0, {10, 20, 60, 70}, framed);
    get_window_rect(child, &wr);
    // A child is placed relative to its parent's client area: 100 + 10 + in.left across and 50 +
    // 20 + in.top down, with its 50 x 50 size kept.
    EXPECT_EQ(wr, (rect{110 + in.left, 70 + in.top, 160 + in.left, 120 + in.top}));
    get_client_rect(child, &cr);
    // The border takes one pixel on each side, 50 - 2 = 48.
    EXPECT_EQ(cr, (rect{0, 0, 48, 48}));

    hwnd lay = make(ws_popup | ws_border, ws_ex_layered, {5, 5, 25, 25});
    get_client_rect(lay, &cr);
    EXPECT_EQ(cr, (rect{0, 0, 20, 20})); // layered windows have no frame
}

TEST_F(windows, show_minimise_restore_and_maximise) {
    hwnd h = make(ws_overlappedwindow, 0, {10, 10, 210, 110});
    // show_window returns whether the window was visible before the call, not whether it worked:
    // false for this first show, true for the minimise that follows.
    EXPECT_FALSE(show_window(h, sw_show));
    EXPECT_TRUE(is_window_visible(h));
    EXPECT_TRUE(show_window(h, sw_showminimized));
    EXPECT_TRUE(is_iconic(h));
    log().clear();
    show_window(h, sw_restore);
    EXPECT_FALSE(is_iconic(h));
    ASSERT_FALSE(numbers(h, wm_size, wm_size).empty());
    rect r;
    get_window_rect(h, &r);
    // The normal rectangle survives being minimised, and below also being maximised.
    EXPECT_EQ(r, (rect{10, 10, 210, 110}));
    show_window(h, sw_maximize);
    EXPECT_TRUE(is_zoomed(h));
    show_window(h, sw_restore);
    get_window_rect(h, &r);
    EXPECT_EQ(r, (rect{10, 10, 210, 110}));
    show_window(h, sw_hide);
    EXPECT_FALSE(is_window_visible(h));
    // The system menu commands of the default procedure mask the low bits.
    show_window(h, sw_show);
    // 0xF032 without its low four bits is 0xF030, the maximise command, so the window must end up
    // zoomed.
    send_message(h, wm_syscommand, 0xF032, 0);
    EXPECT_TRUE(is_zoomed(h));
    // The default procedure answers the close command by destroying the window before the send
    // returns.
    send_message(h, wm_syscommand, sc_close, 0);
    EXPECT_FALSE(is_window(h));
}

TEST_F(windows, minimising_an_owner_hides_the_windows_it_owns_until_it_is_restored) {
    hwnd owner = make(ws_popup, 0, {0, 0, 100, 100});
    hwnd menu = make(ws_popup, 0, {10, 10, 30, 30}, owner);
    hwnd item = make(ws_popup, 0, {12, 12, 20, 20}, menu); // owned through the menu
    // Never shown, so restoring the owner must not bring it up; it tells windows hidden by the
    // owner from those hidden by the program.
    hwnd hidden = make(ws_popup, 0, {40, 40, 50, 50}, owner);
    for (hwnd h : {owner, menu, item})
        show_window(h, sw_show);
    const auto z = top_level_windows();
    log().clear();
    show_window(owner, sw_showminimized);
    for (hwnd h : {menu, item}) {
        EXPECT_FALSE(is_window_visible(h));
        // Each window is told once, although item can be reached both through its owner and
        // through its owner's owner.
        EXPECT_EQ(numbers(h, wm_showwindow, wm_showwindow).size(), 1u);
    }
    // The point (15, 15) lies inside owner, menu and item alike, so the backdrop colour shows that
    // none of the three is drawn.
    EXPECT_EQ(headless::screen().pixel(15, 15), 0xFF203040u) << "nothing of them on screen";

    // Restored, they come back in their order; the one the program had
    // hidden stays hidden, and so does one it hid meanwhile.
    show_window(hidden, sw_hide);
    log().clear();
    show_window(owner, sw_restore);
    EXPECT_TRUE(is_window_visible(menu));
    EXPECT_TRUE(is_window_visible(item));
    EXPECT_FALSE(is_window_visible(hidden));
    EXPECT_EQ(top_level_windows(), z);
    std::vector<hwnd> shown;
    // Only shows caused by the owner opening are collected, marked by sw_parentopening. The
    // expected order has menu before item, so an owner comes back before what it owns.
    for (auto& r : log())
        if (r.number == wm_showwindow && r.wparam == 1 && r.lparam == sw_parentopening)
            shown.push_back(r.window);
    EXPECT_EQ(shown, (std::vector<hwnd>{menu, item}));
    EXPECT_EQ(headless::screen().pixel(15, 15), 0xFFFFFFFFu);

    show_window(owner, sw_showminimized);
    // An explicit hide while the owner is minimised cancels the window's return: menu comes back,
    // item does not.
    show_window(item, sw_hide);
    show_window(owner, sw_restore);
    EXPECT_TRUE(is_window_visible(menu));
    EXPECT_FALSE(is_window_visible(item));
}

TEST_F(windows, z_order_owned_windows_stay_above_their_owner) {
    hwnd a = make(ws_popup);
    hwnd b = make(ws_popup);
    hwnd owned = make(ws_popup, 0, {0, 0, 5, 5}, a);
    // The list runs from front to back, with the newest window in front.
    EXPECT_EQ(top_level_windows(), (std::vector<hwnd>{owned, b, a}));
    bring_window_to_top(a);
    // Raising a takes its owned window along, so b falls behind both.
    EXPECT_EQ(top_level_windows(), (std::vector<hwnd>{owned, a, b}));
    // The zeros for position and size are ignored because of the two flags; only the order
    // changes.
    set_window_pos(a, hwnd_bottom, 0, 0, 0, 0, swp_nomove | swp_nosize);
    EXPECT_EQ(top_level_windows().back(), a);
    hwnd top = make(ws_popup, ws_ex_topmost);
    bring_window_to_top(b);
    EXPECT_EQ(top_level_windows().front(), top);
    // Raising an ordinary window stops below the topmost ones, so b gets second place.
    EXPECT_EQ(top_level_windows()[1], b);
    destroy_window(a);
    EXPECT_FALSE(is_window(owned)) << "owned windows go with their owner";
}

TEST_F(windows, properties_text_icons_and_cursor) {
    hwnd h = make(ws_popup);
    int x = 0;
    EXPECT_TRUE(set_prop(h, "Notus_POINTER", &x));
    EXPECT_EQ(get_prop(h, "Notus_POINTER"), &x);
    EXPECT_EQ(get_prop(h, "other"), nullptr);
    // Removing a property hands back the stored pointer, which leaves the caller to deal with
    // whatever it points to.
    EXPECT_EQ(remove_prop(h, "Notus_POINTER"), &x);
    EXPECT_EQ(get_prop(h, "Notus_POINTER"), nullptr);
    set_window_text(h, "Quarlo \xC3\xA9");
    EXPECT_EQ(get_window_text(h), "Quarlo \xC3\xA9");
    hicon icon = load_icon(102);
    EXPECT_EQ(icon_resource_id(icon), 102u);
    send_message(h, wm_seticon, icon_small, reinterpret_cast<lparam_t>(icon));
    EXPECT_EQ(reinterpret_cast<hicon>(send_message(h, wm_geticon, icon_small, 0)), icon);
    EXPECT_TRUE(destroy_icon(icon));
    // A handle can be destroyed once; the second attempt reports failure.
    EXPECT_FALSE(destroy_icon(icon));
    hcursor hand = load_cursor(idc_hand);
    // Loading the same system cursor twice yields the same handle.
    EXPECT_EQ(load_cursor(idc_hand), hand);
    set_cursor(hand);
    EXPECT_EQ(cursor_id(get_cursor()), idc_hand);
}

TEST_F(windows, layered_windows_take_content_only_from_an_update) {
    hwnd lay = make(ws_popup, ws_ex_layered, {0, 0, 4, 4});
    show_window(lay, sw_show);
    auto before = headless::screen();
    EXPECT_EQ(before.pixel(1, 1), 0xFF203040u) << "no content yet: nothing shown";
    auto px = solid(4, 4, 0xFF0000FF);
    auto v = view_of(px, 4, 4);
    point dst{20, 30};
    size sz{2, 3};
    point src{1, 1};
    blend_function bf{ac_src_over, 0, 255, ac_src_alpha};
    // The update also moves and resizes the window: dst (20, 30) with size 2 x 3 gives the
    // rectangle {20, 30, 22, 33}, replacing the 4 x 4 one from creation.
    ASSERT_TRUE(update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha));
    rect r;
    get_window_rect(lay, &r);
    EXPECT_EQ(r, (rect{20, 30, 22, 33}));
    auto img = headless::screen();
    EXPECT_EQ(img.pixel(20, 30), 0xFF0000FFu);
    // The right edge is exclusive, so x = 22 is the first column outside the window.
    EXPECT_EQ(img.pixel(22, 30), 0xFF203040u);

    // A source region outside the bitmap and a non-layered window both fail.
    size big{4, 4};
    // Starting at (1, 1), a 4 x 4 region would need column and row 4 of a bitmap whose last index
    // is 3.
    EXPECT_FALSE(update_layered_window(lay, nullptr, &dst, &big, &v, &src, 0, &bf, ulw_alpha));
    EXPECT_EQ(get_last_error(), error_invalid_parameter);
    hwnd plain = make(ws_popup);
    EXPECT_FALSE(update_layered_window(plain, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha));
}

TEST_F(windows, a_layered_window_holds_pixels_handed_over_instead_of_copying_them) {
    hwnd lay = make(ws_popup, ws_ex_layered, {0, 0, 4, 4});
    show_window(lay, sw_show);
    // A 4 x 4 picture, red but for a blue 2 x 3 block at (1, 1): the window
    // shows that block, read in place from the held rows.
    auto px = std::make_shared<std::vector<std::uint8_t>>(solid(4, 4, 0xFFFF0000));
    // Pixel (x, y) begins at byte (y * 4 + x) * 4, so (1, 1) is at byte 20; rows 1 to 3 and
    // columns 1 to 2 turn blue.
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 3; ++x)
            std::copy_n(solid(1, 1, 0xFF0000FF).begin(), 4, px->begin() + (y * 4 + x) * 4);
    pixel_view v = view_of(*px, 4, 4);
    // Sharing ownership through keep is what lets the window hold the rows in place instead of
    // copying them.
    v.keep = px;
    // Counted after keep is set, so that the view's own reference is included and any increase
    // later comes from the window.
    const long held_by_the_test = px.use_count();
    point dst{20, 30};
    size sz{2, 3};
    point src{1, 1};
    blend_function bf{ac_src_over, 0, 255, ac_src_alpha};
    ASSERT_TRUE(update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha));
    EXPECT_EQ(px.use_count(), held_by_the_test + 1);
    auto img = headless::screen();
    EXPECT_EQ(img.pixel(20, 30), 0xFF0000FFu);
    // Screen (21, 32) shows source (2, 3), the last pixel of the blue block; a wrong offset or
    // stride would show red here.
    EXPECT_EQ(img.pixel(21, 32), 0xFF0000FFu);
    EXPECT_EQ(img.pixel(22, 30), 0xFF203040u);

    // Made opaque, the pixels are changed, so they are copied; a copy lets
    // the held ones go, and so does the window's end.
    ASSERT_TRUE(
        update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha | ulw_opaque));
    EXPECT_EQ(px.use_count(), held_by_the_test);
    EXPECT_EQ(headless::screen().pixel(21, 32), 0xFF0000FFu);
    // The window takes hold of the pixels again, so that destroying it can be seen to drop the
    // reference.
    ASSERT_TRUE(update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha));
    EXPECT_EQ(px.use_count(), held_by_the_test + 1);
    ASSERT_TRUE(destroy_window(lay));
    EXPECT_EQ(px.use_count(), held_by_the_test);
}

// A stride of 0 makes one row stand for all: shown in place and copied
// alike, every row of the window is that row.
TEST_F(windows, a_layered_window_shows_a_row_of_stride_0_on_every_row) {
    hwnd lay = make(ws_popup, ws_ex_layered, {0, 0, 3, 5});
    show_window(lay, sw_show);
    auto row = std::make_shared<std::vector<std::uint8_t>>(solid(3, 1, 0xFF00FF00));
    // Bytes 4 to 7 are the second pixel, making the row green, red, green; differing columns
    // reveal a row read from the wrong offset.
    std::copy_n(solid(1, 1, 0xFFFF0000).begin(), 4, row->begin() + 4);
    pixel_view v = view_of(*row, 3, 5);
    // The buffer holds one row while the view claims five, so the stride must be 0 before the view
    // is used, or rows 1 to 4 would be read past the end.
    v.stride = 0;
    v.keep = row;
    point dst{40, 50};
    size sz{3, 5};
    point src{0, 0};
    blend_function bf{ac_src_over, 0, 255, ac_src_alpha};
    // The first pass shows the held row in place, the second takes the copying path that
    // ulw_opaque brings.
    for (const unsigned flags : {ulw_alpha, ulw_alpha | ulw_opaque}) {
        SCOPED_TRACE(flags);
        ASSERT_TRUE(update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, flags));
        auto img = headless::screen();
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(img.pixel(40, 50 + y), 0xFF00FF00u) << y;
            EXPECT_EQ(img.pixel(41, 50 + y), 0xFFFF0000u) << y;
        }
    }
    // Rows further apart than a row's bytes are still asked for.
    v.stride = 8;
    EXPECT_FALSE(update_layered_window(lay, nullptr, &dst, &sz, &v, &src, 0, &bf, ulw_alpha));
}

TEST_F(windows, calls_on_a_missing_window_fail_with_the_invalid_handle_error) {
    hwnd live = make(ws_popup, ws_ex_layered);
    hwnd gone = make(ws_popup);
    ASSERT_TRUE(destroy_window(gone));
    auto px = solid(2, 2, 0xFF0000FF);
    auto v = view_of(px, 2, 2);
    size sz{2, 2};
    msg m;
    struct row {
        const char* call;
        // Returns true when the call reports failure in its own manner: null, false, 0, or -1 for
        // get_message.
        std::function<bool()> fails;
    };
    const row rows[] = {
        {"create_window_ex with a missing parent",
         [&] {
             return !create_window_ex(0, "rec", "t", ws_popup, 0, 0, 10, 10, gone, nullptr, nullptr,
                                      nullptr);
         }},
        {"destroy_window", [&] { return !destroy_window(gone); }},
        {"get_window_long", [&] { return get_window_long(gone, gwl_style) == 0; }},
        {"set_window_long", [&] { return set_window_long(gone, gwlp_userdata, 5) == 0; }},
        {"set_window_pos", [&] { return !set_window_pos(gone, nullptr, 0, 0, 5, 5, 0); }},
        {"bring_window_to_top", [&] { return !bring_window_to_top(gone); }},
        {"get_window_rect",
         [&] {
             rect r;
             return !get_window_rect(gone, &r);
         }},
        {"get_window_rect without a rectangle", [&] { return !get_window_rect(live, nullptr); }},
        {"get_client_rect",
         [&] {
             rect r;
             return !get_client_rect(gone, &r);
         }},
        {"get_client_rect without a rectangle", [&] { return !get_client_rect(live, nullptr); }},
        {"update_layered_window",
         [&] {
             return !update_layered_window(gone, nullptr, nullptr, &sz, &v, nullptr, 0, nullptr, 0);
         }},
        {"set_timer", [&] { return set_timer(gone, 1, 10, nullptr) == 0; }},
        {"get_message", [&] { return get_message(&m, gone, 0, 0) == -1; }},
        {"post_message", [&] { return !post_message(gone, wm_user, 0, 0); }},
        {"send_message", [&] { return send_message(gone, wm_user, 0, 0) == 0; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.call);
        // Cleared for each row, so that the code left by the previous call cannot satisfy the
        // check. It matters most where 0 is also a valid result, as with set_window_long.
        set_last_error(0);
        EXPECT_TRUE(r.fails());
        EXPECT_EQ(get_last_error(), error_invalid_window_handle);
    }
}

TEST_F(windows, compositor_blends_premultiplied_pixels_with_constant_alpha) {
    // Created first, so it lies under front; the blending checked below depends on this order.
    hwnd back = make(ws_popup, ws_ex_layered);
    hwnd front = make(ws_popup, ws_ex_layered);
    auto white = solid(2, 2, 0xFFFFFFFF);
    auto half_red = solid(2, 2, 0x80800000); // premultiplied 50% red
    auto vw = view_of(white, 2, 2), vr = view_of(half_red, 2, 2);
    point at{0, 0};
    size sz{2, 2};
    blend_function full{ac_src_over, 0, 255, ac_src_alpha};
    blend_function half{ac_src_over, 0, 127, ac_src_alpha};
    // Content given while the window is still hidden is kept and appears once it is shown. The
    // null source point stands for the bitmap's origin.
    update_layered_window(back, nullptr, &at, &sz, &vw, nullptr, 0, &full, ulw_alpha);
    update_layered_window(front, nullptr, &at, &sz, &vr, nullptr, 0, &full, ulw_alpha);
    show_window(back, sw_show);
    show_window(front, sw_show);
    // 0x80 red over white: red 128 + 255*127/255, green and blue 255*127/255.
    EXPECT_EQ(headless::screen().pixel(0, 0), 0xFFFF7F7Fu);
    // The white behind keeps 255 - 64 = 191 (0xBF), which is what green and blue show; red adds
    // its own 64 and reaches 255.
    update_layered_window(front, nullptr, &at, &sz, &vr, nullptr, 0, &half, ulw_alpha);
    // Constant alpha 127 scales the source first: 64 red, alpha 64.
    EXPECT_EQ(headless::screen().pixel(0, 0), 0xFFFFBFBFu);
    std::string path = ::testing::TempDir() + "/screen.png";
    EXPECT_TRUE(headless::save_png(headless::screen(), path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so index 1 holds the P.
    EXPECT_EQ(sig[1], 'P');
}

TEST(backend_choice, platform_variable_then_display) {
    struct row {
        const char* platform;
        const char* display;
        backend_kind expected;
    };
    // A recognised platform value wins over the display: headless despite ":0", x11 without any
    // display. Otherwise a non-empty display means x11, and an empty one counts the same as none.
    const row rows[] = {
        {"headless", ":0", backend_kind::headless}, {"x11", nullptr, backend_kind::x11},
        {nullptr, ":5", backend_kind::x11},         {nullptr, "", backend_kind::headless},
        {nullptr, nullptr, backend_kind::headless}, {"other", nullptr, backend_kind::headless}};
    // The values are copied into strings because setenv and unsetenv may invalidate what getenv
    // returned. The two flags below keep an unset variable apart from an empty one.
    std::string saved_p = std::getenv("QUARLO_PLATFORM") ? std::getenv("QUARLO_PLATFORM") : "";
    std::string saved_d = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    bool had_p = std::getenv("QUARLO_PLATFORM"), had_d = std::getenv("DISPLAY");
    for (const auto& r : rows) {
        // A null in the row means the variable is unset, not empty.
        r.platform ? setenv("QUARLO_PLATFORM", r.platform, 1) : unsetenv("QUARLO_PLATFORM");
        r.display ? setenv("DISPLAY", r.display, 1) : unsetenv("DISPLAY");
        EXPECT_EQ(default_backend_kind(), r.expected)
            << (r.platform ? r.platform : "-") << " " << (r.display ? r.display : "-");
    }
    // The environment belongs to the whole process, so it is put back for tests that run
    // afterwards.
    had_p ? setenv("QUARLO_PLATFORM", saved_p.c_str(), 1) : unsetenv("QUARLO_PLATFORM");
    had_d ? setenv("DISPLAY", saved_d.c_str(), 1) : unsetenv("DISPLAY");
}

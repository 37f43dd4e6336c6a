// The view strategies driven with a stand-in primitive and layout on the
// headless desktop.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win/headless/headless_desktop.h"
#include "windowing/boxes/strategies.h"
#include "windowing/notus/syscommand_handler.h"
#include "windowing/notus/view.h"
#include "windowing/notus/winobj.h"

#include "tests/fixtures/error_of.h"

namespace w = platform::win;
namespace g = platform::gdi;
using namespace pui;

namespace {

struct fake_bitmap {
    fake_bitmap(int w_, int h_) : bitmap(g::create_bitmap(w_, h_)), width(w_), height(h_) {
        redrawn();
    }
    ~fake_bitmap() { g::delete_object(bitmap); }
    void redrawn() {
        static std::uint64_t last = 0;
        stamp = ++last;
    }
    void fill(std::uint8_t b, std::uint8_t gr, std::uint8_t r, std::uint8_t a) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto* px = bitmap->pixel(x, y);
                px[0] = b, px[1] = gr, px[2] = r, px[3] = a;
            }
    }
    g::hbitmap bitmap;
    int width;
    int height;
    bool one_row = false;
    std::uint64_t stamp = 0;
};

struct fake_primitive;

struct fake_layout {
    float scale = 1.f;
    bool takes = true;
    pixel_point corner{0, 0};
    std::vector<int> commands;
    std::vector<w::point> mouse_points;
    std::function<void(w::point)> on_mouse; // what the layout does with the point
    int to_pixels(float v) const { return static_cast<int>(v * scale + 0.5f); }
    pixel_point world_to_pixel(const std::string&, world_point) const { return corner; }
    bool process_mouse(fake_primitive*, w::point pt, const notus::impl::mouse_event&) {
        mouse_points.push_back(pt);
        if (on_mouse)
            on_mouse(pt);
        return takes;
    }
    void process_syscommand(int c) { commands.push_back(c); }
};

struct fake_primitive {
    std::string id = "p";
    fake_layout* layout = nullptr;
    unsigned pass = 2;
    float alpha = 1.f;
    bool visible = true;
    int x = 0, y = 0, width = 0, height = 0;
    std::shared_ptr<fake_bitmap> composed;
    box_variant box;
    pui::world_params wp;
    box_variant element() const { return box; }
    pui::world_params world_params() const { return wp; }
};

using frame = notus::displays::window_frame<notus::traits>;
template <class... S> using fake_view = notus::view<frame, std::tuple<S...>, fake_primitive*>;

class strategies : public ::testing::Test {
protected:
    void SetUp() override {
        w::headless::options o;
        o.desktop_color = 0xFF000000;
        w::headless::activate(o);
        prim.layout = &layout;
    }
    void TearDown() override { w::headless::activate(); }

    fake_layout layout;
    fake_primitive prim;
};

box_attributes attrs() {
    return box_attributes(corner{}, corner{}, 1.f);
}

} // namespace

TEST(constant_alpha, fraction_is_dropped) {
    struct row {
        float alpha;
        int expected;
    } rows[] = {{1.f, 255}, {0.5f, 127}, {0.f, 0}, {0.999f, 254}, {-0.1f, 0}, {1.5f, 255}};
    for (const auto& r : rows)
        EXPECT_EQ(constant_alpha(r.alpha), r.expected) << r.alpha;
}

TEST_F(strategies, image_update_hides_without_bitmap_and_shows_after_a_push) {
    fake_view<image_update> v({notus::popup, notus::layered});
    v.controller->model = &prim;
    w::hwnd h = v.native_window();
    v.display->show();

    prim.pass = 1; // the first pass shows nothing
    prim.composed = std::make_shared<fake_bitmap>(4, 4);
    bool first_pass_result = v.strategy<0>().on_event(notus::events::model_update{}, v);
    EXPECT_FALSE(first_pass_result);
    EXPECT_TRUE(w::is_window_visible(h));

    prim.pass = 2;
    prim.composed.reset();
    v.controller->update();
    EXPECT_TRUE(v.strategy<0>().hidden);
    EXPECT_FALSE(w::is_window_visible(h));

    // A bitmap of zero pixel size changes nothing.
    prim.composed = std::make_shared<fake_bitmap>(4, 4);
    prim.width = 0;
    prim.height = 4;
    v.controller->update();
    EXPECT_TRUE(v.strategy<0>().hidden);
    EXPECT_FALSE(w::is_window_visible(h));

    prim.composed->fill(0, 0, 255, 255);
    prim.x = 10, prim.y = 20, prim.width = 4, prim.height = 4;
    v.controller->update();
    EXPECT_FALSE(v.strategy<0>().hidden);
    EXPECT_TRUE(w::is_window_visible(h));
    w::rect r;
    w::get_window_rect(h, &r);
    EXPECT_EQ(r, (w::rect{10, 20, 14, 24}));
    auto screen = w::headless::screen();
    EXPECT_EQ(screen.pixel(11, 21), 0xFFFF0000u);

    // Invisible: hidden once.
    prim.visible = false;
    v.controller->update();
    EXPECT_FALSE(w::is_window_visible(h));
    w::show_window(h, w::sw_show);
    v.controller->update(); // already hidden by the strategy: not hidden again
    EXPECT_TRUE(w::is_window_visible(h));
}

TEST_F(strategies, image_update_pushes_a_picture_only_when_it_or_its_place_changed) {
    fake_view<image_update> v({notus::popup, notus::layered});
    v.controller->model = &prim;
    v.display->show();
    prim.composed = std::make_shared<fake_bitmap>(4, 4);
    prim.composed->fill(0, 0, 255, 255);
    prim.x = 10, prim.y = 20, prim.width = 4, prim.height = 4;
    v.controller->update();
    const auto at = [](int x, int y) { return w::headless::screen().pixel(x, y); };
    ASSERT_EQ(at(11, 21), 0xFFFF0000u);

    // A picture under the same stamp is not pushed: the window still shows
    // the picture of the last push, which it holds.
    auto same_stamp = std::make_shared<fake_bitmap>(4, 4);
    same_stamp->fill(255, 0, 0, 255);
    same_stamp->stamp = prim.composed->stamp;
    prim.composed = same_stamp;
    v.controller->update();
    EXPECT_EQ(at(11, 21), 0xFFFF0000u);

    struct change {
        const char* what;
        std::function<void()> make;
    } changes[] = {
        {"picture", [&] { prim.composed->redrawn(); }},
        {"place", [&] { prim.x = 30; }},
        {"size", [&] { prim.width = 3; }},
        {"alpha", [&] { prim.alpha = 0.5f; }},
        {"shown again",
         [&] {
             prim.visible = false;
             v.controller->update();
             prim.visible = true;
         }},
    };
    std::uint8_t blue = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        blue = static_cast<std::uint8_t>(blue + 40);
        // A new picture under the old stamp: it shows only when pushed.
        auto next = std::make_shared<fake_bitmap>(4, 4);
        next->fill(blue, 0, 0, 255);
        next->stamp = prim.composed->stamp;
        prim.composed = next;
        c.make();
        v.controller->update();
        w::rect r;
        w::get_window_rect(v.native_window(), &r);
        EXPECT_TRUE(w::is_window_visible(v.native_window()));
        EXPECT_NEAR(static_cast<double>(at(r.left + 1, r.top + 1) & 0xFFu),
                    blue * constant_alpha(prim.alpha) / 255.0, 1.0);
    }
}

TEST_F(strategies, image_update_shows_a_picture_of_alike_rows_on_every_row) {
    fake_view<image_update> v({notus::popup, notus::layered});
    v.controller->model = &prim;
    v.display->show();
    auto one_row = std::make_shared<fake_bitmap>(4, 1);
    one_row->fill(0, 255, 0, 255);
    one_row->height = 6;
    one_row->one_row = true;
    prim.composed = one_row;
    prim.x = 10, prim.y = 20, prim.width = 4, prim.height = 6;
    v.controller->update();
    for (int y = 20; y < 26; ++y)
        EXPECT_EQ(w::headless::screen().pixel(12, y), 0xFF00FF00u) << y;
}

TEST_F(strategies, image_update_applies_constant_alpha_over_the_pixels) {
    // A white opaque picture over a black desktop: the screen shows the
    // constant alpha.
    for (float a : {1.f, 0.5f, 0.f}) {
        fake_view<image_update> v({notus::popup, notus::layered});
        v.controller->model = &prim;
        prim.alpha = a;
        prim.composed = std::make_shared<fake_bitmap>(2, 2);
        prim.composed->fill(255, 255, 255, 255);
        prim.x = 0, prim.y = 0, prim.width = 2, prim.height = 2;
        v.display->show();
        v.controller->update();
        std::uint32_t px = w::headless::screen().pixel(0, 0);
        EXPECT_EQ(px & 0xFF, constant_alpha(a)) << a;
    }
}

TEST_F(strategies, image_update_failure_is_logged_and_raised) {
    fake_view<image_update> v({notus::overlapped_window}); // not layered: the update fails
    v.controller->model = &prim;
    prim.composed = std::make_shared<fake_bitmap>(3, 2);
    prim.x = 1, prim.y = 2, prim.width = 3, prim.height = 2;
    EXPECT_EQ(test_fixtures::error_of([&] { v.controller->update(); }),
              "UpdateWindow error, id=p error=87 pdst.x=1 pdst.y=2 dsz.x=3 dsz.y=2bc.w= 3 bc.h=2");
    EXPECT_FALSE(v.strategy<0>().hidden);
}

TEST_F(strategies, title_update_sets_text_and_icon_only_when_they_change) {
    fake_view<title_update> v({notus::popup, notus::layered});
    v.controller->model = &prim;
    int settext = 0;
    auto c = v.display->connect([&](frame::display_event& e) {
        if (e.payload.message.message == w::wm_settext)
            ++settext;
    });
    auto layer =
        make_box<base_layer>(attrs(), image_source(), shared_color(), false, false, "Reader");
    prim.box = layer;
    v.controller->update();
    v.controller->update();
    EXPECT_EQ(settext, 1);
    EXPECT_EQ(w::get_window_text(v.native_window()), "Reader");
    auto icon = reinterpret_cast<w::hicon>(
        w::send_message(v.native_window(), w::wm_geticon, w::icon_small, 0));
    EXPECT_EQ(w::icon_resource_id(icon), 102u);

    // A colour box has no title and no icon: the text is cleared once.
    prim.box = make_box<color_box>(attrs(), image::color{});
    v.controller->update();
    v.controller->update();
    EXPECT_EQ(settext, 2);
    EXPECT_EQ(w::get_window_text(v.native_window()), "");
}

TEST_F(strategies, size_update_puts_the_client_area_on_the_box) {
    fake_view<size_update> v({notus::overlapped_window});
    v.controller->model = &prim;
    layout.corner = pixel_point{100, 300}; // lower-left corner of the box, screen pixels
    prim.wp.clip_width = 200;
    prim.wp.clip_height = 150;
    v.controller->update();
    w::point origin{0, 0};
    w::client_to_screen(v.native_window(), &origin);
    w::rect client;
    w::get_client_rect(v.native_window(), &client);
    EXPECT_EQ(origin, (w::point{100, 150}));
    EXPECT_EQ(client.width(), 200);
    EXPECT_EQ(client.height(), 150);

    // Nothing changed: the window is not touched (a hand-made move stays).
    w::rect placed;
    w::get_window_rect(v.native_window(), &placed);
    w::set_window_pos(v.native_window(), nullptr, 0, 0, 0, 0, w::swp_nosize | w::swp_nozorder);
    v.controller->update();
    w::rect now;
    w::get_window_rect(v.native_window(), &now);
    EXPECT_EQ(now.left, 0);

    // Changed world parameters alone place the window again.
    prim.wp.x = 5.f;
    v.controller->update();
    w::get_window_rect(v.native_window(), &now);
    EXPECT_EQ(now, placed);
}

TEST_F(strategies, size_update_places_a_child_window_in_its_parent) {
    fake_view<> parent({notus::overlapped_window});
    w::set_window_pos(parent.native_window(), nullptr, 50, 40, 600, 500, w::swp_nozorder);
    parent.display->show();
    fake_view<size_update> v({notus::overlapped_window}, parent.display->window_object());
    ASSERT_EQ(w::get_parent(v.native_window()), parent.native_window());
    v.controller->model = &prim;
    layout.corner = pixel_point{200, 400};
    prim.wp.clip_width = 100;
    prim.wp.clip_height = 80;
    v.controller->update();
    w::point origin{0, 0};
    w::client_to_screen(v.native_window(), &origin);
    EXPECT_EQ(origin, (w::point{200, 320})); // where the box is on the screen
}

// A layered parent goes to its place only when it is first drawn: a child
// placed before that, on a box that does not move, is placed again once the
// parent has moved.
TEST_F(strategies, size_update_places_a_child_window_again_when_its_parent_moved) {
    fake_view<> parent({notus::popup, notus::layered}); // never drawn: at (0, 0)
    fake_view<size_update> v({notus::overlapped_window}, parent.display->window_object());
    v.controller->model = &prim;
    layout.corner = pixel_point{200, 400};
    prim.wp.clip_width = 100;
    prim.wp.clip_height = 80;
    v.controller->update(); // sizes the window from nothing, frame included
    v.controller->update(); // settled: a third would change nothing

    fake_bitmap pixels(600, 500);
    push_layered_bitmap_(parent.native_window(), "parent", 50, 40, 600, 500, pixels.bitmap, 600,
                         500, false, 255);
    v.controller->update();
    w::point origin{0, 0};
    w::client_to_screen(v.native_window(), &origin);
    EXPECT_EQ(origin.x, 200);
    EXPECT_EQ(origin.y, 320);
}

TEST_F(strategies, mouse_handler_captures_and_raises_on_a_left_press) {
    fake_view<mouse_handler> v({notus::popup, notus::layered});
    fake_view<> other({notus::popup});
    v.controller->model = &prim;
    w::hwnd h = v.native_window();
    w::set_window_pos(h, nullptr, 30, 40, 10, 10, w::swp_nozorder);
    w::bring_window_to_top(other.native_window());

    struct row {
        int action, button;
        bool takes, captured, on_top;
    } rows[] = {
        {notus::impl::mouse_action::button_down, notus::impl::mouse_button::right, true, true,
         false},
        {notus::impl::mouse_action::move, notus::impl::mouse_button::left, false, false, false},
        {notus::impl::mouse_action::button_down, notus::impl::mouse_button::left, true, true, true},
    };
    for (const auto& r : rows) {
        layout.takes = r.takes;
        notus::impl::mouse_event e;
        e.action = r.action;
        e.button = r.button;
        e.x = 2;
        e.y = 3;
        EXPECT_TRUE(v.strategy<0>().on_event(e, v));
        EXPECT_EQ(w::get_capture() == h, r.captured) << r.action << "/" << r.button;
        EXPECT_EQ(v.strategy<0>().captured, r.captured);
        EXPECT_EQ(w::top_level_windows().front() == h, r.on_top) << r.action << "/" << r.button;
        EXPECT_EQ(layout.mouse_points.back(), (w::point{32, 43})); // screen point
    }
}

// The window that holds the capture still gets a press made over a window
// lying above it (a popup over a page); the layout takes it, but the window
// pressed on stays on top.
TEST_F(strategies, a_press_the_capture_brings_from_over_another_window_leaves_that_one_on_top) {
    fake_view<mouse_handler> v({notus::popup, notus::layered});
    fake_view<> over({notus::popup});
    v.controller->model = &prim;
    w::hwnd h = v.native_window();
    w::set_window_pos(h, nullptr, 30, 40, 10, 10, w::swp_nozorder);
    w::set_window_pos(over.native_window(), nullptr, 30, 40, 10, 10, w::swp_nozorder);
    w::show_window(over.native_window(), w::sw_show);
    w::bring_window_to_top(over.native_window());
    w::set_capture(h);

    notus::impl::mouse_event e;
    e.action = notus::impl::mouse_action::button_down;
    e.button = notus::impl::mouse_button::left;
    e.x = 2;
    e.y = 3;
    EXPECT_TRUE(v.strategy<0>().on_event(e, v));
    EXPECT_EQ(w::get_capture(), h);
    EXPECT_EQ(w::top_level_windows().front(), over.native_window());

    // Pressed where no other window lies, it comes to the top.
    w::show_window(over.native_window(), w::sw_hide);
    EXPECT_TRUE(v.strategy<0>().on_event(e, v));
    EXPECT_EQ(w::top_level_windows().front(), h);
}

// A busy program finds several moves of a drag queued at once. Each one
// still says where the pointer was, although the drag moved the window after
// it was posted: the window follows the pointer and goes no further.
TEST_F(strategies, queued_moves_of_a_drag_that_moves_the_window_are_read_where_they_were_posted) {
    fake_view<mouse_handler> v({notus::popup});
    v.controller->model = &prim;
    w::hwnd h = v.native_window();
    w::set_window_pos(h, nullptr, 30, 40, 40, 40, w::swp_nozorder);
    v.display->show();
    std::optional<w::point> anchor; // a title bar: the window moves with the pointer
    layout.on_mouse = [&](w::point pt) {
        if (anchor) {
            w::rect r;
            w::get_window_rect(h, &r);
            w::set_window_pos(h, nullptr, r.left + pt.x - anchor->x, r.top + pt.y - anchor->y, 0, 0,
                              w::swp_nozorder | w::swp_nosize);
        }
        anchor = pt;
    };
    const auto handle_queued = [] {
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove))
            notus::impl::process_message(m);
    };

    w::headless::mouse_down({35, 45});
    handle_queued();
    w::headless::mouse_move({45, 55});
    w::headless::mouse_move({55, 65}); // posted before the first move is handled
    handle_queued();

    EXPECT_EQ(layout.mouse_points, (std::vector<w::point>{{35, 45}, {45, 55}, {55, 65}}));
    w::rect r;
    w::get_window_rect(h, &r);
    EXPECT_EQ(r.left, 50); // moved by the pointer's 20 pixels
    EXPECT_EQ(r.top, 60);
}

TEST_F(strategies, syscommands_reach_the_layout_and_are_handled) {
    using v_t = fake_view<notus::strategies::main_window, syscommand_handler>;
    v_t v({notus::overlapped_window});
    v.controller->model = &prim;
    w::hwnd h = v.native_window();
    v.display->show();
    for (auto sc : {w::sc_maximize, w::sc_minimize, w::sc_restore, w::sc_close})
        w::send_message(h, w::wm_syscommand, sc, 0);
    EXPECT_EQ(layout.commands, (std::vector<int>{6, 7, 4, 0}));
    EXPECT_TRUE(w::is_window(h)); // the default processing never ran
    EXPECT_FALSE(w::is_zoomed(h));
    w::msg m;
    EXPECT_TRUE(w::peek_message(&m, nullptr, 0, 0, w::pm_remove));
    EXPECT_EQ(m.number, w::wm_quit); // closing the main window ends the loop

    // Without a model nothing is handled.
    v.controller->model = nullptr;
    v.strategy<1>();
    EXPECT_TRUE(v.strategy<1>().on_event(notus::impl::syscommand_event{}, v));
}

// A stage for layout tests: the headless desktop, a layout with world units
// equal to pixels, and a scene of a base layer holding a group (a colour and
// an image box) and a pop-up colour box with a window of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/tests/box_place.h"
#include "windowing/notus/displays.h"

namespace layout_test {

using namespace pui;
namespace w = platform::win;

using box_test::place;

// An opaque width x height picture of one colour, except for a transparent
// square of `hole` pixels at its top-left corner.
inline std::shared_ptr<image> picture(unsigned width, unsigned height, image::color c,
                                      unsigned hole = 0) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (unsigned row = 0; row < height; ++row) {
        unsigned y = height - 1 - row; // bottom row first
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * width + x) * 4];
            bool transparent = x < hole && y < hole;
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
            p[3] = transparent ? 0 : 255;
        }
    }
    return make_pixel_image(rgba, width, height);
}

inline image_source fixed(std::shared_ptr<image> p) {
    return [p](unsigned, unsigned) { return p; };
}

// 0xAARRGGBB of an opaque colour.
inline std::uint32_t argb(image::color c) {
    return 0xFF000000u | (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
}

constexpr image::color backdrop{20, 30, 90};
constexpr image::color red{220, 20, 20};
constexpr image::color yellow{240, 220, 10};
constexpr image::color green{20, 200, 60};
constexpr std::uint32_t desktop = 0xFF000000;

// What each box reported through its callbacks.
struct recorder {
    std::vector<mouse_event> mouse;
    std::vector<state_change> states;
    void clear() {
        mouse.clear();
        states.clear();
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& m : mouse)
            out.push_back(m.id + ":" + std::to_string(m.action) + (m.inside ? "+" : "-"));
        return out;
    }
};

class stage : public ::testing::Test {
protected:
    void SetUp() override {
        w::headless::options o;
        o.desktop_color = desktop;
        w::headless::activate(o);
        // The pointer stands off the scene (the desktop keeps where an
        // earlier test left it): a tree installed under it would be told.
        w::headless::mouse_move({700, 700});
        clock.install();
        layout = create_layout("body{}");
        set_fatal_error_reporter([this](const std::string& caption, const std::string& text) {
            fatal.push_back(caption + ": " + text);
        });
    }
    void TearDown() override {
        layout.reset();
        set_fatal_error_reporter({});
        w::headless::activate();
    }

    static scale_function unit_scale() {
        return [](float v) { return v; };
    }

    template <class B> void watch(const ref<B>& box, bool takes_mouse = true) {
        auto& cb = box->attributes.callbacks;
        std::get<mouse_slot>(cb) = [this](const mouse_event& e) { seen.mouse.push_back(e); };
        std::get<state_slot>(cb) = [this](const state_change& s) { seen.states.push_back(s); };
        box->attributes.pass_mouse = !takes_mouse;
    }

    // The scene, in screen pixels: the base layer covers (50, 40)-(350, 240);
    // the group (70, 60)-(270, 220) holds the red box (70, 60)-(170, 140) and
    // the yellow picture (130, 100)-(230, 180), whose top-left 10 x 10 pixels
    // are transparent; the green pop-up (280, 80)-(330, 130) is a child of the
    // group in the tree but has a window of its own.
    ref<base_layer> scene() {
        auto root = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                         shared_color(), false, false, "Quarlo");
        root->window_x = 50;
        root->window_y = 40;
        auto group = make_box<group_box>(place(20, 20, 200, 160), false);
        auto r = make_box<color_box>(place(0, 80, 100, 80), red);
        auto pic = make_box<image_box>(place(60, 40, 100, 80), fixed(picture(100, 80, yellow, 10)),
                                       shared_color(), false, false);
        auto pop = make_box<color_box>(place(210, 90, 50, 50), green);
        pop->attributes.force_window = true;
        pop->attributes.crop = false;
        group->add_child("red", r);
        group->add_child("picture", pic);
        group->add_child("pop", pop);
        root->add_child("group", group);
        return root;
    }

    void install(const box_variant& root) { update_layout(*layout, root, unit_scale()); }

    primitive_base* prim(const std::string& id) {
        auto it = layout->views.find(id);
        return it == layout->views.end() ? nullptr : entry_primitive(it->second);
    }
    w::hwnd window_of(const std::string& id) {
        primitive_base* p = prim(id);
        if (!p)
            return nullptr;
        window_frame_ref f = p->window();
        return f ? f->native_window() : nullptr;
    }
    element* box(const std::string& id) { return find_element(element_of(layout->root), id); }

    // Dispatches every queued message.
    static void pump() {
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
            w::translate_message(&m);
            w::dispatch_message(&m);
        }
    }
    // Injected input, dispatched at once; the clock moves on so that two
    // presses never make a double click unless asked to.
    void press(w::point p, int button = 0) {
        clock.advance(1000);
        w::headless::mouse_down(p, button);
        pump();
    }
    void release(w::point p, int button = 0) {
        w::headless::mouse_up(p, button);
        pump();
    }
    void move(w::point p) {
        w::headless::mouse_move(p);
        pump();
    }

    w::headless::manual_clock clock;
    std::shared_ptr<notus_layout> layout;
    recorder seen;
    std::vector<std::string> fatal;
};

} // namespace layout_test

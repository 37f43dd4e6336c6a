// A small stage for primitive tests: a layout whose root is a window box of
// world size = pixel size (scale 1, y up), boxes placed in world units
// relative to their parents, and a stand-in for the layout's first pass.
#pragma once

#include "windowing/boxes/color_primitive.h"
#include "windowing/boxes/composition.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/image_primitive.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/tests/box_place.h"
#include "windowing/boxes/web_primitive.h"
#include "windowing/boxes/window_primitive.h"

#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace prim_test {

using namespace pui;

// Bytes B, G, R, A of a pixel.
struct bgra {
    int b = 0, g = 0, r = 0, a = 0;
    bool operator==(const bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const bgra& p) {
    return os << "{" << p.b << "," << p.g << "," << p.r << "," << p.a << "}";
}

inline bgra pixel(const bmp_cache& c, int x, int y) {
    const std::uint8_t* p = c.bitmap->pixel(x, c.one_row ? 0 : y);
    return {p[0], p[1], p[2], p[3]};
}

using box_test::place;

// A picture whose pixel (x, y) from the top-left is opaque with red 10 * x,
// green 10 * y (both wrap at 256), blue 7.
inline std::shared_ptr<image> pattern(unsigned w, unsigned h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (unsigned row = 0; row < h; ++row) {
        unsigned y = h - 1 - row; // bottom row first
        for (unsigned x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(10 * x);
            p[1] = static_cast<std::uint8_t>(10 * y);
            p[2] = 7;
            p[3] = 255;
        }
    }
    return make_pixel_image(rgba, w, h);
}

inline bgra pattern_pixel(int x, int y) {
    return {7, static_cast<std::uint8_t>(10 * y), static_cast<std::uint8_t>(10 * x), 255};
}

inline image_source fixed_source(std::shared_ptr<image> picture) {
    return [picture](unsigned, unsigned) { return picture; };
}

// A window whose frame object is never looked at: makes a primitive count as
// a view with a window of its own.
inline window_frame_ref fake_window() {
    static int token = 0;
    auto owner = std::make_shared<int>(0);
    return window_frame_ref(
        owner, reinterpret_cast<notus::displays::window_frame<notus::traits>*>(&token));
}

template <class P> struct windowed : P {
    using P::P;
    window_frame_ref window() override { return fake_window(); }
};

struct stage : ::testing::Test {
    stage() {
        layout.scale = [this](float v) { return v * pixels_per_unit; };
        root = make_box<window_box>(place(0, 0, 200, 100));
        layout.root = root;
        layout.index["$$root"] = root;
        platform::gdi::clear_failures();
    }
    ~stage() override { platform::gdi::clear_failures(); }

    // Adds `box` under `parent` ("" for the root) and to the index.
    template <class B> ref<B> add(const std::string& parent, const std::string& id, ref<B> box) {
        element* p = parent.empty() ? root.get() : element_of(layout.index.at(parent));
        p->add_child(id, box);
        layout.index[id] = box;
        return box;
    }

    ref<group_box> group(const std::string& parent, const std::string& id, box_attributes a,
                         bool virtual_group = false) {
        auto box = add(parent, id, make_box<group_box>(a, virtual_group));
        layout.views[id] = std::make_shared<group_primitive>(&layout, id);
        return box;
    }
    ref<color_box> colour(const std::string& parent, const std::string& id, box_attributes a,
                          image::color c) {
        auto box = add(parent, id, make_box<color_box>(a, c));
        layout.views[id] = std::make_shared<color_primitive>(&layout, id);
        return box;
    }
    ref<image_box> picture(const std::string& parent, const std::string& id, box_attributes a,
                           image_source source, bool repeat = false, bool aspect = false) {
        auto box = add(parent, id, make_box<image_box>(a, source, nullptr, repeat, aspect));
        layout.views[id] = std::make_shared<image_primitive>(&layout, id);
        return box;
    }

    template <class P> P& prim(const std::string& id) {
        return *std::get<std::shared_ptr<P>>(layout.views.at(id));
    }
    group_primitive& grp(const std::string& id) { return prim<group_primitive>(id); }
    image_primitive& img(const std::string& id) { return prim<image_primitive>(id); }
    color_primitive& col(const std::string& id) { return prim<color_primitive>(id); }

    // The layout's first pass: children before parents, each kind's step.
    void pass1() { pass1_(root.get(), "$$root"); }
    void pass1_(const element* e, const std::string& id) {
        for (const auto& c : e->children)
            if (layout.views.count(c.id))
                pass1_(element_of(c.box), c.id);
        auto found = layout.views.find(id);
        if (found == layout.views.end())
            return;
        const view_entry& entry = found->second;
        switch (entry.index()) {
        case image_entry:
            std::get<image_entry>(entry)->prepare();
            break;
        case base_layer_entry:
            std::get<base_layer_entry>(entry)->prepare();
            break;
        case color_entry:
            std::get<color_entry>(entry)->prepare();
            break;
        case group_entry:
            std::get<group_entry>(entry)->prepare();
            break;
        case web_entry:
            std::get<web_entry>(entry)->prepare();
            break;
        default:
            break;
        }
    }

    float pixels_per_unit = 1.0f;
    notus_layout layout;
    ref<window_box> root;
};

} // namespace prim_test

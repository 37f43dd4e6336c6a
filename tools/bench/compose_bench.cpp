// Recomposing a window-sized group after one of its children changed: the
// first layout pass over a 1280 x 800 group of 50 boxes (a tiled background,
// colour panels, cover pictures and text-sized pictures), in which one child
// gets a new look and the group blends all of them again.
//
// Runs on one core (the process is pinned to the CPU it starts on) and
// prints the median of the repetitions.
#include "windowing/boxes/color_primitive.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/image_primitive.h"
#include "windowing/boxes/notus_layout.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pui;

constexpr float screen_w = 1280, screen_h = 800;

box_attributes place(float left, float top, float width, float height, float alpha = 1.0f) {
    corner bl, tr;
    bl.x = left;
    bl.y = screen_h - top - height;
    tr.x = left + width;
    tr.y = screen_h - top;
    return box_attributes(bl, tr, alpha);
}

// Opaque noise-free gradient, or text-like: dark strokes on transparency.
std::shared_ptr<image> picture(unsigned w, unsigned h, bool text) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            if (text) {
                bool ink = (x / 2 + y) % 5 < 2 && x % 9 != 0;
                p[0] = p[1] = p[2] = 30;
                p[3] = ink ? 255 : 0;
            } else {
                p[0] = static_cast<std::uint8_t>(x * 255 / w);
                p[1] = static_cast<std::uint8_t>(y * 255 / h);
                p[2] = 128;
                p[3] = 255;
            }
        }
    return make_pixel_image(rgba, w, h);
}

image_source fixed(std::shared_ptr<image> p) {
    return [p](unsigned, unsigned) { return p; };
}

struct scene {
    scene() {
        layout.scale = [](float v) { return v; };
        root = make_box<window_box>(place(0, 0, screen_w, screen_h));
        layout.root = root;
        layout.index["$$root"] = root;
        auto g = make_box<group_box>(place(0, 0, screen_w, screen_h), false);
        add(root.get(), "g", g);
        layout.views["g"] = std::make_shared<group_primitive>(&layout, "g");
        group = g.get();

        // 1 tiled background, 9 panels, 20 covers, 20 text lines: 50 boxes.
        add_image("background", place(0, 0, screen_w, screen_h), picture(64, 64, false), true);
        for (int i = 0; i < 9; ++i) {
            auto c = make_box<color_box>(place(40 + 140 * i, 40, 120, 200, 0.8f),
                                         image::color{40, static_cast<std::uint8_t>(20 * i), 90});
            add(group, "panel" + std::to_string(i), c);
            layout.views["panel" + std::to_string(i)] =
                std::make_shared<color_primitive>(&layout, "panel" + std::to_string(i));
            if (i == 4)
                changing = c.get();
        }
        auto cover = picture(240, 320, false);
        for (int i = 0; i < 20; ++i)
            add_image("cover" + std::to_string(i),
                      place(40 + 150 * (i % 8), 280 + 200 * (i / 8), 120, 160), cover, false);
        for (int i = 0; i < 20; ++i)
            add_image("text" + std::to_string(i),
                      place(40 + 620 * (i % 2), 300 + 22 * (i / 2), 200, 20),
                      picture(200, 20, true), false);
        pass1();
    }

    template <class B> void add(element* parent, const std::string& id, ref<B> box) {
        parent->add_child(id, box);
        layout.index[id] = box;
    }
    void add_image(const std::string& id, box_attributes a, std::shared_ptr<image> p, bool repeat) {
        add(group, id, make_box<image_box>(a, fixed(std::move(p)), nullptr, repeat, false));
        layout.views[id] = std::make_shared<image_primitive>(&layout, id);
    }

    // The layout's first pass over the group: children, then the group.
    void pass1() {
        for (const auto& c : group->children) {
            const view_entry& e = layout.views.at(c.id);
            if (auto* i = std::get_if<image_entry>(&e))
                (*i)->prepare();
            else if (auto* k = std::get_if<color_entry>(&e))
                (*k)->prepare();
        }
        std::get<group_entry>(layout.views.at("g"))->prepare();
    }

    notus_layout layout;
    ref<window_box> root;
    element* group = nullptr;
    color_box* changing = nullptr;
};

void recompose_after_one_change(benchmark::State& state) {
    scene s;
    std::uint8_t shade = 0;
    for (auto _ : state) {
        s.changing->color.red = ++shade; // one child changes its look
        s.pass1();
        benchmark::DoNotOptimize(s.layout.views.at("g"));
    }
}
BENCHMARK(recompose_after_one_change)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void pass_without_changes(benchmark::State& state) {
    scene s;
    for (auto _ : state)
        s.pass1();
}
BENCHMARK(pass_without_changes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // One core: stay on the CPU we started on.
    int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

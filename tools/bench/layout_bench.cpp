// Composing a layout: a generated layout of 500 boxes (groups of colour
// panels, pictures, pages and labels, placed with fractions, pixels and
// references) composed whole by the layout walker, then one element of it
// composed again into the composed tree, as a frame does after a change.
//
// Runs on one core (the process is pinned to the CPU it starts on) and
// prints the median of the repetitions.
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/walker/layout_walker.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/image_proxy.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

std::string corners(double left, double bottom, double right, double top) {
    std::ostringstream out;
    out << "<corners><point name=\"bottom-left\"><x>" << left << "</x><y>" << bottom
        << "</y></point><point name=\"top-right\"><x>" << right << "</x><y>" << top
        << "</y></point></corners>";
    return out.str();
}

// A base layer holding 500 boxes: 50 panels of 9 (the panel group, a frame,
// a picture, a page, a label placed against the picture, a button group
// with 3 buttons) and a strip of 50.
std::string generated_layout() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?><layout xmlns=\"" << bcf_namespace << "\"><content>"
        << "<base_layer><corners><point name=\"bottom-left\"><x units=\"abs\">0</x>"
        << "<y units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">1280</x>"
        << "<y units=\"abs\">800</y></point></corners><content>";
    for (int p = 0; p < 50; ++p) {
        const double left = (p % 10) * 0.1, bottom = (p / 10) * 0.2;
        out << "<box id=\"panel" << p << "\" type=\"p\">"
            << corners(left, bottom, left + 0.095, bottom + 0.19) << "<content>"
            << "<box id=\"frame\" type=\"color\" color=\"#203040\"/>"
            << "<box id=\"picture\" type=\"img\"><image><path>cover.png</path>"
            << "<aspect_ratio>yes</aspect_ratio></image>" << corners(0.05, 0.3, 0.95, 0.95)
            << "</box>"
            << "<box id=\"page\" type=\"web\"><source>&lt;p&gt;[bc:label:title] " << p
            << "&lt;/p&gt;</source>" << corners(0.05, 0.05, 0.95, 0.28) << "</box>"
            << "<box id=\"label\" type=\"color\" color=\"#FFFFFF\"><corners>"
            << "<point name=\"bottom-left\"><x units=\"px\">4</x>"
            << "<y ref=\"picture:top\" units=\"px\">-20</y></point>"
            << "<point name=\"top-right\"><x ref=\"parent:right\" units=\"px\">-4</x>"
            << "<y ref=\"picture:top\" units=\"px\">-4</y></point></corners></box>"
            << "<box id=\"buttons\">" << corners(0.6, 0.9, 0.98, 0.99) << "<content>";
        for (int b = 0; b < 3; ++b)
            out << "<box type=\"color\" color=\"#808080\">"
                << corners(b * 0.33, 0, b * 0.33 + 0.3, 1) << "</box>";
        out << "</content></box></content></box>";
    }
    for (int s = 0; s < 50; ++s)
        out << "<box id=\"strip" << s << "\" type=\"color\" color=\"#405060\">"
            << corners(s / 50.0, 0.98, (s + 0.8) / 50.0, 1) << "</box>";
    out << "</content></base_layer></content></layout>";
    return out.str();
}

struct generated {
    generated() {
        std::istringstream in(generated_layout());
        document = jj::xml::parse_layout(in);
        auto picture = std::make_shared<bat::image_proxy>();
        picture->width = 240;
        picture->height = 320;
        for (const auto& image : document->select_descendants(bat::bc::bcf_name("image"))) {
            image->tag.image = picture;
            image->tag.state = bat::node_state::ready;
        }
    }
    jj::xml::layout_pointer document;
    pui::scale_function scale = [](float v) { return v; };
};

std::size_t count_boxes(const pui::element* e) {
    std::size_t n = 0;
    for (const auto& child : e->children)
        n += 1 + count_boxes(pui::element_of(child.box));
    return n;
}

void compose_whole_layout(benchmark::State& state) {
    generated layout;
    std::size_t boxes = 0;
    for (auto _ : state) {
        auto record = vqm::bc::compose_layout(layout.document, "/skin", false, layout.scale);
        benchmark::DoNotOptimize(record);
        state.PauseTiming();
        boxes = count_boxes(pui::element_of(record.root_box));
        state.ResumeTiming();
    }
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(compose_whole_layout)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

void compose_one_element(benchmark::State& state) {
    generated layout;
    auto record = vqm::bc::compose_layout(layout.document, "/skin", false, layout.scale);
    auto panel = pui::find_element(pui::element_of(record.root_box), "/panel25");
    auto node = bat::bc::find_box(bat::bc::find_box(layout.document, "panel25"), "label");
    for (auto _ : state)
        vqm::bc::compose_box("/skin", record.root_box, panel, node, "/panel25", false,
                             layout.scale);
}
BENCHMARK(compose_one_element)
    ->Unit(benchmark::kMicrosecond)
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

// A main window for the frame tests: the controller's queue is the test's
// "central" queue, the layout is a document the test holds, composed anew
// whenever a frame asks for the root layer, and the UI proxy is the test's.
// The client area is the composed box "/client_area", or the root box when
// there is none.
#pragma once

#include "layout/composer/composer.h"
#include "layout/tests/screen_point.h"
#include "layout/walker/layout_walker.h"
#include "platform/win/win_types.h"
#include "shell/frames/main_window.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <gtest/gtest.h>

#include <string>

namespace frames_test {

using screen_test::screen_point;

struct test_window : vqm::frame::main_window {
    test_window(tb::aqueue& central, bat::uiproxy& proxy) : queue(central), proxy(proxy) {}

    tb::aqueue& central_queue() override { return queue; }
    vqm::bc::root_layer_record root_layer() override {
        if (!composed || !layout)
            return {};
        record = vqm::bc::compose_layout(layout, folder, false, scale);
        return record;
    }
    jj::xml::layout_pointer root_node() override {
        return layout ? bat::bc::composer::find_root(layout) : nullptr;
    }
    pui::world_params get_client_params() override {
        const auto r = root_layer();
        if (!r.valid)
            return {};
        return pui::get_world_params(r.root_box,
                                     pui::find_element(pui::element_of(r.root_box), client_id));
    }
    pui::world_point map_from_relative(pui::world_point f) override {
        const pui::world_params client = get_client_params();
        return {f.x * client.width, f.y * client.height};
    }
    pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                   pui::world_point point) override {
        const auto r = root_layer();
        if (!r.valid)
            return point;
        const pui::element* root = pui::element_of(r.root_box);
        auto find = [root](const std::string& id) {
            return id.empty() ? root : pui::find_element(root, id);
        };
        const pui::element* from = find(from_id);
        const pui::element* to = find(to_id);
        if (!from || !to)
            return point;
        const pui::world_params e = pui::get_world_params(r.root_box, from);
        const pui::world_params t = pui::get_world_params(r.root_box, to);
        return {e.x - t.x + point.x, e.y - t.y + point.y};
    }
    bat::uiproxy& ui() override { return proxy; }

    // Composes the layout and hands it to the proxy.
    void install() {
        const auto r = root_layer();
        if (r.valid)
            proxy.update_layout(r.root_box, r.scale);
    }
    // A redraw callback for frames: every change shows the whole layout.
    bat::update_callback redraw() {
        return [this](const bat::update_info&) { install(); };
    }

    tb::aqueue& queue;
    bat::uiproxy& proxy;
    jj::xml::layout_pointer layout;
    std::string folder;
    pui::scale_function scale = [](float v) { return v; };
    bool composed = true;
    std::string client_id = "/client_area";
    vqm::bc::root_layer_record record; // the last composition
};

} // namespace frames_test

// A stage for the skin frame's tests: the frame tests' skin (the folder
// shell/tests/fixtures/skin) zipped at test time and served by the download
// cache double of the layout tests, the headless desktop with the test
// thread as the UI thread, the controller's root queue "central" served by
// hand, and a start-up-like skin frame whose test controller composes the
// whole layout on every change and lights the box "hover" under the
// pointer.
#pragma once

#include "layout/tests/skin_fixture.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/test_paths.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/controls/mouse_codes.h"
#include "layout/walker/layout_walker.h"
#include "shell/frames/bcf_skin.h"
#include "shell/frames/fragment.h"
#include "windowing/uiproxy/uiproxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace shell_test {

namespace fs = std::filesystem;

inline fs::path skin_folder() {
    return fs::path(test_paths::source_dir()) / "shell" / "tests" / "fixtures" / "skin";
}

// The layout controller of the tests' screen.
struct test_controller : vqm::bc::fragment {
    test_controller(tb::aqueue& parent, jj::xml::layout_pointer layout, std::string layout_folder)
        : fragment(parent, std::move(layout), std::move(layout_folder)) {}

    // Any change: the whole layout again.
    void update(const bat::update_info&, bool) override {
        compose_();
        raise_event("updated");
    }
    void bind_layout(bool) override {
        hover = bat::bc::find_box(model, "hover");
        if (hover)
            std::get<bat::node_state::mouse_slot>(hover->tag.callbacks) =
                bat::uiproxy::relay_mouse_event(queue_reference(),
                                                [this](const pui::mouse_event& e) { on_hover(e); });
        compose_();
    }
    vqm::bc::root_layer_record root_layer() override { return record; }

    // The pointer over "hover" shows its "mouse_over" children.
    void on_hover(const pui::mouse_event& e) {
        if (e.action != bat::bc::mouse::act_move)
            return;
        const std::string wanted = e.inside ? "mouse_over" : "default";
        if (hover->tag.selector == wanted)
            return;
        hover->tag.selector = wanted;
        compose_();
        raise_event("updated");
    }

    void compose_() {
        auto composed = vqm::bc::compose_layout(model, *this, false, [](float v) { return v; });
        if (composed.valid)
            record = composed;
    }

    jj::xml::layout_pointer hover;
    vqm::bc::root_layer_record record;
};

// A skin frame showing the tests' layout, as the start-up screen shows its.
struct test_skin : vqm::frame::bcf_skin {
    test_skin(tb::aqueue& parent, bat::uiproxy& proxy)
        : bcf_skin("startup_screen", parent, proxy) {}

    // Makes the controller, resolves the layout and shows it at the end.
    void setup(const jj::xml::layout_pointer& layout, const std::string& folder,
               const bat::item_path& skin, std::shared_ptr<bat::storage> storage) {
        controller = std::make_shared<test_controller>(queue, layout, folder);
        controller->events["updated"] = [this] { redraw(); };
        resolve(
            [this] {
                controller->bind_layout(true);
                redraw();
                ++shown;
            },
            nullptr, skin, [this](const bat::update_info& info) { update(info); }, layout,
            std::move(storage));
    }
    void redraw() {
        const auto record = controller->root_layer();
        if (record.valid)
            ui.update_layout(record.root_box, record.scale);
    }
    test_controller& screen() { return static_cast<test_controller&>(*controller); }

    int shown = 0;
};

struct skin_stage : uiproxy_test::stage {
    void SetUp() override {
        stage::SetUp();
        owner_queue = std::make_unique<tb::aqueue>("central");
        owner = owner_queue->get_reference();
        skin_fixture::zip_folder(skin_folder(), archive);
        init_logging((dir / "log.txt").string());
    }
    void TearDown() override {
        skin.reset();
        stage::TearDown();
        shutdown_logging();
        fs::remove_all(dir);
    }

    // The skin's layout, unpacked as the download cache would.
    jj::xml::layout_pointer load_layout() {
        const fs::path copy = dir / "layout" / "layout.bcf";
        skin_fixture::extract_entry(archive.string(), "layout.bcf", copy);
        return bat::bc::load_bcf_file(copy.string());
    }
    bat::item_path layout_item() const {
        return bat::item_path("layout.bcf", archive.string(), 0, 1);
    }

    // Makes the skin frame and starts it on the skin.
    void open() {
        skin = std::make_shared<test_skin>(*owner_queue, proxy);
        skin->setup(load_layout(), (dir / "layout").string(), layout_item(), cache);
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_shell_skin_");
    fs::path archive = dir / "skin.zip";
    std::shared_ptr<skin_fixture::zip_cache> cache =
        std::make_shared<skin_fixture::zip_cache>(dir / "cache");
    std::shared_ptr<test_skin> skin;
};

} // namespace shell_test

// A stage for the control tests: a layout of layout/controls/tests/fixtures
// loaded fresh for each test, the owner frame's queue that the test serves
// by hand, the owner's update requests recorded, mouse events fed to the
// boxes through their node callbacks, and a log.
#pragma once

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/controls/control.h"
#include "windowing/boxes/box_events.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace controls_test {

namespace fs = std::filesystem;
using jj::xml::layout_pointer;

inline fs::path fixture(const std::string& name) {
    return fs::path(test_paths::source_dir()) / "layout" / "controls" / "tests" / "fixtures" / name;
}

// A mouse event as the window system hands it to a box.
inline pui::mouse_event mouse(int action, int button = 0, bool inside = true, float local_x = 0,
                              float local_y = 0, float width = 100, float height = 100) {
    pui::mouse_event e;
    e.action = action;
    e.button = button;
    e.inside = inside;
    e.local_x = local_x;
    e.local_y = local_y;
    e.world.width = width;
    e.world.height = height;
    return e;
}

constexpr int move = 0;
constexpr int double_click = 2;
constexpr int press = 3;
constexpr int release = 4;

class stage : public ::testing::Test {
protected:
    void SetUp() override { init_logging((dir / "log.txt").string()); }
    void TearDown() override {
        shutdown_logging();
        fs::remove_all(dir);
    }

    void load(const std::string& name = "controls.bcf") {
        document = bat::bc::load_bcf_file(fixture(name).string());
    }
    // A layout made in the test, in the bcf namespace: `body` is the
    // content of its root.
    void load_text(const std::string& body) {
        const fs::path file = dir / "inline.bcf";
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<layout xmlns=\"http://quarlo.example/schema/bcf\"><content>"
                            << body << "</content></layout>";
        document = bat::bc::load_bcf_file(file.string());
    }

    layout_pointer box(const std::string& id) const { return bat::bc::find_box(document, id); }
    layout_pointer box(const layout_pointer& below, const std::string& id) const {
        return bat::bc::find_box(below, id);
    }
    // The text of the `x` or `y` of a corner of a box.
    static std::string corner(const layout_pointer& b, const std::string& axis,
                              const std::string& point = "top-right") {
        auto coord = bat::bc::find_corner_coord(point, axis, b);
        return coord ? coord->text() : "(none)";
    }
    // The text of the box's `visible` child; "" when it has none.
    static std::string visible(const layout_pointer& b) {
        return bat::bc::get_child_text(bat::bc::bcf_name("visible"), b, "");
    }

    // Fires the box's mouse callback as the UI thread does and serves the
    // owner's queue tree.
    void fire(const layout_pointer& b, const pui::mouse_event& e) {
        const auto& slot = std::get<bat::node_state::mouse_slot>(b->tag.callbacks);
        ASSERT_TRUE(slot) << "no mouse callback";
        slot(e);
        serve();
    }
    void fire_extent(const layout_pointer& b, const pui::extent_info& e) {
        const auto& slot = std::get<bat::node_state::extent_slot>(b->tag.callbacks);
        ASSERT_TRUE(slot) << "no extent callback";
        slot(e);
        serve();
    }
    void serve() { test_fixtures::drain(*owner); }

    // The owner's update callback: records the nodes it was asked to redraw.
    bat::update_callback updater() {
        return [this](const bat::update_info& u) { updated.push_back(u.node); };
    }
    int updates_of(const layout_pointer& n) const {
        int count = 0;
        for (const auto& u : updated)
            count += u == n;
        return count;
    }

    // The ERROR and INFO lines written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_controls_");
    std::unique_ptr<tb::aqueue> owner = std::make_unique<tb::aqueue>("frame");
    layout_pointer document;
    std::vector<layout_pointer> updated;
};

} // namespace controls_test

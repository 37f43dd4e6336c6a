// A small composed box tree and layout fragments to read coordinates in.
//
//   root (0, 0) to (800, 600)
//   └ page                 world (100, 50) size 300 × 400
//     ├ page/header        world (100, 350) size 300 × 100
//     │ ├ page/header/title  world (110, 360) size 100 × 50
//     │ └ page/header/logo   world (300, 360) size 90 × 80
//     ├ page/logo2         world (100, 50) size 50 × 50
//     └ page/flat          world (100, 50) size 0 × 400
//
// The layout scale is 2 pixels per layout unit, so one pixel is 0.5 units.
#pragma once

#include "core/log/log.h"
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/composer/composer.h"
#include "windowing/boxes/box_tree.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace composer_fixture {

inline jj::xml::layout_pointer bcf(const std::string& body) {
    std::istringstream in("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace + "\">" + body +
                          "</layout>");
    return jj::xml::parse_layout(in);
}

// The first element `local` below `node` (any depth).
inline jj::xml::layout_pointer first(const jj::xml::layout_pointer& node,
                                     const std::string& local) {
    auto all = node->select_descendants(bat::bc::bcf_name(local));
    return all.empty() ? nullptr : all.front();
}

// A corner in layout units relative to the parent.
inline pui::corner at(float x, float y) {
    return {0, x, true, 0, y, true, 0};
}

inline pui::ref<pui::group_box> group(pui::corner bottom_left, pui::corner top_right) {
    return pui::make_box<pui::group_box>(pui::box_attributes(bottom_left, top_right, 1.f), false);
}

struct box_tree : ::testing::Test {
    pui::ref<pui::group_box> root = group(at(0, 0), at(800, 600));
    pui::ref<pui::group_box> page = group(at(100, 50), at(400, 450));
    pui::ref<pui::group_box> header = group({0, 0.f, true, 1, 0.75f, true, 1}, at(300, 400));
    pui::ref<pui::group_box> title = group(at(10, 10), at(110, 60));
    pui::ref<pui::group_box> logo = group(at(200, 10), at(290, 90));
    pui::ref<pui::group_box> logo2 = group(at(0, 0), at(50, 50));
    pui::ref<pui::group_box> flat = group(at(0, 0), at(0, 400));
    pui::scale_function scale = [](float v) { return v * 2.f; };
    std::filesystem::path log_dir = test_fixtures::fresh_test_folder("quarlo_composer_");

    void SetUp() override {
        root->add_child("page", page);
        page->add_child("page/header", header);
        header->add_child("page/header/title", title);
        header->add_child("page/header/logo", logo);
        page->add_child("page/logo2", logo2);
        page->add_child("page/flat", flat);
        init_logging((log_dir / "log.txt").string());
    }
    void TearDown() override {
        shutdown_logging();
        std::filesystem::remove_all(log_dir);
    }

    // The ERROR and INFO lines written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(log_dir / "log.txt");
        init_logging((log_dir / "log.txt").string());
        return text;
    }

    // The composer of `node` as a child of the box `parent` (full id `path`).
    bat::bc::composer child_of(const pui::ref<pui::group_box>& parent, const std::string& path,
                               const jj::xml::layout_pointer& node = nullptr) {
        auto c =
            bat::bc::composer::composer_for_child(node, parent.get(), false, scale, root, path, "");
        c.id = path + "/box";
        return c;
    }
};

} // namespace composer_fixture

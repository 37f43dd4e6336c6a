// A stage for the frame tests: the controller's root queue "central" served
// by the test thread, a queue clock the test moves by hand, a layout made
// from text in the bcf namespace, the redraw requests the frames send to
// their owner, and a log.
#pragma once

#include "core/log/log.h"
#include "core/xml/layout_dom.h"
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/controls/control.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace frames_test {

namespace fs = std::filesystem;

// A layout document whose root element holds `body`.
inline jj::xml::layout_pointer bcf(const std::string& body) {
    std::istringstream in("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace + "\">" + body +
                          "</layout>");
    return jj::xml::parse_layout(in);
}

// The registrations of child queues still in `q`.
inline int child_queues(const tb::aqueue& q) {
    int n = 0;
    for (const auto& registration : q.children)
        n += registration->active ? 1 : 0;
    return n;
}

// Read by the queues of worker threads too (a layout resolver's).
inline std::atomic<std::int64_t> queue_now{1'000'000'000'000};
inline std::int64_t queue_clock() {
    return queue_now.load();
}

class stage : public ::testing::Test {
protected:
    void SetUp() override {
        init_logging((dir / "log.txt").string());
        tb::aqueue::set_clock(&queue_clock);
    }
    void TearDown() override {
        tb::aqueue::set_clock(nullptr);
        shutdown_logging();
        fs::remove_all(dir);
    }

    // Runs everything waiting in the queue tree.
    void drain() { test_fixtures::drain(central); }
    // Moves the queue clock and runs what came due.
    void advance(int ms) {
        queue_now += std::int64_t(ms) * 1'000'000;
        drain();
    }

    // The owner's update callback: records each node asked for (null: the
    // whole layout).
    bat::update_callback recorder() {
        return [this](const bat::update_info& info) { updates.push_back(info.node); };
    }

    jj::xml::layout_pointer box(const std::string& id) const {
        return bat::bc::find_box(layout, id);
    }

    // The log written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_frames_");
    tb::aqueue central{"central"};
    jj::xml::layout_pointer layout;
    std::vector<jj::xml::layout_pointer> updates;
};

} // namespace frames_test

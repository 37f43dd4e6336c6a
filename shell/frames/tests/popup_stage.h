// A stage for the floating frames: a headless screen of 400 x 300 pixels,
// the test thread as UI thread (with the test's own UI proxy), the
// controller's root queue "central" served by hand on the queue clock, a
// main window over a layout the test writes (one layout unit is a pixel),
// the redraw requests frames send, and a log.
#pragma once

#include "shell/frames/tests/frames_fixture.h"
#include "shell/frames/tests/test_window.h"
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frames_test {

// A main layout of 400 x 300 units holding `boxes`, with `definitions`.
inline std::string main_layout(const std::string& boxes, const std::string& definitions) {
    return "<content><base_layer id=\"main\"><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
           "<point name=\"top-right\"><x units=\"abs\">400</x><y units=\"abs\">300</y></point>"
           "</corners><content>" +
           boxes + "</content></base_layer></content><definitions>" + definitions +
           "</definitions>";
}

// A sheet over the screen (boxes take the mouse only inside a group)
// holding the anchor "/sheet/anchor", 360 x 260 at (20, 20), and `more`.
inline std::string anchor_sheet(const std::string& more = "") {
    return "<box id=\"sheet\" type=\"p\"><content><box id=\"anchor\" type=\"p\"><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">20</x><y units=\"abs\">20</y></point>"
           "<point name=\"top-right\"><x units=\"abs\">380</x><y units=\"abs\">280</y></point>"
           "</corners></box>" +
           more + "</content></box>";
}

inline std::string message_page(const std::string& kind, const std::string& links) {
    return "<box id=\"html_" + kind + "\" type=\"web\"><source>&lt;p&gt;[bc:msg]&lt;/p&gt;" +
           links + "</source></box>";
}

// The message box definition: the text's page of each kind, answers "ok"
// and "cancel", an extent box of 200 x 30 at (50, 100) whose height
// follows the text (`units` goes on its top-right y), and a body of its own
// size.
inline std::string message_definition(const std::string& units) {
    return "<box id=\"_message\" type=\"p\"><content>"
           "<box id=\"extent\" type=\"p\"><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">50</x><y units=\"abs\">100</y></point>"
           "<point name=\"top-right\"><x units=\"abs\">250</x><y ref=\"self\"" +
           units +
           ">30</y></point></corners></box>"
           "<box id=\"body\" type=\"p\"><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
           "<point name=\"top-right\"><x ref=\"self\" units=\"px\">200</x>"
           "<y ref=\"self\" units=\"px\">40</y></point></corners><content>"
           "<box id=\"message_box\" type=\"p\"><selectors>"
           "<selector name=\"confirmation\">html_confirmation</selector>"
           "<selector name=\"message\">html_message</selector>"
           "<selector name=\"static\">html_static</selector></selectors><content>" +
           message_page("confirmation", "&lt;a href=\"#event?act_=ok\"&gt;OK&lt;/a&gt;"
                                        "&lt;a href=\"#event?act_=cancel\"&gt;Cancel&lt;/a&gt;") +
           message_page("message", "&lt;a href=\"#event?act_=ok\"&gt;OK&lt;/a&gt;") +
           message_page("static", "") + "</content></box></content></box></content></box>";
}

class popup_stage : public uiproxy_test::stage {
protected:
    void SetUp() override {
        uiproxy_test::stage::SetUp();
        platform::win::headless::options screen;
        screen.screen_width = 400;
        screen.screen_height = 300;
        platform::win::headless::activate(screen);
        clock.install();
        init_logging((dir / "log.txt").string());
        tb::aqueue::set_clock(&queue_clock);
    }
    void TearDown() override {
        tb::aqueue::set_clock(nullptr);
        uiproxy_test::stage::TearDown();
        shutdown_logging();
        fs::remove_all(dir);
    }

    void use_layout(const std::string& text) { window.layout = bcf(text); }
    jj::xml::layout_pointer box(const std::string& id) const {
        return bat::bc::find_box(window.layout, id);
    }

    // Runs the UI thread's calls and the queue tree until both are idle.
    void drain() {
        for (int round = 0; round < 100; ++round) {
            run_ui();
            test_fixtures::drain(central);
            if (calls.empty())
                return;
        }
        ADD_FAILURE() << "the UI calls never ended";
    }
    // Moves the queue clock and runs what came due.
    void advance(int ms) {
        queue_now += std::int64_t(ms) * 1'000'000;
        drain();
    }
    bat::update_callback recorder() {
        return [this](const bat::update_info& info) { updates.push_back(info.node); };
    }
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_popups_");
    tb::aqueue central{"central"};
    test_window window{central, proxy};
    std::vector<jj::xml::layout_pointer> updates;
};

} // namespace frames_test

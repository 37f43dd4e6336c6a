/*
 * Checks the rules that a layout has to keep for the frames to work with it. Each layout goes
 * through check_frame_contract(), and the gaps it reports are compared as text. One test expects
 * none from a whole skin, the other goes through small layouts that each break certain rules.
 */
#include "shell/frames/frame_contract.h"
#include "shell/frames/tests/frames_fixture.h"

#include "layout/bcf/layout_file.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins each gap to "box: problem" and keeps the order of the report, so the comparisons below
// depend on that order too.
std::vector<std::string> gaps(const jj::xml::layout_pointer& document) {
    std::vector<std::string> out;
    for (const auto& gap : vqm::frame::check_frame_contract(document))
        out.push_back(gap.box + ": " + gap.problem);
    return out;
}

TEST(FrameContract, TheTestSkinKeepsIt) {
    const auto document =
        bat::bc::load_bcf_file(test_paths::source_dir() + "/shell/tests/fixtures/skin/layout.bcf");
    // Stops here if the file could not be loaded, since the check needs a document.
    ASSERT_TRUE(document);
    EXPECT_EQ(gaps(document), std::vector<std::string>());
}

TEST(FrameContract, WhatALayoutLacks) {
    struct row {
        const char* what;
        std::string body;
        std::vector<std::string> gaps;
    };
    const char* const page = "<box id=\"html\" type=\"web\"><source>[bc:title]</source></box>";
    // Each row lists all gaps expected, so an extra one fails as well. The alpha and title rules
    // hold for names with a leading underscore: "menu" with an alpha of 2 passes, "_menu" with 1.5
    // does not. The selector rules also reach a plain box such as "panel". One point can give
    // several gaps, as top-right does with its unit and its lack of a y.
    const std::vector<row> rows = {
        {"a close button without looks",
         "<box id=\"_menu\"><content><box id=\"close_button\"><content>"
         "<box id=\"up\"/></content></box></content></box>",
         {"_menu: close_button without down", "_menu: close_button without mouseover"}},
        {"a title without its page",
         "<box id=\"_menu\"><content><box id=\"frame_title\"/>"
         "</content></box>",
         {"_menu: frame_title without its html box"}},
        {"a title page that is no web box and shows no title",
         "<box id=\"_menu\"><content><box id=\"frame_title\"><content>"
         "<box id=\"html\"><source>Menu</source></box></content></box></content></box>",
         {"_menu: frame_title/html is not a web box",
          "_menu: frame_title/html has no source showing [bc:title]"}},
        {"an alpha out of range",
         "<box id=\"_menu\"><alpha>1.5</alpha></box>",
         {"_menu: alpha is not a number from 0 to 1: 1.5"}},
        {"corners a frame cannot move",
         "<box id=\"_menu\"><corners><point name=\"top-left\"/>"
         "<point name=\"top-right\"><x units=\"em\">1</x></point></corners></box>",
         {"_menu: corner point named \"top-left\"", "_menu: top-right x in units \"em\"",
          "_menu: top-right without y"}},
        {"selectors naming what is not there",
         "<box id=\"panel\"><selectors><selector>a</selector>"
         "<selector name=\"default\">a, ghost</selector></selectors>"
         "<content><box id=\"a\"/></content></box>",
         {"panel: a selector without name", "panel: selector default lists ghost, which is no "
                                            "content child"}},
        {"only definitions are held to the frame rules",
         (std::string("<box id=\"menu\"><alpha>2</alpha><content><box id=\"frame_title\"/>") +
          "</content></box><box id=\"_ok\"><alpha>0.5</alpha><content><box id=\"frame_title\">"
          "<content>" +
          page + "</content></box></content></box>"),
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(gaps(frames_test::bcf(r.body)), r.gaps);
    }
}

} // namespace

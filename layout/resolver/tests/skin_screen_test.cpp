// The test skin from its archive to the screen: resolved, composed by the
// layout walker, installed through the UI proxy on the headless desktop and
// compared with the expected picture. Web boxes show a solid page until
// pages are hosted: one shade for pages named by URL, one for HTML text.
#include "layout/tests/expect_screen.h"
#include "layout/tests/skin_fixture.h"
#include "layout/tests/solid_page.h"

#include "layout/walker/layout_walker.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

struct skin_screen : skin_fixture::skin_stage {
    void SetUp() override {
        skin_stage::SetUp();
        w::headless::activate({360, 280});
        clock.install();
        screen_test::install_solid_pages();
    }
    void TearDown() override {
        skin_stage::TearDown();
        pui::web_page_host_registry::set({});
    }
};

TEST_F(skin_screen, TheResolvedSkinOnTheScreen) {
    start();
    ASSERT_TRUE(serve_until_resolved());
    auto record =
        vqm::bc::compose_layout(document, cache->root.string(), false, uiproxy_test::unit_scale());
    ASSERT_TRUE(record.valid);

    // What was composed: merged boxes under the box they stand in; nothing
    // for the picture supplied at run time or the unresolved dependency.
    for (const char* id :
         {"/left/swatch", "/left/dot", "/right/dot", "/nested", "/leaf", "/wrapper/nested",
          "/wrapper/leaf", "/logo", "/logo_again", "/photo", "/stripe", "/page", "/article"})
        EXPECT_TRUE(pui::find_element(pui::element_of(record.root_box), id)) << id;
    for (const char* id : {"/avatar", "/unfinished"})
        EXPECT_FALSE(pui::find_element(pui::element_of(record.root_box), id)) << id;

    proxy.update_layout(record.root_box, record.scale);
    run_ui();
    ASSERT_TRUE(installed("/page"));
    screen_test::expect_screen(w::headless::screen(),
                               fs::path(test_paths::source_dir()) / "layout/tests/fixtures",
                               "skin_screen.png");
}

} // namespace

// The fan page on the headless desktop with the shipped skin: the error
// line it shows when it has nothing to list.
#include "reading/frames/book_community.h"
#include "reading/tests/reading_stage.h"

#include "community/fanpage/book_community.h"
#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

struct fan_page_screen : reading_test::stage {
    void SetUp() override {
        reading_test::stage::SetUp();
        go_live();
    }
    void TearDown() override {
        page.reset();
        reading_test::stage::TearDown();
    }
    std::shared_ptr<vqm::frame::book_community> page;
};

// A page that cannot list anything (here: no reader signed in) says why on
// its error line, between the frame's top and the page, whole: the page's
// top edge does not cut it.
TEST_F(fan_page_screen, TheErrorLineShowsWholeAboveThePage) {
    vqm::frame::book_community_params p;
    p.place = {"fan",   "book_community", controller.get(), recorder(),
               nullptr, layout,           document_box};
    page = std::make_shared<vqm::frame::book_community>(p);
    screen_test::expect_screen_after([this] { settle(); },
                                     reading_test::source_dir() / "community" / "fanpage" /
                                         "tests" / "fixtures",
                                     "fan_page_error_line.png", screen_test::match::text);
}

} // namespace

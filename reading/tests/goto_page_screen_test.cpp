// The go-to-page dialog on the headless desktop: opened over a counted
// spread of the test book, its form (the range, the page field and the
// buttons) must show, for the reader types into it; compared with an
// expected picture.
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"
#include "shell/frames/message_popup.h"

#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

namespace {

struct goto_page_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        live = true;
        load_skin_resources();
        show();
        settle();
    }
};

TEST_F(goto_page_screen, TheDialogShowsItsFormOverTheSpread) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    count(f, 1, 2);
    settle();
    f->on_goto_page();
    ASSERT_TRUE(f->find_child("goto_page_dialog"));
    settle();
    screen_test::expect_screen(platform::win::headless::screen(),
                               reading_test::source_dir() / "reading" / "tests" / "fixtures",
                               "goto_page_dialog.png", screen_test::match::text);
}

} // namespace

// The go-to-page dialog on the headless desktop: opened over a counted
// spread of the test book, its form (the range, the page field and the
// buttons) must show, for the reader types into it; compared with an
// expected picture. The reader types a number at once as it opens, and
// corrects a number that is no page of the book.
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"
#include "shell/frames/message_popup.h"
#include "windowing/notus/winobj.h"

#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

namespace {

namespace w = platform::win;

struct goto_page_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        live = true;
        load_skin_resources();
        show();
        settle();
    }

    // Keys for the window that has the keyboard as they are taken from the
    // queue, all at once: nothing runs between them.
    static void type(const std::string& keys) {
        for (const char c : keys) {
            const unsigned vk = c == '\r' ? w::vk_return : static_cast<unsigned>(c);
            w::headless::key(vk, true);
            w::headless::key(vk, false);
        }
    }
    // As `settle`, with the window messages handled as the program's loop
    // handles them: a live page takes its keys before they are dispatched.
    void settle_typing() {
        for (int quiet = 0, round = 0; quiet < 3 && round < 2000; ++round) {
            const bool work = !calls.empty() || !test_fixtures::queue_tree_idle(root);
            run_ui();
            w::msg m;
            bool messages = false;
            while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
                notus::impl::process_message(m);
                messages = true;
            }
            drain();
            quiet = work || messages ? 0 : quiet + 1;
        }
    }
    // The absolute number of the page the frame shows first.
    static std::int32_t page_shown(const std::shared_ptr<vqm::frame::publication>& f) {
        return f->document->locator->get_page_number(*f->position);
    }
    std::shared_ptr<vqm::frame::publication> counted_book(std::int32_t first, std::int32_t second) {
        auto f = open(reading_test::fixture_book());
        EXPECT_TRUE(run_until([&] { return spread_made(f); }));
        count(f, first, second);
        settle();
        return f;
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

// The dialog takes the keyboard as it opens: a number and Enter typed at
// once, before anything of the dialog was shown, go to that page (page
// 400's spread, pages 399 and 400) and close it, with no click into it.
TEST_F(goto_page_screen, ANumberTypedAtOnceAsTheDialogOpensGoesToItsPage) {
    auto f = counted_book(300, 200);
    ASSERT_EQ(page_shown(f), 1);
    f->on_goto_page();
    ASSERT_TRUE(f->find_child("goto_page_dialog"));
    type("400\r");
    settle_typing();
    EXPECT_FALSE(f->find_child("goto_page_dialog"));
    EXPECT_EQ(page_shown(f), 399);
}

// A number that is no page of the book leaves the dialog open with the
// number selected: the next number typed replaces it, rather than being
// added to it ("99993"), and goes to its page.
TEST_F(goto_page_screen, TheNextNumberReplacesOneThatIsNoPage) {
    auto f = counted_book(2, 3);
    f->on_goto_page();
    type("9999\r");
    settle_typing();
    ASSERT_TRUE(f->find_child("goto_page_dialog"));
    EXPECT_EQ(page_shown(f), 1);
    type("3\r");
    settle_typing();
    EXPECT_FALSE(f->find_child("goto_page_dialog"));
    EXPECT_EQ(page_shown(f), 3);
}

} // namespace

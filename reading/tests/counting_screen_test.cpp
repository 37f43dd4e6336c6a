// A page count on the headless desktop: the progress frame in the book's
// place, showing the total once the pager has laid every item out; compared
// with an expected picture.
#include "reading/pager/package_pager.h"
#include "reading/tests/reading_stage.h"

#include "documents/pager/page_box.h"
#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

namespace {

struct counting_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        // The pager's pauses run on the queues' clock, which the stage
        // holds still.
        vqm::applet::set_page_wait_scale(0);
        live = true;
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        stage::TearDown();
        vqm::applet::set_page_wait_scale(1);
    }
    static vqm::frame::package_pager* pager(const std::shared_ptr<vqm::frame::publication>& f) {
        return dynamic_cast<vqm::frame::package_pager*>(f->find_child("paginator"));
    }
};

TEST_F(counting_screen, TheProgressFrameShowsTheTotal) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    f->on_count_pages(true, false);
    ASSERT_TRUE(run_until([&] { return pager(f) && pager(f)->done; }));
    settle();
    // The book has no styles of its own: its text in the browser's, the
    // skin's paragraphs' styles kept off it, takes six pages.
    EXPECT_EQ(pager(f)->total, 6);
    EXPECT_EQ(f->document->locator->get_page_count(f->position->style, f->position->volume), 6);
    screen_test::expect_screen(platform::win::headless::screen(),
                               reading_test::source_dir() / "reading" / "tests" / "fixtures",
                               "book_paginator_total.png", screen_test::match::text);
}

// The pager lays every item out in a hidden box: while it counts, the
// screen shows the progress frame as it came up and nothing of the pages
// being counted. The pauses after each item wait for the stage's clock, so
// the screen is looked at between every two items.
TEST_F(counting_screen, NothingOfTheCountedPagesReachesTheScreen) {
    vqm::applet::set_page_wait_scale(1);
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    f->on_count_pages(true, false);
    settle(); // the first item is laid out, and the pager pauses
    ASSERT_TRUE(pager(f));
    const platform::win::headless::image up = platform::win::headless::screen();
    int looked = 0;
    for (int step = 0; step < 100 && !pager(f)->done; ++step) {
        advance(100);
        settle();
        if (pager(f)->done)
            break;
        ++looked;
        EXPECT_TRUE(platform::win::headless::screen().bgra == up.bgra) << "after item " << step + 2;
    }
    ASSERT_TRUE(pager(f)->done);
    EXPECT_GE(looked, 1);
    EXPECT_EQ(pager(f)->total, 6);
}

} // namespace

// A page count on the headless desktop: the progress frame in the book's
// place, showing how far the count is and then the total once the pager has
// laid every item out; compared with expected pictures.
#include "reading/tests/pager_stage.h"

#include "documents/pager/page_box.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/tests/expect_screen.h"
#include "windowing/boxes/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct counting_screen : reading_test::pager_stage {
    struct pixel_rect {
        int left = 0, top = 0, right = 0, bottom = 0; // screen pixels, rows down
    };
    // Where the composed box of `node` lies on the screen (the layout is
    // shown at the screen's origin).
    pixel_rect screen_rect(const jj::xml::layout_pointer& node) {
        const pui::element* top = pui::element_of(record.root_box);
        const pui::element* e = top ? pui::find_element(top, node->tag.id) : nullptr;
        if (!e)
            return {};
        const pui::world_params w = pui::get_world_params(record.root_box, e);
        const int height = platform::win::headless::screen().height;
        return {static_cast<int>(w.x), height - static_cast<int>(w.y + w.height),
                static_cast<int>(w.x + w.width), height - static_cast<int>(w.y)};
    }
    // Paints `r` of `shot` black.
    static void blank(platform::win::headless::image& shot, const pixel_rect& r) {
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, shot.height); ++y)
            for (int x = std::max(r.left, 0); x < std::min(r.right, shot.width); ++x)
                for (int c = 0; c < 4; ++c)
                    shot.bgra[(static_cast<std::size_t>(y) * shot.width + x) * 4 + c] =
                        c == 3 ? 0xFF : 0;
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

// While it counts, the frame shows how far it is: the chapters counted and
// a bar as full as the pager's progress (half the book here, as the pager
// reports it), in the place the total comes to.
TEST_F(counting_screen, TheProgressFrameShowsHowFarTheCountIs) {
    vqm::applet::set_page_wait_scale(1);
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    f->on_count_pages(true, false);
    ASSERT_TRUE(pager(f));
    // The first item counted, the pager pauses.
    ASSERT_TRUE(run_until([&] { return pager(f)->items.size() == 1; }));
    pager(f)->pager->results.on_progress(0.5f);
    // The progress is drawn again a few times a second, on the stage's clock.
    advance(vqm::frame::package_pager::progress_interval_ms);
    settle();
    screen_test::expect_screen(platform::win::headless::screen(),
                               reading_test::source_dir() / "reading" / "tests" / "fixtures",
                               "book_paginator_progress.png", screen_test::match::text);
}

// The pager lays every item out in a hidden box: while it counts, the
// screen shows the progress frame as it came up, but for its progress, and
// nothing of the pages being counted. The pauses after each item wait for
// the stage's clock, so the screen is looked at between every two items.
TEST_F(counting_screen, NothingOfTheCountedPagesReachesTheScreen) {
    vqm::applet::set_page_wait_scale(1);
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    f->on_count_pages(true, false);
    settle(); // the first item is laid out, and the pager pauses
    ASSERT_TRUE(pager(f));
    const auto progress = bat::bc::find_box(pager(f)->element, "progress");
    ASSERT_TRUE(progress);
    const auto outside_progress = [&] {
        platform::win::headless::image shot = platform::win::headless::screen();
        blank(shot, screen_rect(progress));
        return shot;
    };
    const platform::win::headless::image up = outside_progress();
    int looked = 0;
    for (int step = 0; step < 100 && !pager(f)->done; ++step) {
        advance(100);
        settle();
        if (pager(f)->done)
            break;
        ++looked;
        EXPECT_TRUE(outside_progress().bgra == up.bgra) << "after item " << step + 2;
    }
    ASSERT_TRUE(pager(f)->done);
    EXPECT_GE(looked, 1);
    EXPECT_EQ(pager(f)->total, 6);
}

} // namespace

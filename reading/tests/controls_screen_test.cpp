// The page controls on the headless desktop with real pages: moby-dick in
// the default skin's double spread, counted, with the page gadgets (chapter
// title, chapter scroll bar, buttons) and the navigation bar's thumb,
// compared with an expected picture.
#include "reading/controls/navbar.h"
#include "reading/controls/page_gadget.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/composer/root_layer.h"
#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

namespace {

struct controls_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        vqm::set_root_layer_accessor([this] { return record; });
        live = true;
        load_skin_resources();
        show();
        settle();
    }
    void TearDown() override {
        vqm::set_root_layer_accessor({});
        stage::TearDown();
    }
    // True once both pages of the spread show `page` and the one after.
    static bool spread_at(const std::shared_ptr<vqm::frame::publication>& f, std::int32_t page) {
        auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
        auto* right = spread
                          ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("right_page"))
                          : nullptr;
        return right && right->position && right->find_child("page_gadget") &&
               f->document->locator->get_page_number(*right->position) == page + 1;
    }
};

TEST_F(controls_screen, ACountedDoubleSpreadWithItsControls) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return f->position && f->find_child("book_page"); }));
    // Every linear item counted at 6 pages: the thumb and the chapter bars
    // show.
    for (const auto& entry : f->document->package.spine)
        if (entry.linear)
            f->document->locator->set_item_pages(f->position->style, f->position->volume,
                                                 entry.idref, {6, 0, 0});
    // The third page of the sixth item, the first of a spread.
    vqm::doc::locator::position p = *f->position;
    std::int32_t linear = 0;
    for (const auto& entry : f->document->package.spine)
        if (entry.linear && ++linear == 6)
            p.item_id = entry.idref;
    p.page = 2;
    ASSERT_TRUE(f->document->locator->normalize(p));
    const std::int32_t n = f->document->locator->get_page_number(p);
    ASSERT_EQ(n % 2, 1);
    *f->position = p;
    f->commit_position();
    ASSERT_TRUE(run_until([&] { return spread_at(f, n); }));
    settle();
    auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
    auto* bar = dynamic_cast<vqm::frame::navbar*>(spread->find_child("navbar"));
    ASSERT_TRUE(bar && bar->thumb);
    EXPECT_TRUE(bat::bc::is_visible(bar->thumb->node));
    screen_test::expect_screen(platform::win::headless::screen(),
                               reading_test::source_dir() / "reading" / "tests" / "fixtures",
                               "moby_dick_counted_spread.png", screen_test::match::text);
}

} // namespace

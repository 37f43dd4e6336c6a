// The page spread, its page slots and their bodies, with the web boxes'
// reports played by the test.
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using position = vqm::doc::locator::position;
using vqm::frame::book_gadget;
using vqm::frame::book_page;
using vqm::frame::page_body;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;

struct pages : reading_test::stage {
    // Moves the frame and shows its spread there.
    void go(const frame_pointer& f, const std::string& item, std::int32_t page) {
        f->position->item_id = item;
        f->position->page = page;
        f->commit_position();
        drain();
    }
    // The page's web box reports its page count and then its extent, as a
    // loaded page does.
    void loaded_page(page_body* b, int pages = 0) {
        ASSERT_TRUE(b);
        const auto html = b->html_box();
        if (pages > 0) {
            const auto& report = std::get<bat::node_state::pagination_slot>(html->tag.callbacks);
            ASSERT_TRUE(report);
            report(pui::pagination_count{pages, b->view.width, b->view.height * pages});
            drain();
        }
        report_extent(html, b->view.width, b->view.height);
    }
    // The first spread's left box reports only its item's count, `count` pages,
    // before it is drawn: the right page starts at `item`, `page` at once, and
    // the left page's completion shows it no second time.
    void right_page_on_the_count(int count, const std::string& item, std::int32_t page) {
        auto f = shown();
        page_body* left = body(f, "left_page");
        ASSERT_TRUE(left);
        EXPECT_FALSE(spread(f)->find_child("right_page"));
        const auto& report =
            std::get<bat::node_state::pagination_slot>(left->html_box()->tag.callbacks);
        ASSERT_TRUE(report);
        report(pui::pagination_count{count, left->view.width, left->view.height * count});
        drain();
        book_page* right = slot(f, "right_page");
        ASSERT_TRUE(right && right->position);
        EXPECT_EQ(right->position->item_id, item);
        EXPECT_EQ(right->position->page, page);
        report_extent(left->html_box(), left->view.width, left->view.height);
        EXPECT_NE(log().find("on_page_completed: right page shown already"), std::string::npos);
    }
    static std::string page_text(page_body* b) {
        const auto html = b->html_box();
        return html && html->tag.html ? *html->tag.html : std::string();
    }
    static std::string corner(const jj::xml::layout_pointer& box, const char* point,
                              const char* axis) {
        const auto coord = bat::bc::find_corner_coord(point, axis, box);
        return coord ? coord->text() : std::string("?");
    }
};

TEST_F(pages, TheRightPageFollowsTheLeftOnceItIsComplete) {
    auto f = shown();
    page_body* left = body(f, "left_page");
    ASSERT_TRUE(left);
    EXPECT_EQ(slot(f, "left_page")->page_type, 0);
    EXPECT_FALSE(spread(f)->find_child("right_page"));
    // The left page asks its item for its page.
    ASSERT_TRUE(left->html_box()->tag.content);
    EXPECT_EQ(left->html_box()->tag.content.get<pui::web_box::content>()->kind, 1);
    const auto* request = left->html_box()->tag.pagination.get<pui::pagination_info::pagination>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->page, 0);
    // The spread's box holds the page's size.
    const auto size = bat::bc::find_box(spread(f)->element, "body_size");
    EXPECT_EQ(corner(size, "top-right", "x"), std::to_string(left->view.width));
    EXPECT_EQ(corner(size, "top-right", "y"), std::to_string(left->view.height));

    loaded_page(left, 3);
    EXPECT_EQ(f->document->locator->get_item_page_count(f->position->style, f->position->volume,
                                                        "chapter1"),
              3);
    book_page* right = slot(f, "right_page");
    ASSERT_TRUE(right && right->position);
    EXPECT_EQ(right->page_type, 1);
    EXPECT_EQ(right->position->item_id, "chapter1");
    EXPECT_EQ(right->position->page, 1);
    loaded_page(body(f, "right_page"));
    EXPECT_NE(log().find("vqm::frame::book_gadget::on_page_completed: completed"),
              std::string::npos);
}

TEST_F(pages, TheRightPageComesOnceTheLeftPagesItemIsCounted) {
    right_page_on_the_count(3, "chapter1", 1);
}

TEST_F(pages, TheRightPageOfAOnePageItemIsTheNextItemOnceCounted) {
    right_page_on_the_count(1, "chapter2", 0);
}

// A page's box that cut its item only as far as the page reports a
// partial count: the right page still comes on the page known to follow,
// but with every item reported the book has no total until the item's
// whole count comes.
TEST_F(pages, APartialCountTurnsPagesButMakesNoTotal) {
    auto f = shown();
    page_body* left = body(f, "left_page");
    ASSERT_TRUE(left);
    const auto& report =
        std::get<bat::node_state::pagination_slot>(left->html_box()->tag.callbacks);
    ASSERT_TRUE(report);
    report(pui::pagination_count{2, left->view.width, left->view.height, true});
    drain();
    book_page* right = slot(f, "right_page");
    ASSERT_TRUE(right && right->position);
    EXPECT_EQ(right->position->item_id, "chapter1");
    EXPECT_EQ(right->position->page, 1);

    auto& pages = *f->document->locator;
    const position& p = *f->position;
    pages.set_item_pages(p.style, p.volume, "chapter2", {5, 0, 0});
    EXPECT_EQ(pages.get_item_page_count(p.style, p.volume, "chapter1"), 2);
    EXPECT_EQ(pages.get_page_count(p.style, p.volume), -1);
    bool estimated = false;
    EXPECT_EQ(pages.get_page_number(p, &estimated), 1);
    EXPECT_TRUE(estimated);

    report(pui::pagination_count{4, left->view.width, left->view.height * 4});
    drain();
    EXPECT_EQ(pages.get_page_count(p.style, p.volume), 9);
    EXPECT_EQ(pages.get_page_number(p, &estimated), 1);
    EXPECT_FALSE(estimated);
}

TEST_F(pages, WithTheItemCountedBothPagesAreShownAtOnce) {
    auto f = shown();
    count(f, 4, 5);
    const auto right_shows = [this] {
        const std::string text = log();
        std::size_t n = 0;
        for (std::size_t at = text.find("show_page: frame=right_frame"); at != std::string::npos;
             at = text.find("show_page: frame=right_frame", at + 1))
            ++n;
        return n;
    };
    const std::size_t before = right_shows();
    go(f, "chapter1", 2);
    // The right page is on its way before the left one has completed.
    book_page* right = slot(f, "right_page");
    ASSERT_TRUE(right && right->position);
    EXPECT_EQ(right->position->item_id, "chapter1");
    EXPECT_EQ(right->position->page, 3);
    EXPECT_EQ(right_shows(), before + 1);
    loaded_page(body(f, "left_page"));
    EXPECT_EQ(right_shows(), before + 1); // not shown again
    EXPECT_NE(log().find("on_page_completed: right page shown already"), std::string::npos);

    // Across the item's end, to the next item's first page.
    go(f, "chapter1", 3);
    EXPECT_EQ(right->position->item_id, "chapter2");
    EXPECT_EQ(right->position->page, 0);
}

TEST_F(pages, TheNextSpreadAsksForTheItemsItsBoxesDoNotShow) {
    auto f = shown();
    count(f, 4, 5);
    struct row {
        const char* item;
        std::int32_t page;
        std::vector<std::string> items; // those the next spread's boxes must load
    };
    const row rows[] = {
        {"chapter1", 0, {}},                       // chapter1 2-3: both boxes show chapter1 already
        {"chapter1", 2, {"chapter2", "chapter2"}}, // chapter2 0-1: once for each box
        {"chapter1", 3, {"chapter2"}},             // chapter2 1-2: only the left box shows chapter1
        {"chapter2", 1, {}},                       // chapter2 3-4
        {"chapter2", 4, {}},                       // the book's last page: no next spread
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.item) + " " + std::to_string(r.page));
        go(f, r.item, r.page);
        EXPECT_EQ(spread(f)->next_spread_items(), r.items);
    }
}

TEST_F(pages, TheFirstSpreadAsksForTheItemsOfTheSpreadItIsShownAt) {
    auto f = shown();
    const std::int32_t volume = f->position->volume;
    const auto items = [&](const std::string& item, std::int32_t page) {
        position p = *f->position;
        p.item_id = item;
        p.page = page;
        return f->first_spread_items(p, volume);
    };
    using list = std::vector<std::string>;
    // Not counted: the spread starts where the position is, and the right
    // page is guessed to show the next item.
    EXPECT_EQ(items("chapter1", 0), (list{"chapter1", "chapter2"}));
    // Counted, chapter1 on pages 1-3 and chapter2 from page 4: a position
    // on a right page asks for the spread it belongs to.
    count(f, 3, 5);
    EXPECT_EQ(items("chapter1", 0), (list{"chapter1", "chapter1"}));
    EXPECT_EQ(items("chapter1", 1), (list{"chapter1", "chapter1"}));
    EXPECT_EQ(items("chapter2", 0), (list{"chapter1", "chapter2"}));
    EXPECT_EQ(items("chapter2", 1), (list{"chapter2", "chapter2"}));
    // Without the page volume the position is taken as it is.
    EXPECT_EQ(f->first_spread_items(*f->position, 0).front(), f->position->item_id);
}

TEST_F(pages, TheItemAfterAnItemInTheReadingOrder) {
    vqm::doc::package package;
    for (const char* id : {"cover", "title", "toc", "chapter", "end"}) {
        vqm::doc::package::item item;
        item.id = id;
        if (std::string(id) != "toc") // a spine entry without an item
            package.manifest.push_back(item);
        package.spine.push_back({id, std::string(id) != "cover"});
    }
    package.spine[4].linear = false;
    const std::pair<const char*, const char*> rows[] = {
        {"title", "chapter"}, // past the entry without an item
        {"chapter", ""},      // past the last linear entry
        {"cover", ""},        // not in the reading order
        {"missing", ""},
    };
    for (const auto& [item, next] : rows)
        EXPECT_EQ(book_gadget::next_linear_item(package, item), next) << item;
}

TEST_F(pages, AfterTheLastPageTheRightPageIsEmpty) {
    auto f = shown();
    count(f, 4, 5);
    go(f, "chapter2", 4); // book page 9 of 9
    loaded_page(body(f, "left_page"));
    book_page* right = slot(f, "right_page");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->page_type, 1);
    EXPECT_EQ(page_text(body(f, "right_page")), "<body class=\"plain_body\"><p></p></body>");
    EXPECT_NE(log().find("vqm::frame::book_gadget::on_page_completed: empty complete"),
              std::string::npos);

    // An empty slot keeps its position, emptied.
    go(f, "chapter1", 2);
    loaded_page(body(f, "left_page"));
    ASSERT_TRUE(right->position);
    EXPECT_EQ(right->position->page, 3);
    right->show_empty(1);
    ASSERT_TRUE(right->position);
    EXPECT_EQ(right->position->item_id, "");
    EXPECT_EQ(right->position->page, 0);
}

// A book whose spine says that its pages progress right to left shows the
// earlier page of a spread on the right: the slot of the box on the right
// holds it, with the right page's look, and the later page follows in the
// slot on the left. Positions and page numbers are the book's own.
TEST_F(pages, ARightToLeftBookShowsTheEarlierPageOnTheRight) {
    auto f = shown(false, reading_test::right_to_left_book());
    ASSERT_TRUE(f->document->package.right_to_left);
    const auto box = [&](const char* id) { return bat::bc::find_box(spread(f)->element, id); };
    book_page* right = slot(f, "right_page");
    ASSERT_TRUE(right && right->position);
    EXPECT_EQ(right->page_box, box("right_frame"));
    EXPECT_EQ(right->position->item_id, "chapter1");
    EXPECT_EQ(right->position->page, 0);
    EXPECT_EQ(right->page_type, 1);
    EXPECT_FALSE(spread(f)->find_child("left_page"));

    // The earlier page's item counted, the later page comes on the left.
    loaded_page(body(f, "right_page"), 3);
    book_page* left = slot(f, "left_page");
    ASSERT_TRUE(left && left->position);
    EXPECT_EQ(left->page_box, box("left_frame"));
    EXPECT_EQ(left->position->item_id, "chapter1");
    EXPECT_EQ(left->position->page, 1);
    EXPECT_EQ(left->page_type, 0);
    loaded_page(body(f, "left_page"));
    EXPECT_NE(log().find("vqm::frame::book_gadget::on_page_completed: completed"),
              std::string::npos);
    EXPECT_EQ(spread(f)->position, *f->position);
    EXPECT_EQ(f->document->locator->get_page_number(*right->position), 1);

    // Counted: book pages 3 and 4 stand right and left, and the next
    // spread's pages go into the boxes in the same order.
    count(f, 4, 5);
    go(f, "chapter1", 2);
    EXPECT_EQ(right->position->page, 2);
    EXPECT_EQ(left->position->page, 3);
    EXPECT_EQ(f->document->locator->get_page_number(*f->position), 3);
    go(f, "chapter1", 3);
    EXPECT_EQ(right->position->item_id, "chapter1");
    EXPECT_EQ(left->position->item_id, "chapter2");
    EXPECT_EQ(spread(f)->next_spread_items(), (std::vector<std::string>{"chapter2"}));

    // The book's last page stands alone on the right, the left page empty.
    go(f, "chapter2", 4);
    loaded_page(body(f, "right_page"));
    EXPECT_EQ(right->position->page, 4);
    EXPECT_EQ(left->page_type, 0);
    EXPECT_EQ(page_text(body(f, "left_page")), "<body class=\"plain_body\"><p></p></body>");
    EXPECT_NE(log().find("vqm::frame::book_gadget::on_page_completed: empty complete"),
              std::string::npos);
}

TEST_F(pages, ASinglePageIsOddOrEven) {
    auto f = shown(true);
    ASSERT_TRUE(f->single_page);
    EXPECT_EQ(spread(f)->definition, "page_frame_single");
    EXPECT_EQ(slot(f, "single_page")->page_type, 2); // not counted yet
    count(f, 4, 6);
    struct page_case {
        const char* item;
        int page;
        int type;
    };
    for (const page_case& c : std::vector<page_case>{
             {"chapter1", 0, 2}, {"chapter1", 1, 3}, {"chapter1", 3, 3}, {"chapter2", 0, 2}}) {
        SCOPED_TRACE(std::string(c.item) + " " + std::to_string(c.page));
        go(f, c.item, c.page);
        EXPECT_EQ(slot(f, "single_page")->page_type, c.type);
    }
    // A single page completes by itself.
    loaded_page(body(f, "single_page"));
    EXPECT_NE(log().find("vqm::frame::book_gadget::on_page_completed: single complete"),
              std::string::npos);
}

TEST_F(pages, TheBodyZoom) {
    auto f = shown();
    page_body* b = body(f, "left_page");
    loaded_page(b);
    struct zoom_case {
        const char* name;
        float from;       // the body's zoom before
        int offset;       // the last vertical offset at zoom 1
        int vscroll;      // before
        float x;          // the new factor
        float zoom;       // after
        int vscroll_then; // after
    };
    const std::vector<zoom_case> cases = {
        {"1 to 2: half the offset", 1.f, 301, 7, 2.f, 2.f, 150},
        {"2 back to 1: no scroll", 2.f, 301, 150, 1.f, 1.f, 0},
        {"2 to 1.5: the same place", 2.f, 301, 150, 1.5f, 1.5f, 200},
        {"0 changes only the side scroll", 1.f, 301, 7, 0.f, 1.f, 7},
        {"0 while zoomed", 2.f, 301, 150, 0.f, 2.f, 150},
    };
    for (const zoom_case& c : cases) {
        SCOPED_TRACE(c.name);
        b->view.zoom = c.from;
        b->view.offset = c.offset;
        b->view.vscroll = c.vscroll;
        b->view.hscroll = 33;
        b->set_zoom(c.x);
        EXPECT_FLOAT_EQ(b->view.zoom, c.zoom);
        EXPECT_EQ(b->view.vscroll, c.vscroll_then);
        EXPECT_EQ(b->view.hscroll, 0);
        // The page's size and the web box follow.
        const auto html = b->html_box();
        EXPECT_EQ(corner(html, "top-right", "x"),
                  std::to_string(static_cast<int>(static_cast<float>(b->view.width) * c.zoom)));
        EXPECT_EQ(corner(html, "top-right", "y"), std::to_string(b->view.height));
        EXPECT_FLOAT_EQ(html->tag.zoom, 1.f);
        const auto* cut = html->tag.page_cut.get<pui::page_cut_info::page_cut>();
        const auto* request = html->tag.pagination.get<pui::pagination_info::pagination>();
        if (c.zoom == 1.f) {
            EXPECT_FALSE(cut);
            ASSERT_TRUE(request);
            EXPECT_EQ(request->page, f->position->page);
        } else {
            EXPECT_FALSE(request);
            ASSERT_TRUE(cut);
            EXPECT_EQ(cut->y, c.vscroll_then);
            EXPECT_EQ(cut->width, static_cast<int>(static_cast<float>(b->view.width) * c.zoom));
            EXPECT_EQ(cut->height, b->view.height);
        }
    }
}

TEST_F(pages, APageShownComposesTheWholeLayoutOnlyForANoteEditorThatGoes) {
    auto f = shown();
    page_body* b = body(f, "left_page");
    loaded_page(b);
    // A new position takes away the note editor the body does not have:
    // only the body itself is redrawn.
    position next = *b->position;
    ++next.page;
    updates.clear();
    b->show_position(next);
    EXPECT_EQ(updates, std::vector<jj::xml::layout_pointer>{b->body_box});
    // An editor that is there goes with the whole layout composed again.
    b->children["edit_note"] = std::make_shared<vqm::frame::base>("edit_note", b->queue);
    updates.clear();
    b->remove_child("edit_note");
    EXPECT_FALSE(b->find_child("edit_note"));
    EXPECT_EQ(updates, std::vector<jj::xml::layout_pointer>{nullptr});
    drain();
}

TEST_F(pages, ThePageZoomOfTheSlider) {
    const std::vector<std::pair<float, float>> table = {
        {0.f, 0.75f}, {0.25f, 0.875f}, {0.5f, 1.f}, {0.75f, 1.75f}, {1.f, 2.5f}};
    for (const auto& [x, zoom] : table)
        EXPECT_FLOAT_EQ(book_page::zoom_of(x), zoom) << x;

    auto f = shown();
    book_page* left = slot(f, "left_page");
    left->set_page_zoom(1.f);
    EXPECT_FLOAT_EQ(body(f, "left_page")->view.zoom, 2.5f);

    // Before its first page a slot has nothing to zoom.
    book_page fresh("fresh", controller.get(), recorder(), f->document, spread(f)->commands, 300,
                    400, layout, bat::bc::find_box(spread(f)->element, "right_frame"), nullptr);
    fresh.set_page_zoom(1.f);
    EXPECT_FALSE(fresh.find_child("page_body"));
}

TEST_F(pages, ZoomedExtentsNeitherCompleteNorCount) {
    auto f = shown();
    page_body* b = body(f, "left_page");
    int completions = 0;
    b->completion = [&completions] { ++completions; };
    loaded_page(b, 2);
    EXPECT_EQ(completions, 1);
    b->set_zoom(2.f);
    const auto html = b->html_box();
    const auto& report = std::get<bat::node_state::pagination_slot>(html->tag.callbacks);
    report(pui::pagination_count{9, b->view.width, b->view.height * 9});
    drain();
    report_extent(html, b->view.width * 2, b->view.height * 3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(f->document->locator->get_item_page_count(f->position->style, f->position->volume,
                                                        "chapter1"),
              2);
}

TEST_F(pages, ScrollBarsComeWithAWiderOrTallerPage) {
    auto f = shown();
    page_body* b = body(f, "left_page");
    const auto hbar_box = bat::bc::find_box(b->body_box, "hscroll_bar");
    const auto vbar_box = bat::bc::find_box(b->body_box, "vscroll_bar");
    const auto offset = bat::bc::find_box(b->body_box, "offset");
    // Exactly as wide and as tall as the page: no bars.
    report_extent(b->html_box(), b->view.width, b->view.height);
    EXPECT_FALSE(b->hbar);
    EXPECT_FALSE(b->vbar);
    EXPECT_FALSE(bat::bc::is_visible(hbar_box));
    EXPECT_EQ(corner(offset, "bottom-left", "x"), "0");

    b->set_zoom(2.f);
    report_extent(b->html_box(), b->view.width * 2, b->view.height * 4);
    ASSERT_TRUE(b->hbar);
    ASSERT_TRUE(b->vbar);
    EXPECT_TRUE(bat::bc::is_visible(hbar_box));
    EXPECT_TRUE(bat::bc::is_visible(vbar_box));
    EXPECT_FLOAT_EQ(b->hbar->free_range, 0.5f);
    EXPECT_FLOAT_EQ(b->vbar->free_range, 0.75f);
    // A zoomed page moves sideways by its offset.
    b->on_hscroll(1.f);
    EXPECT_EQ(corner(offset, "bottom-left", "x"), std::to_string(-b->view.width));
    b->on_vscroll(0.5f);
    EXPECT_EQ(b->view.vscroll, static_cast<int>(b->view.height * 3 * 0.5f + 0.5f));

    // Back to the page's size: the bars go.
    b->set_zoom(1.f);
    report_extent(b->html_box(), b->view.width, b->view.height);
    EXPECT_FALSE(b->hbar);
    EXPECT_FALSE(b->vbar);
    EXPECT_FALSE(bat::bc::is_visible(hbar_box));
    EXPECT_EQ(corner(offset, "bottom-left", "x"), "0");
}

TEST_F(pages, TheWheelTurnsPagesAtZoomOneAndScrollsOtherwise) {
    auto f = shown();
    page_body* b = body(f, "left_page");
    std::vector<std::string> turns;
    // Without the reading frame's wheel command the body turns pages itself.
    b->commands.page_wheel = nullptr;
    b->commands.next_page = [&turns] { turns.push_back("next"); };
    b->commands.prev_page = [&turns] { turns.push_back("prev"); };
    struct wheel_case {
        int action;
        int step;
        const char* turn; // "" for none
    };
    for (const wheel_case& c :
         std::vector<wheel_case>{{bat::bc::mouse::act_wheel_again, 1, "next"},
                                 {bat::bc::mouse::act_wheel_again, 0, "next"},
                                 {bat::bc::mouse::act_wheel_again, -1, "prev"},
                                 {bat::bc::mouse::act_wheel, 1, ""},
                                 {bat::bc::mouse::act_move, 1, ""}}) {
        SCOPED_TRACE(std::to_string(c.action) + " " + std::to_string(c.step));
        turns.clear();
        pui::mouse_event e;
        e.action = c.action;
        e.wheel = c.step;
        std::get<bat::node_state::mouse_slot>(b->body_box->tag.callbacks)(e);
        drain();
        EXPECT_EQ(turns, c.turn[0] ? std::vector<std::string>{c.turn} : std::vector<std::string>{});
    }

    // Zoomed, a step toward the reader scrolls a tenth of the page down.
    b->set_zoom(2.f);
    report_extent(b->html_box(), b->view.width * 2, b->view.height * 3);
    ASSERT_TRUE(b->vbar);
    turns.clear();
    pui::mouse_event e;
    e.action = bat::bc::mouse::act_wheel_again;
    e.wheel = 1;
    b->on_wheel(e);
    drain();
    EXPECT_TRUE(turns.empty());
    EXPECT_FLOAT_EQ(b->vbar->position, 0.5f / 10.f);
    EXPECT_EQ(b->view.vscroll, static_cast<int>(b->view.height * 2 * 0.05f + 0.5f));
}

TEST_F(pages, AWheelTurnGoesThroughTheSpreadToTheBook) {
    auto f = shown();
    count(f, 4, 6);
    pui::mouse_event e;
    e.action = bat::bc::mouse::act_wheel_again;
    e.wheel = 1;
    body(f, "left_page")->on_wheel(e);
    drain();
    EXPECT_EQ(f->position->page, 2);
    EXPECT_EQ(spread(f)->position.page, 2);
    e.wheel = -1;
    body(f, "left_page")->on_wheel(e);
    drain();
    EXPECT_EQ(f->position->page, 0);
}

TEST_F(pages, ThePageCountQuestion) {
    auto f = shown();
    int counts = 0;
    spread(f)->commands.count_pages = [&counts] { ++counts; };
    spread(f)->ask_count_pages();
    auto* question = dynamic_cast<vqm::frame::message*>(spread(f)->find_child("message_box"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, "Count the book pages first time?");
    EXPECT_EQ(question->flags, 3);
    spread(f)->on_count_pages_answer(false);
    drain();
    EXPECT_EQ(counts, 0);
    spread(f)->on_count_pages_answer(true);
    drain();
    EXPECT_EQ(counts, 1);
}

} // namespace

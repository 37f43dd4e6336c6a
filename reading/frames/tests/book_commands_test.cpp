// The reading frame's jumps and settings: a page of the chapter, the
// go-to-page dialog, the font and page settings changes and the reading
// anchor that keeps them from drifting, and the book behind its overlays.
// The web boxes are played by the test: it hands the measuring box its
// extent and stores page counts in the locator itself.
#include "reading/frames/book_frame.h"
#include "reading/frames/pvs_tool.h"
#include "reading/pages/book_gadget.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/visibility.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vqm::doc {
// Positions in failure messages.
inline void PrintTo(const locator::position& p, std::ostream* out) {
    *out << p.item_id << " page " << p.page << " style " << p.style << " volume " << p.volume
         << " zoom " << p.zoom;
}
} // namespace vqm::doc

namespace {

using position = vqm::doc::locator::position;
using style = vqm::doc::book::page_style;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;
using fields = std::map<std::string, std::string>;

struct book_commands : reading_test::stage {
    // `path` opened, measured at 300 x 300 (a page-view size of 77) and
    // shown.
    frame_pointer shown(const std::string& path = reading_test::fixture_book()) {
        auto f = open(path);
        EXPECT_TRUE(loaded(f));
        if (pvs_box())
            report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }
    // Puts the frame on `item`, `page` as a move of the reader.
    static void go(const frame_pointer& f, const std::string& item, std::int32_t page) {
        f->position->item_id = item;
        f->position->page = page;
        ASSERT_TRUE(f->document->locator->normalize(*f->position));
        f->commit_position();
        f->set_anchor();
    }
    // The stored last position, if any.
    static std::optional<position> last_position(const frame_pointer& f) {
        for (const auto& item : f->document->history)
            if (item->type == "last_position") {
                position p;
                if (position::load(*item, p))
                    return p;
            }
        return std::nullopt;
    }
    static vqm::frame::dialog* goto_dialog(const frame_pointer& f) {
        return dynamic_cast<vqm::frame::dialog*>(f->find_child("goto_page_dialog"));
    }
};

TEST_F(book_commands, APageOfTheChapter) {
    struct chapter_case {
        const char* name;
        std::string item; // asked for
        std::int32_t page;
        std::int32_t shown_page; // the item page shown after
        bool moved;
    };
    // Chapter 2 has six pages (book pages 5 to 10); the frame shows its
    // pages 3 and 4 (item page 2, book page 7) in the double layout.
    const std::vector<chapter_case> cases = {
        {"page 0 is the first page", "chapter2", 0, 0, true},
        {"the second page shows its spread", "chapter2", 2, 0, true},
        {"beyond the chapter is its last spread", "chapter2", 40, 4, true},
        {"the page shown", "chapter2", 3, 2, false},
        {"its spread's second page", "chapter2", 4, 2, false},
        {"another item", "chapter1", 1, 2, false},
        {"an unknown item", "nowhere", 1, 2, false},
    };
    auto f = shown();
    count(f, 4, 6);
    for (const chapter_case& c : cases) {
        SCOPED_TRACE(c.name);
        go(f, "chapter2", 2);
        f->document->history.clear();
        f->goto_chapter_page(c.item, c.page);
        EXPECT_EQ(f->position->item_id, "chapter2");
        EXPECT_EQ(f->position->page, c.shown_page);
        EXPECT_EQ(spread(f)->position.page, c.shown_page);
        // Only a move is stored, and it becomes the anchor.
        EXPECT_EQ(last_position(f).has_value(), c.moved);
        EXPECT_EQ(f->anchor->page, c.shown_page);
    }
}

TEST_F(book_commands, TheGoToPageDialogTakesOnlyPagesOfTheBook) {
    auto f = shown();
    count(f, 4, 6);
    go(f, "chapter1", 0);
    f->on_goto_page();
    auto* d = goto_dialog(f);
    ASSERT_TRUE(d);
    const auto html = bat::bc::find_box(d->element, "html");
    ASSERT_TRUE(html);
    const auto source = html->find_child(bat::bc::bcf_name("source"));
    ASSERT_TRUE(source);
    EXPECT_NE(source->text().find("Go to page (1 - 10)"), std::string::npos);

    struct entry_case {
        fields answer;
        bool open_after;
        const char* item;
        std::int32_t page;
    };
    const std::vector<entry_case> cases = {
        {{{"page", "0"}}, true, "chapter1", 0},
        {{{"page", "abc"}}, true, "chapter1", 0},
        {{{"page", "-3"}}, true, "chapter1", 0},
        {{{"page", "11"}}, true, "chapter1", 0},
        {{{"page", "99999999999999"}}, true, "chapter1", 0},
        {{{"go", "Go"}}, false, "chapter1", 0}, // no field "page": closes
        // A page of the book is shown and the dialog closes, the entry
        // submitted by Enter (the page alone) or by the Go button.
        {{{"page", " 7 "}}, false, "chapter2", 2},
        {{{"page", "10"}, {"go", "Go"}}, false, "chapter2", 4}, // its spread's first page
        {{{"page", "3"}, {"cancel", "Cancel"}}, false, "chapter2", 4},
    };
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.answer.begin()->first + "=" + c.answer.begin()->second);
        if (!goto_dialog(f))
            f->on_goto_page();
        f->on_goto_page_dialog("goto_page_dialog", c.answer);
        drain();
        EXPECT_EQ(goto_dialog(f) != nullptr, c.open_after);
        EXPECT_EQ(f->position->item_id, c.item);
        EXPECT_EQ(f->position->page, c.page);
    }
}

// After a "no" to counting, a count started another way later opens no
// go-to-page dialog.
TEST_F(book_commands, ACountTheReaderDeclinedForTheDialogBringsNoDialogLater) {
    auto f = shown();
    f->on_goto_page();
    auto* question = spread(f)->find_optional_child<vqm::frame::message>("message_box");
    ASSERT_TRUE(question);
    question->on_navigate("#event?act_=cancel", {});
    drain();
    count(f, 4, 6);
    f->on_close_pager();
    drain();
    EXPECT_FALSE(goto_dialog(f));
}

// Before a count the spread is not aligned (its numbers are estimates).
// Once counted it shows the pair the page read belongs to, and keeps that
// pair when the reader bookmarks its right page and turns on.
TEST_F(book_commands, ACountedSpreadKeepsItsPairsThroughABookmarkAndATurn) {
    struct pair_case {
        std::int32_t page;  // of chapter 2 read before the count
        std::int32_t left;  // the item page of the spread's left page after it
        std::int32_t after; // after a turn
    };
    // Chapter 1 has 4 pages: chapter 2's item page 0 is book page 5.
    const std::vector<pair_case> cases = {{1, 0, 2}, {2, 2, 4}, {3, 2, 4}};
    auto f = shown();
    for (const pair_case& c : cases) {
        SCOPED_TRACE("item page " + std::to_string(c.page));
        go(f, "chapter2", c.page);
        ASSERT_EQ(spread(f)->position.page, c.page);
        count(f, 4, 6);
        f->on_close_pager();
        drain();
        EXPECT_EQ(f->position->page, c.left);
        EXPECT_EQ(spread(f)->position.page, c.left);
        // The right page's number clicked: its bookmark is stored and the
        // book shows the same pair.
        position right = *f->position;
        ASSERT_TRUE(f->document->locator->next_page(right));
        f->document->add_bookmark(*position::make_item(right), {});
        drain();
        EXPECT_TRUE(f->document->find_bookmark(*position::make_item(right)));
        EXPECT_EQ(spread(f)->position.item_id, "chapter2");
        EXPECT_EQ(spread(f)->position.page, c.left);
        f->on_next_page();
        drain();
        EXPECT_EQ(spread(f)->position.page, c.after);
    }
}

TEST_F(book_commands, WithoutAnExactCountTheReaderIsAskedToCount) {
    auto f = shown();
    // Nothing counted, then counted only for another volume.
    for (const bool other_volume : {false, true}) {
        SCOPED_TRACE(other_volume);
        if (other_volume)
            count(f, 4, 6, f->position->volume * 2);
        spread(f)->remove_child("message_box");
        f->on_goto_page();
        EXPECT_FALSE(goto_dialog(f));
        EXPECT_TRUE(spread(f)->find_child("message_box"));
    }
    // Once the reader agrees and the book is counted, the dialog comes back
    // with the total when the count's progress frame closes.
    auto* question = spread(f)->find_optional_child<vqm::frame::message>("message_box");
    ASSERT_TRUE(question);
    question->on_navigate("#event?act_=ok", {});
    drain();
    count(f, 4, 6);
    f->on_close_pager();
    drain();
    auto* d = goto_dialog(f);
    ASSERT_TRUE(d);
    const auto source =
        bat::bc::find_box(d->element, "html")->find_child(bat::bc::bcf_name("source"));
    ASSERT_TRUE(source);
    EXPECT_NE(source->text().find("Go to page (1 - 10)"), std::string::npos);
    // A count the dialog did not ask for brings no dialog.
    f->remove_child("goto_page_dialog");
    f->on_close_pager();
    drain();
    EXPECT_FALSE(goto_dialog(f));
}

TEST_F(book_commands, PlaceholdersSayTheyAreNotBuilt) {
    auto f = shown();
    for (auto command : {&vqm::frame::book::on_book_search, &vqm::frame::book::on_goto_chapter}) {
        f->remove_child("message_box");
        (f.get()->*command)();
        const auto* box = dynamic_cast<vqm::frame::message*>(f->find_child("message_box"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, "not implemented, work in progress...");
    }
    const std::string text = log();
    EXPECT_NE(text.find("vqm::frame::book::on_book_search"), std::string::npos);
    EXPECT_NE(text.find("vqm::frame::book::on_goto_chapter"), std::string::npos);
}

TEST_F(book_commands, AStyleChangeIsStoredTwiceAndShowsTheSamePlace) {
    auto f = shown();
    count(f, 4, 6);
    go(f, "chapter2", 2);
    const std::string id = f->document->docid;
    f->on_change_page_style(style::album);
    drain();
    EXPECT_EQ(data->store().read_book_history(id).at("page_style"), "album");
    EXPECT_EQ(data->store().read_book_history("0").at("page_style"), "album");
    EXPECT_EQ(f->position->style, static_cast<std::int32_t>(style::album));
    EXPECT_EQ(f->position->item_id, "chapter2");
    EXPECT_EQ(spread(f)->position, *f->position);

    f->on_change_size(80);
    f->on_change_page_layout(true);
    drain();
    EXPECT_EQ(data->store().read_book_history(id),
              (fields{{"page_size", "80"}, {"page_style", "album"}, {"single_page", "1"}}));
    EXPECT_EQ(data->store().read_book_history("0"),
              (fields{{"page_size", "80"}, {"page_style", "album"}, {"single_page", "1"}}));
    EXPECT_EQ(spread(f)->definition, "page_frame_single");
    EXPECT_EQ(f->page_size, 80);
}

TEST_F(book_commands, OverlaysStandInTheBooksPlace) {
    auto f = shown();
    // Without an overlay the book itself is left out and taken back.
    f->exclude(true);
    EXPECT_TRUE(f->element->tag.suppressed);
    f->exclude(false);
    EXPECT_FALSE(f->element->tag.suppressed);

    // With the notes open (any frame stands in for them), the notes take the
    // call and the book stays out; a later overlay in the list is not asked.
    auto notes = std::make_shared<vqm::frame::active>(nullptr, "goto_page_dialog", f->queue,
                                                      recorder(), "notes", layout, f->element);
    auto forum = std::make_shared<vqm::frame::active>(nullptr, "goto_page_dialog", f->queue,
                                                      recorder(), "book_forum", layout, f->element);
    f->children["notes"] = notes;
    f->children["book_forum"] = forum;
    f->exclude(true);
    EXPECT_TRUE(f->element->tag.suppressed);
    EXPECT_TRUE(notes->element->tag.suppressed);
    EXPECT_FALSE(forum->element->tag.suppressed);
    f->exclude(false);
    EXPECT_FALSE(notes->element->tag.suppressed);
    EXPECT_TRUE(f->element->tag.suppressed);
    EXPECT_FALSE(f->exclude_frame(f->children, "community", true));

    // Closing an overlay shows the book again.
    f->close_overlay("notes");
    EXPECT_FALSE(f->find_child("notes"));
    EXPECT_FALSE(f->element->tag.suppressed);
}

TEST_F(book_commands, AFontScaleMeasuresItsZoomOnceAndKeepsThePlace) {
    auto f = shown();
    count(f, 4, 6);
    go(f, "chapter2", 2);
    f->on_font_scale(120);
    ASSERT_TRUE(pvs_box());
    report_extent(pvs_box(), 360, 330);
    EXPECT_EQ(f->position->zoom, 120);
    EXPECT_EQ(f->position->item_id, "chapter2");
    f->on_font_scale(100);
    EXPECT_FALSE(pvs_box());
    EXPECT_EQ(f->position->zoom, 100);
    EXPECT_EQ(f->position->page, 2);
}

// Changing a setting and back shows the spread the reader was at, however
// often it is done: each change rescales from the place the reader last
// moved to, not from the page the change before rescaled to.
struct drift : book_commands {
    void SetUp() override {
        book_commands::SetUp();
        f = shown(reading_test::test_book("moby-dick.epub"));
        ASSERT_TRUE(f);
        // Measured at zoom 120 once: later changes to it show at once.
        f->on_font_scale(120);
        report_extent(pvs_box(), 360, 330);
        f->on_font_scale(100);
        ASSERT_FALSE(pvs_box());
        // Exact counts for every layout, size, style and zoom the test shows,
        // so that spreads align to their odd first pages.
        for (const bool single : {false, true})
            for (const std::int32_t size : {100, 80})
                for (const std::int32_t zoom : {100, 120})
                    for (const auto& format :
                         vqm::doc::book::get_page_format_sizes(!single, size, 0.8f, 0.8f))
                        fill(static_cast<std::int32_t>(format.style),
                             vqm::frame::book::page_volume(format, controller->pvs_cache.at(zoom)));
    }
    void TearDown() override {
        f.reset();
        book_commands::TearDown();
    }
    // Items of 20 to 110 pages at volume 3000, fewer in larger volumes.
    void fill(std::int32_t page_style, std::int32_t volume) {
        std::int32_t k = 0;
        for (const auto& entry : f->document->package.spine) {
            if (!entry.linear)
                continue;
            const std::int32_t pages = std::max<std::int32_t>(
                1, static_cast<std::int32_t>((20 + (k++ * 37) % 90) * 3000LL / volume));
            f->document->locator->set_item_pages(page_style, volume, entry.idref, {pages, 0, 0});
        }
    }
    // A chapter in the middle of the book, at its page 17: a move.
    void go_mid_chapter() {
        std::vector<std::string> items;
        for (const auto& entry : f->document->package.spine)
            if (entry.linear)
                items.push_back(entry.idref);
        position p = *f->position;
        p.item_id = items[items.size() / 2];
        p.page = 17;
        f->goto_position(p);
    }
    void expect_first(const position& first, int round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(*f->position, first);
        ASSERT_TRUE(spread(f));
        EXPECT_EQ(spread(f)->position, first);
        if (const auto stored = last_position(f)) {
            EXPECT_EQ(stored->item_id, first.item_id);
            EXPECT_EQ(stored->page, first.page);
        }
    }
    frame_pointer f;
};

TEST_F(drift, ChangingASettingAndBackShowsTheSameSpread) {
    struct change {
        const char* name;
        std::function<void(vqm::frame::book&)> there, back;
    };
    const std::vector<change> changes = {
        {"font", [](vqm::frame::book& b) { b.on_font_scale(120); },
         [](vqm::frame::book& b) { b.on_font_scale(100); }},
        {"style", [](vqm::frame::book& b) { b.on_change_page_style(style::album); },
         [](vqm::frame::book& b) { b.on_change_page_style(style::book); }},
        {"size", [](vqm::frame::book& b) { b.on_change_size(80); },
         [](vqm::frame::book& b) { b.on_change_size(100); }},
        {"layout", [](vqm::frame::book& b) { b.on_change_page_layout(true); },
         [](vqm::frame::book& b) { b.on_change_page_layout(false); }},
    };
    go_mid_chapter();
    ASSERT_FALSE(f->single_page);
    const position first = *f->position;
    bool estimated = true;
    ASSERT_EQ(f->document->locator->get_page_number(first, &estimated) % 2, 1);
    ASSERT_FALSE(estimated);
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        for (int round = 1; round <= 5; ++round) {
            c.there(*f);
            drain();
            c.back(*f);
            drain();
            expect_first(first, round);
        }
    }
}

TEST_F(drift, APageTurnAfterAChangeStartsFromThePageShown) {
    go_mid_chapter();
    f->on_change_page_style(style::album);
    drain();
    const position shown_there = *f->position;
    position expected = shown_there;
    ASSERT_TRUE(f->document->locator->next_page(expected));
    ASSERT_TRUE(f->document->locator->next_page(expected));
    f->on_next_page();
    EXPECT_EQ(*f->position, expected);
    // The turn moved the anchor: going back to the book style shows the
    // turned-to place, not the one before the change.
    EXPECT_EQ(*f->anchor, expected);
    f->on_change_page_style(style::book);
    drain();
    EXPECT_EQ(f->position->item_id, expected.item_id);
    EXPECT_NE(*f->position, shown_there);
}

} // namespace

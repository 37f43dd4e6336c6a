// The book menu over a spread and the first page of the all-notes book, on
// the headless desktop with real pages, compared with expected screens.
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/tests/overlay_stage.h"

#include "documents/locator/locator.h"
#include "layout/tests/expect_screen.h"
#include "layout/tests/screen_point.h"
#include "shell/frames/fragment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The main window's layout controller as the popups see it: the stage's
// composed layout.
struct composed_layout : vqm::bc::fragment {
    composed_layout(tb::aqueue& parent, jj::xml::layout_pointer layout, std::string folder,
                    const vqm::bc::root_layer_record& composed)
        : fragment(parent, std::move(layout), std::move(folder)), record(composed) {}
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return record; }
    const vqm::bc::root_layer_record& record;
};

struct overlay_screen : overlay_test::stage {
    void SetUp() override {
        overlay_test::stage::SetUp();
        live = true;
        load_skin_resources();
        controller->workspace->controller =
            std::make_shared<composed_layout>(root, layout, skin_folder, record);
        show();
        settle();
    }
    // The screen rectangle of the composed box `id` (empty when it is not
    // composed); the stage's layout unit is one pixel.
    platform::win::rect screen_rect(const std::string& id) {
        return screen_test::screen_rect(record, id, screen_height);
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(platform::win::headless::screen(),
                                   reading_test::source_dir() / "reading" / "tests" / "fixtures",
                                   name, screen_test::match::text);
    }
};

TEST_F(overlay_screen, TheBookMenuOverASpread) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    f->on_menu();
    settle();
    ASSERT_TRUE(f->find_child("book_menu"));
    expect_screen("book_menu_spread.png");
}

// The window of a reader whose pages come out wide: the book menu hangs
// over the right page.
struct overlay_over_page : overlay_screen {
    overlay_over_page() {
        screen_width = 1210;
        screen_height = 830;
    }
};

// The menu is drawn over the page: a press on its button there is the
// button's, not the page's beneath it, which took it and closed the menu.
TEST_F(overlay_over_page, APressOnTheMenuOverThePageIsTheMenus) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    f->on_menu();
    settle();
    auto* menu = dynamic_cast<vqm::frame::active*>(f->find_child("book_menu"));
    ASSERT_TRUE(menu);
    const auto button = bat::bc::find_box(menu->element, "cover_button");
    const auto page = bat::bc::find_box(bat::bc::find_box(f->element, "right_frame"), "html");
    ASSERT_TRUE(button && page);
    const platform::win::rect b = screen_rect(button->tag.id);
    const platform::win::rect under = screen_rect(page->tag.id);
    const int x = (std::max(b.left, under.left) + std::min(b.right, under.right)) / 2;
    ASSERT_TRUE(x > b.left && x < b.right && x > under.left && x < under.right)
        << "the page no longer lies under the menu";
    // A reader's press lasts: what the press set off runs before the release.
    const platform::win::point at{x, (b.top + b.bottom) / 2};
    platform::win::headless::mouse_move(at);
    platform::win::headless::mouse_down(at);
    settle();
    EXPECT_TRUE(f->find_child("book_menu")) << "the press closed the menu as one outside it";
    platform::win::headless::mouse_up(at);
    EXPECT_TRUE(run_until([&] { return !covers.empty(); }));
}

TEST_F(overlay_screen, TheFirstPageOfTheAllNotesBook) {
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    store_notes(a, {"n1", "n2"});
    store_notes(b, {"m1"});
    const auto entry = [](const std::string& docid, const std::string& title) {
        auto d = std::make_shared<hicl::item>("document", "entry_" + docid);
        d->values["docid"] = hicl::item::value(docid);
        d->values["title"] = hicl::item::value(title);
        return d;
    };
    vqm::frame::notes_book::params p;
    p.documents = {entry(b, "Second book"), entry(a, "First book")};
    p.author = "Reader";
    auto f = std::make_shared<vqm::frame::notes_book>(recorder(), nullptr, controller.get(),
                                                      "$$notes_book_frame$$", "document_frame",
                                                      layout, document_box, p);
    frames.push_back(f);
    ASSERT_TRUE(run_until([&] { return f->document && f->document->locator; }));
    settle();
    // The count as the pager ends it.
    const auto format = f->page_formats().front();
    std::int32_t pvs = 0;
    ASSERT_TRUE(run_until([&] { return controller->find_page_view_size(pvs, 100); }));
    f->on_pager_completed(format, vqm::frame::book::page_volume(format, pvs));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    expect_screen("all_notes_first_page.png");
}

// The cover overlay opened over a spread reached through a stored location
// (as a forum message's "Open location" does) and closed again, three
// times: the book shows the spread it showed and keeps it as its last
// position, whether its pages are counted in its volume, only in another
// (their numbers estimated) or not at all. Each composition reaches the
// frame, as the main window's do.
TEST_F(overlay_screen, TheCoverOverlayLeavesTheSpreadWhereItWas) {
    use_full_skin();
    // The cover shows its loading status as it is made, beside the pages
    // that are not yet left out.
    vqm::frame::book_cover_registry::set([](const vqm::frame::book_cover_params& p) {
        auto made = std::make_shared<overlay_test::cover_stand_in>(p.place);
        made->refresh(false);
        return made;
    });
    struct counted {
        const char* name;
        std::int32_t volume_share; // the counted volume in the frame's; 0 for none
    };
    const std::vector<counted> cases = {
        {"not counted", 0}, {"counted in another volume", 2}, {"counted", 1}};
    for (const counted& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = open(reading_test::fixture_book());
        ASSERT_TRUE(run_until([&] { return spread_made(f); }));
        settle();
        composed = [&f](const bat::update_info& info) { f->update(info); };
        const auto settled = [&] {
            show();
            f->update(bat::update_info{});
            settle();
        };
        const std::int32_t volume = f->position->volume;
        if (c.volume_share)
            count(f, 24 / c.volume_share, 24 / c.volume_share, volume * c.volume_share);
        // The tenth page of the book, stored in twice the frame's volume.
        vqm::doc::locator::position at = *f->position;
        at.item_id = "chapter1";
        at.volume = volume * 2;
        at.page = 5;
        hicl::item stored;
        vqm::doc::locator::position::save(stored, at);
        auto list = std::make_shared<hicl::collection>();
        list->push_back(std::make_shared<hicl::item>(stored));
        auto location = std::make_shared<hicl::item>("location", "l1");
        location->values["position"].content = list;
        f->on_goto_note_pos(location);
        settled();
        const auto before = *f->position;
        EXPECT_EQ(before.item_id, "chapter1");
        // Counted, the spread 9-10 shows.
        if (c.volume_share == 1) {
            EXPECT_EQ(f->document->locator->get_page_number(before), 9);
        }
        const auto last = [&] {
            for (const auto& item : f->document->history)
                if (item->type == "last_position") {
                    vqm::doc::locator::position p;
                    if (vqm::doc::locator::position::load(*item, p))
                        return p;
                }
            return vqm::doc::locator::position();
        };
        EXPECT_EQ(last(), before);

        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            f->on_menu();
            settled();
            f->on_show_cover();
            settled();
            ASSERT_TRUE(f->find_child("book_cover"));
            f->on_close_book_cover();
            settled();
            EXPECT_EQ(*f->position, before);
            EXPECT_EQ(spread(f)->position, before);
            EXPECT_EQ(last(), before);
        }
        composed = nullptr;
        frames.clear();
        drain();
    }
}

} // namespace

// Notes and bookmarks on the headless desktop with real pages: a page of
// moby-dick with a note's mark and the note viewer the mark opens, the menu
// of text dragged over with the mouse and the note form it opens, a
// bookmark's label editor, the notes list of the book, and a bookmark's
// ribbon on the right page of a counted spread with its mark on the
// navigation bar, each compared with an expected picture.
#include "reading/bookmarks/bookmark.h"
#include "reading/bookmarks/bookmark_list.h"
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/controls/navbar.h"
#include "reading/controls/page_gadget.h"
#include "reading/notes/notes_list.h"
#include "reading/notes/view_note.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "documents/locator/position.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "shell/frames/fragment.h"
#include "shell/frames/tests/test_window.h"
#include "windowing/boxes/view_entry.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <ctime>

#include <string>

namespace {

using position = vqm::doc::locator::position;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;

struct notes_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        tzset(); // times are shown in UTC
        // The bar and its marks measure themselves in the shown layout.
        go_live();
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(platform::win::headless::screen(),
                                   reading_test::source_dir() / "reading" / "tests" / "fixtures",
                                   name, screen_test::match::text);
    }
    static vqm::frame::book_page* slot(const frame_pointer& f, const char* name) {
        auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
        return spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child(name)) : nullptr;
    }
    static vqm::frame::page_body* body(const frame_pointer& f) {
        auto* s = slot(f, "left_page");
        return s ? dynamic_cast<vqm::frame::page_body*>(s->find_child("page_body")) : nullptr;
    }
    static bool spread_complete(const frame_pointer& f) {
        auto* right = slot(f, "right_page");
        return right && right->position;
    }
    // The book's notes list, opened over its frame.
    std::shared_ptr<vqm::frame::notes> open_notes_list(const frame_pointer& f) {
        vqm::frame::notes::params p;
        p.document = f->document;
        auto list = std::make_shared<vqm::frame::notes>(
            nullptr, recorder(), controller.get(), "notes", "book_notes", layout, f->element, p);
        f->children["notes"] = list;
        return list;
    }
    test_fixtures::scoped_env zone{"TZ", "UTC"};

    // The screen pixel at fractions of the composed box `id`'s width and
    // height from its top-left corner.
    platform::win::point at(const std::string& id, float across, float down) {
        return frames_test::screen_point(record, id, across, down, screen_height);
    }
    // The id of the composed box whose id ends with `tail`.
    std::string composed_id(const std::string& tail) {
        std::string found;
        const std::function<void(const pui::element&)> walk = [&](const pui::element& e) {
            for (const auto& child : e.children) {
                if (child.id.size() >= tail.size() &&
                    child.id.compare(child.id.size() - tail.size(), tail.size(), tail) == 0)
                    found = child.id;
                if (const pui::element* below = pui::element_of(child.box))
                    walk(*below);
            }
        };
        if (const pui::element* top = pui::element_of(record.root_box))
            walk(*top);
        return found;
    }
    // The text the page of the web box `id` has selected.
    std::string selected_in(const std::string& id) {
        if (!proxy.layout)
            return {};
        const auto view = proxy.layout->views.find(id);
        if (view == proxy.layout->views.end() || view->second.index() != pui::web_entry)
            return {};
        auto* page =
            dynamic_cast<pui::web_page*>(std::get<pui::web_entry>(view->second)->host.get());
        return page && page->browser ? page->browser->selection().text() : std::string();
    }
    void press_and_release(platform::win::point from, platform::win::point to) {
        platform::win::headless::mouse_move(from);
        pump();
        platform::win::headless::mouse_down(from);
        pump();
        platform::win::headless::mouse_move(to);
        pump();
        platform::win::headless::mouse_up(to);
        pump();
        settle();
    }

    frame_pointer moby_dick() {
        auto f = open(reading_test::test_book("moby-dick.epub"));
        EXPECT_TRUE(run_until([&] { return spread_complete(f); }));
        // Notes made before the book's notes file has been read would wait
        // for it.
        EXPECT_TRUE(loaded(f));
        EXPECT_TRUE(run_until([&] {
            return f->document->files[vqm::doc::book::notes_file].loaded &&
                   f->document->files[vqm::doc::book::bookmarks_file].loaded;
        }));
        return f;
    }
    // Shows `p`, a place in Loomings, and waits for the spread that holds it.
    bool show_loomings(const frame_pointer& f, const position& p) {
        f->position = std::make_unique<position>(p);
        f->commit_position();
        const bool shown = run_until([&] {
            auto* b = body(f);
            return spread_complete(f) && b && b->position && b->position->item_id == "xchapter_001";
        });
        settle();
        return shown;
    }
    // `p` in `item` at `page`, with its chapter's title.
    static position in(const frame_pointer& f, const std::string& item, std::int32_t page) {
        position p = *f->position;
        p.item_id = item;
        p.page = page;
        EXPECT_TRUE(f->document->locator->normalize(p));
        return p;
    }
    // A note on the first `chars` characters of the element whose start tag
    // ends with `anchor` in the item's page.
    static void note_on(const frame_pointer& f, const position& p, const std::string& anchor,
                        std::int32_t chars, const std::string& quote, const std::string& text) {
        const auto content = f->document->get_item_content(p.item_id);
        ASSERT_TRUE(content);
        const auto table = vqm::doc::book::build_tag_table(content->source);
        const auto at = content->source.find(anchor);
        ASSERT_NE(at, std::string::npos);
        std::int32_t tag = -1;
        // A page names an element by the count of text bytes before its tag.
        for (const auto& entry : table)
            if (entry.offset == at + anchor.size())
                tag = static_cast<std::int32_t>(entry.text_count);
        ASSERT_GE(tag, 0);
        pui::selection s;
        s.text = quote;
        s.start_tag_pos = s.end_tag_pos = tag;
        s.start_offset = 0;
        s.end_offset = chars;
        f->document->add_note(p.item_id, *position::make_item(p), s, text);
        // A fixed time, so that the pictures do not change with the clock.
        auto& note = *f->document->notes.back();
        note.created = boost::posix_time::time_from_string("2026-12-01 09:30:00");
        note.values["note"].modified = note.created;
        f->document->save_notes();
    }
};

TEST_F(notes_screen, APageWithANoteMarkAndItsViewer) {
    auto f = moby_dick();
    const position loomings = in(f, "xchapter_001", 0);
    note_on(f, loomings, "id=\"c001s0002\">", 14, "Some years ago",
            "Never mind how long <precisely> & how much money.");
    const std::string id = f->document->notes.back()->id;
    ASSERT_TRUE(show_loomings(f, loomings));
    auto* b = body(f);
    ASSERT_TRUE(b);
    const auto html = b->html_box();
    ASSERT_TRUE(html && html->tag.content);
    // The mark is in the page the body shows.
    EXPECT_NE(
        html->tag.content.get<pui::web_box::content>()->source.find("act_=view_note&amp;id_=" + id),
        std::string::npos);
    b->on_navigate("#event?act_=view_note&id_=" + id, {{"mouse.screen_pos.x", "300"},
                                                       {"mouse.screen_pos.y", "200"},
                                                       {"mouse.rel_pos_.x", "400"},
                                                       {"mouse.rel_pos_.y", "490"}});
    ASSERT_TRUE(b->find_child("view_note"));
    settle();
    expect_screen("moby_dick_note_viewer.png");
}

TEST_F(notes_screen, TextDraggedOverOffersItsMenuWhoseMakeANoteOpensTheForm) {
    auto f = moby_dick();
    ASSERT_TRUE(show_loomings(f, in(f, "xchapter_001", 0)));
    auto* b = body(f);
    ASSERT_TRUE(b && b->html_box());
    const std::string page = b->html_box()->tag.id;

    // A click in the text selects nothing and opens no menu.
    press_and_release(at(page, 0.3f, 0.4f), at(page, 0.3f, 0.4f));
    EXPECT_FALSE(b->find_child("selection_menu"));

    press_and_release(at(page, 0.1f, 0.4f), at(page, 0.6f, 0.4f));
    ASSERT_TRUE(b->find_child("selection_menu"));
    const std::string selected = selected_in(page);
    ASSERT_FALSE(selected.empty());
    expect_screen("moby_dick_selection_menu.png");

    // The menu's item takes the press; the page under it keeps its
    // selection.
    const auto item = at(composed_id("/selection_menu/body/make_note"), 0.5f, 0.5f);
    press_and_release(item, item);
    EXPECT_FALSE(b->find_child("selection_menu"));
    auto* form = dynamic_cast<vqm::frame::active*>(b->find_child("edit_note"));
    ASSERT_TRUE(form);
    EXPECT_EQ(selected_in(page), selected);
    const auto source =
        bat::bc::find_box(form->element, "html")->find_child(bat::bc::bcf_name("source"));
    ASSERT_TRUE(source);
    EXPECT_NE(source->text().find(selected), std::string::npos) << source->text();
    EXPECT_NE(source->text().find("Herman Melville"), std::string::npos) << source->text();
    // The form is a live page in a window of its own, with the quote.
    expect_screen("moby_dick_note_form.png");
}

TEST_F(notes_screen, ABookmarksLabelEditorShowsItsFieldAndBothAnswers) {
    auto f = moby_dick();
    settle();
    auto* page = slot(f, "left_page");
    auto* gadget =
        page ? dynamic_cast<vqm::frame::page_gadget*>(page->find_child("page_gadget")) : nullptr;
    auto* number =
        gadget ? dynamic_cast<vqm::frame::page_gadget_pagenum*>(gadget->find_child("page_num"))
               : nullptr;
    ASSERT_TRUE(number && number->position);
    f->document->add_bookmark(*position::make_item(*number->position),
                              {{"label", hicl::item::value("Title page")},
                               {"bkg_color", hicl::item::value("#abe364")},
                               {"txt_color", hicl::item::value("#000000")}});
    number->show_position(position(*number->position));
    auto* entry = dynamic_cast<vqm::frame::bookmark*>(number->find_child("bookmark"));
    ASSERT_TRUE(entry);
    entry->on_edit();
    ASSERT_TRUE(entry->find_child(vqm::frame::bookmark::editor_name));
    settle();
    expect_screen("moby_dick_bookmark_editor.png");
}

TEST_F(notes_screen, TheNotesListOfMobyDickWithTwoChapters) {
    auto f = moby_dick();
    note_on(f, in(f, "xchapter_002", 0), "id=\"c002p0001\">", 20, "I stuffed a shirt",
            "Packing light: a shirt or two.");
    note_on(f, in(f, "xchapter_001", 2), "id=\"c001p0004\">", 10, "But look!",
            "Crowds of water-gazers.");
    note_on(f, in(f, "xchapter_001", 0), "id=\"c001s0001\">", 16, "Call me Ishmael.",
            "The opening line.");
    // The notes file is written before the list reads it.
    settle();
    auto list = open_notes_list(f);
    ASSERT_TRUE(run_until([&] { return list->items.size() == 3; }))
        << list->items.size() << " " << f->document->notes.size();
    settle();
    expect_screen("moby_dick_notes_list.png");
}

// A book without notes says so on the list's error line, whole: the page's
// top edge does not cut it.
TEST_F(notes_screen, TheNotesListOfABookWithoutNotesSaysSoAboveThePage) {
    auto f = moby_dick();
    settle();
    auto list = open_notes_list(f);
    settle();
    expect_screen("moby_dick_notes_list_empty.png");
}

TEST_F(notes_screen, ABookmarkRibbonOnARightPageAndItsMarkOnTheBar) {
    auto f = moby_dick();
    // Every linear item counted at 6 pages: exact page numbers, and a bar
    // that places marks by page.
    for (const auto& entry : f->document->package.spine)
        if (entry.linear)
            f->document->locator->set_item_pages(f->position->style, f->position->volume,
                                                 entry.idref, {6, 0, 0});
    // The spread of the first page of the third chapter; the bookmark is on
    // its right page.
    const position left = in(f, "xchapter_003", 0);
    const std::int32_t n = f->document->locator->get_page_number(left);
    ASSERT_EQ(n % 2, 1);
    position right = left;
    ASSERT_TRUE(f->document->locator->next_page(right));
    f->document->add_bookmark(*position::make_item(right),
                              {{"label", hicl::item::value("The Carpet-Bag")},
                               {"bkg_color", hicl::item::value("#ff24b6")},
                               {"txt_color", hicl::item::value("#ffffff")},
                               {"image", hicl::item::value("media/bookmark.png")}});
    const std::string key = f->document->bookmarks.back()->id;
    settle();
    f->show_location(left);
    const auto number_of = [&f](const char* page) -> vqm::frame::page_gadget_pagenum* {
        auto* s = slot(f, page);
        auto* gadget = s ? s->find_child("page_gadget") : nullptr;
        return gadget
                   ? dynamic_cast<vqm::frame::page_gadget_pagenum*>(gadget->find_child("page_num"))
                   : nullptr;
    };
    ASSERT_TRUE(run_until([&] {
        auto* r = slot(f, "right_page");
        auto* number = number_of("right_page");
        return r && r->position && *r->position == right && number &&
               number->find_child("bookmark");
    }));
    settle();
    // The ribbon is the right page's, with its controls mirrored; the left
    // page shows its number.
    auto* ribbon =
        dynamic_cast<vqm::frame::bookmark*>(number_of("right_page")->find_child("bookmark"));
    ASSERT_TRUE(ribbon);
    EXPECT_FALSE(ribbon->record.right_controls);
    EXPECT_FALSE(number_of("left_page")->find_child("bookmark"));
    // Its mark is on the bar, placed by the page's share of the book.
    auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
    auto* bar = dynamic_cast<vqm::frame::navbar*>(spread->find_child("navbar"));
    ASSERT_TRUE(bar);
    auto* marks = dynamic_cast<vqm::frame::bookmark_list*>(bar->find_child("bookmark_list"));
    ASSERT_TRUE(marks);
    auto* mark = dynamic_cast<vqm::frame::active*>(marks->find_child(key));
    ASSERT_TRUE(mark);
    EXPECT_TRUE(bat::bc::is_visible(mark->get_box()));
    ASSERT_GT(marks->total, n + 1);
    EXPECT_NEAR(marks->mark_fraction(*f->document->bookmarks.back()),
                1.f - static_cast<float>(n + 1) / static_cast<float>(marks->total), 1e-5);
    expect_screen("moby_dick_bookmark_ribbon.png");
}

} // namespace

// The book menu of a reading frame, its buttons and the overlays they open
// over the pages, with stand-ins for the cover, the fan page and the forum.
#include "reading/frames/book_menu.h"
#include "reading/frames/tests/overlay_stage.h"

#include "documents/locator/locator.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using overlay_test::frame_pointer;
using vqm::frame::book_menu;

struct book_menu_frame : overlay_test::stage {
    static book_menu* menu(const frame_pointer& f) {
        return dynamic_cast<book_menu*>(f->find_child("book_menu"));
    }
    static std::vector<std::string> buttons(const frame_pointer& f) {
        std::vector<std::string> ids;
        if (const book_menu* m = menu(f))
            for (const auto& [id, child] : m->children)
                if (dynamic_cast<book_menu::button*>(child.get()))
                    ids.push_back(id + "@" + child.get()->name);
        return ids;
    }
    // Clicks the menu's button `id` as the mouse would and runs what it set
    // off.
    void click(const frame_pointer& f, const std::string& id) {
        auto* b = dynamic_cast<book_menu::button*>(menu(f)->find_child(id));
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->control->inner);
        b->control->inner->on_click();
        drain();
    }
    std::string message_text(const frame_pointer& f) {
        const auto* m = dynamic_cast<vqm::frame::message*>(
            f->find_child(vqm::frame::document::message_box_name));
        return m ? m->text : std::string();
    }
};

TEST_F(book_menu_frame, TheMenuWaitsForTheFirstPageAndThenOpensAndCloses) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(loaded(f));
    f->on_menu(); // the page is still being measured
    EXPECT_FALSE(menu(f));

    report_extent(pvs_box(), 300, 300);
    f->on_menu();
    ASSERT_TRUE(menu(f));
    // The default skin: the notes, the quick desk, the forum, the fan page
    // and the cover, each button on its item, named by its id, and the 3D
    // book's preview.
    EXPECT_EQ(buttons(f), (std::vector<std::string>{"book_forum_button@book_forum_button",
                                                    "book_notes_button@book_notes_button",
                                                    "community_button@community_button",
                                                    "cover_button@cover_button",
                                                    "put_on_desk_button@put_on_desk_button"}));
    auto* notes = dynamic_cast<book_menu::button*>(menu(f)->find_child("book_notes_button"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->owner, bat::bc::find_box(menu(f)->element, "item1"));
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0].mode, 1);
    EXPECT_EQ(menu(f)->anchor_node, bat::bc::find_box(f->element, "menu_button"));

    f->on_menu();
    EXPECT_FALSE(menu(f));
    EXPECT_FALSE(bat::bc::find_box(f->element, "book_menu"));
}

// Two reading frames in the document area (a book and the all-notes book
// the user went to and came back from): each menu hangs from its own
// frame's button, composed, not from the first button of the area.
TEST_F(book_menu_frame, TheMenuHangsFromItsOwnFramesButtonWhenAnotherFrameIsThere) {
    auto first = shown();
    auto second = open(reading_test::fixture_book(), "", "$$doc_frame$$_2");
    ASSERT_TRUE(loaded(second));
    ASSERT_TRUE(second->position); // the page view's size is known already
    second->on_menu();
    ASSERT_TRUE(menu(second));
    EXPECT_EQ(menu(second)->anchor_node, bat::bc::find_box(second->element, "menu_button"));
    EXPECT_NE(menu(second)->anchor_node, bat::bc::find_box(first->element, "menu_button"));
}

TEST_F(book_menu_frame, AFullSkinShowsFiveButtonsAndAPreviewOfThe3DBook) {
    use_full_skin();
    auto f = shown();
    f->on_menu();
    EXPECT_EQ(buttons(f), (std::vector<std::string>{"book_forum_button@book_forum_button",
                                                    "book_notes_button@book_notes_button",
                                                    "community_button@community_button",
                                                    "cover_button@cover_button",
                                                    "put_on_desk_button@put_on_desk_button"}));
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers[0].place.name, "menu_book_cover");
    EXPECT_EQ(covers[0].place.definition, "book_cover_view");
    EXPECT_EQ(covers[0].place.owner, bat::bc::find_box(menu(f)->element, "book_cover"));
    EXPECT_EQ(covers[0].mode, 1);
    EXPECT_EQ(cover_documents[0], f->document.get());
    EXPECT_TRUE(f->find_child("menu_book_cover"));
    // Without a count the book shows 150 pages.
    EXPECT_EQ(covers[0].pages, vqm::frame::book::model_page_count(f->position->volume, 150));

    f->on_menu();
    EXPECT_FALSE(f->find_child("menu_book_cover"));
    EXPECT_FALSE(menu(f));
}

TEST_F(book_menu_frame, The3DBookCountsItsPagesByVolume) {
    struct row {
        std::int32_t volume, pages, model;
    };
    for (const row& r : std::vector<row>{{100, 300, 15},
                                         {100, -1, 8}, // not counted: 150 pages
                                         {2961, 12, 18},
                                         {0, 300, 0},
                                         {100, 0, 0},
                                         {1'000'000, 1'000'000, 500'000'000}}) {
        SCOPED_TRACE(std::to_string(r.volume) + " x " + std::to_string(r.pages));
        EXPECT_EQ(vqm::frame::book::model_page_count(r.volume, r.pages), r.model);
    }
    // A counted book: the count of its style and volume.
    auto f = shown();
    auto& pages = *f->document->locator;
    pages.set_item_pages(f->position->style, f->position->volume, "chapter1", {100, 0, 0});
    pages.set_item_pages(f->position->style, f->position->volume, "chapter2", {200, 0, 0});
    EXPECT_EQ(f->model_page_count(), vqm::frame::book::model_page_count(f->position->volume, 300));
}

TEST_F(book_menu_frame, TheDeskAnswersDifferTheSecondTimeAndTheMenuCloses) {
    auto f = shown();
    bool library_loaded = false;
    window->library = std::make_shared<vqm::doc::library>(
        controller->own_queue, 10, std::shared_ptr<vqm::user_store>(data, &data->store()),
        data.get(), [&] { library_loaded = true; });
    ASSERT_TRUE(run_until([&] { return library_loaded; }));
    auto entry = std::make_shared<hicl::item>("document", "entry1");
    entry->values["docid"] = hicl::item::value(f->document->docid);
    entry->values["title"] = hicl::item::value("Two chapters");
    window->library->add_to_recent(entry);

    const std::string title = f->document->get_title();
    for (const std::string& expected :
         {title + " put on quick desk", title + " is already on quick desk"}) {
        f->on_menu();
        click(f, "put_on_desk_button");
        EXPECT_EQ(message_text(f), expected);
        EXPECT_FALSE(menu(f));
    }
    EXPECT_EQ(window->library->get_desk_documents()->size(), 1u);
}

TEST_F(book_menu_frame, EachOverlayLeavesThePagesOutUntilItCloses) {
    use_full_skin();
    data->session().set_signed_in(vqm::session_state::verified);
    struct row {
        const char* button;
        const char* child;
        std::string frame_name;
        std::function<void(const frame_pointer&)> close;
    };
    const std::vector<row> rows = {
        {"cover_button", "book_cover", "$$doc_frame$$_1book_cover",
         [](const frame_pointer& f) { f->on_close_book_cover(); }},
        {"community_button", "community", "$$doc_frame$$_1book_community",
         [](const frame_pointer& f) { f->on_close_community(); }},
        {"book_forum_button", "book_forum", "book_forum",
         [](const frame_pointer& f) { f->on_close_and_show("book_forum"); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.button);
        auto f = shown();
        f->on_menu();
        click(f, r.button);
        EXPECT_FALSE(menu(f));
        auto* overlay = dynamic_cast<vqm::frame::active*>(f->find_child(r.child));
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->name, r.frame_name);
        // Beside the pages, which are left out of the layout meanwhile.
        EXPECT_EQ(overlay->owner, document_box);
        EXPECT_TRUE(excluded(f));
        r.close(f);
        EXPECT_FALSE(f->find_child(r.child));
        EXPECT_FALSE(excluded(f));
        frames.clear();
        drain();
    }
    // The overlay's cover among the menus' previews.
    ASSERT_EQ(covers.size(), 4u);
    EXPECT_EQ(covers[1].mode, 5);
    EXPECT_EQ(covers[1].place.definition, "book_cover");
    ASSERT_EQ(fan_pages.size(), 1u);
    EXPECT_EQ(fan_pages[0].place.definition, "book_community");
    ASSERT_EQ(forums.size(), 1u);
    EXPECT_EQ(forums[0].place.definition, "forum");
}

TEST_F(book_menu_frame, TheCoverShownAgainIsTakenBackIntoTheLayout) {
    use_full_skin();
    auto f = shown();
    f->on_show_cover();
    auto* cover = dynamic_cast<vqm::frame::active*>(f->find_child("book_cover"));
    ASSERT_TRUE(cover);
    cover->exclude(true);
    f->on_show_cover();
    EXPECT_EQ(covers.size(), 1u);
    EXPECT_FALSE(cover->element->tag.suppressed);
    EXPECT_TRUE(excluded(f));
    // Its close button, as the stand-in's owner would press it.
    cover->on_close ? cover->on_close() : void();
    drain();
    EXPECT_FALSE(f->find_child("book_cover"));
    EXPECT_FALSE(excluded(f));
}

// The book reports itself updated after a change of its covers: the
// overlay and the menu's preview hear it, as the reading frame's document
// children, and put the new covers on.
TEST_F(book_menu_frame, TheBooksReportsReachTheCoverAndThePreview) {
    use_full_skin();
    auto f = shown();
    f->on_menu();
    f->on_show_cover();
    auto* overlay = f->find_child<overlay_test::cover_stand_in>("book_cover");
    ASSERT_TRUE(overlay);
    f->on_menu();
    auto* preview = f->find_child<overlay_test::cover_stand_in>("menu_book_cover");
    ASSERT_TRUE(preview);
    f->document->set_front_cover_html("<html><body>New</body></html>");
    ASSERT_TRUE(run_until([&] { return overlay->ready_reports > 0; }));
    EXPECT_GT(preview->ready_reports, 0);
}

TEST_F(book_menu_frame, WithoutRegisteredFramesNothingOpensAndOneLineSaysSo) {
    use_full_skin();
    vqm::frame::book_cover_registry::set({});
    vqm::frame::book_community_registry::set({});
    auto f = shown();
    f->on_menu();
    EXPECT_FALSE(f->find_child("menu_book_cover"));
    click(f, "cover_button");
    f->on_menu();
    click(f, "community_button");
    EXPECT_FALSE(f->find_child("book_cover"));
    EXPECT_FALSE(f->find_child("community"));
    EXPECT_FALSE(excluded(f));
    EXPECT_FALSE(menu(f));
    const std::string text = log();
    const auto count = [&text](const std::string& line) {
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    // One line for each time the menu opened and for each button.
    EXPECT_EQ(count("quarlo:vqm::frame::book::on_menu: no 3D covers here"), 2) << text;
    EXPECT_EQ(count("quarlo:vqm::frame::book::on_show_cover: no 3D covers here"), 1);
    EXPECT_EQ(count("quarlo:vqm::frame::book::on_community: no fan pages here"), 1);
}

TEST_F(book_menu_frame, ClosingTheNotesListShowsThePageAgainAndANoteShowsItsOwn) {
    use_full_skin();
    auto f = shown();
    const auto notes_list = [&] {
        vqm::frame::frame_place p{"notes_list", "",     controller.get(), recorder(),
                                  nullptr,      layout, document_box};
        f->children["notes"] = std::make_shared<overlay_test::stand_in>(p);
        f->vqm::frame::active::exclude(true);
    };
    // Closed without a choice: the page it covered.
    const auto before = *f->position;
    notes_list();
    f->on_close_notes();
    EXPECT_FALSE(f->find_child("notes"));
    EXPECT_FALSE(excluded(f));
    EXPECT_EQ(*f->position, before);

    // A chosen note: its page.
    notes_list();
    auto& pages = *f->document->locator;
    pages.set_item_pages(f->position->style, f->position->volume, "chapter1", {2, 0, 0});
    pages.set_item_pages(f->position->style, f->position->volume, "chapter2", {4, 0, 0});
    auto note = std::make_shared<hicl::item>("note", "n1");
    vqm::doc::locator::position at = *f->position;
    at.item_id = "chapter2";
    at.page = 2;
    hicl::item stored;
    vqm::doc::locator::position::save(stored, at);
    auto list = std::make_shared<hicl::collection>();
    list->push_back(std::make_shared<hicl::item>(stored));
    note->values["position"].content = list;
    f->on_goto_note_pos(note);
    EXPECT_FALSE(f->find_child("notes"));
    EXPECT_FALSE(excluded(f));
    EXPECT_EQ(f->position->item_id, "chapter2");
}

} // namespace

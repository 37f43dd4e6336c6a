// Notes on the headless desktop with real pages: a page of moby-dick with a
// note's mark and the note viewer the mark opens, and the notes list of the
// book, each compared with an expected picture.
#include "reading/notes/notes_list.h"
#include "reading/notes/view_note.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "documents/locator/position.h"
#include "layout/tests/expect_screen.h"
#include "shell/frames/fragment.h"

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
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(controller->own_queue, layout, record);
        live = true;
        load_skin_resources();
        show();
        settle();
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
    test_fixtures::scoped_env zone{"TZ", "UTC"};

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
    f->position = std::make_unique<position>(loomings);
    f->commit_position();
    ASSERT_TRUE(run_until([&] {
        auto* b = body(f);
        return spread_complete(f) && b && b->position && b->position->item_id == "xchapter_001";
    }));
    settle();
    auto* b = body(f);
    ASSERT_TRUE(b);
    const auto html = b->html_box();
    ASSERT_TRUE(html && html->tag.content);
    // The mark is in the page the body shows.
    EXPECT_NE(
        html->tag.content.get<pui::web_box::content>()->source.find("act_=view_note&id_=" + id),
        std::string::npos);
    b->on_navigate("#event?act_=view_note&id_=" + id, {{"mouse.screen_pos.x", "300"},
                                                       {"mouse.screen_pos.y", "200"},
                                                       {"mouse.rel_pos_.x", "400"},
                                                       {"mouse.rel_pos_.y", "490"}});
    ASSERT_TRUE(b->find_child("view_note"));
    settle();
    expect_screen("moby_dick_note_viewer.png");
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
    vqm::frame::notes::params p;
    p.document = f->document;
    auto list = std::make_shared<vqm::frame::notes>(nullptr, recorder(), controller.get(), "notes",
                                                    "book_notes", layout, f->element, p);
    f->children["notes"] = list;
    ASSERT_TRUE(run_until([&] { return list->items.size() == 3; }, std::chrono::seconds(30)))
        << list->items.size() << " " << f->document->notes.size();
    settle();
    expect_screen("moby_dick_notes_list.png");
}

} // namespace

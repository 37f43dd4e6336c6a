// Notes in pages (the page body's links, selections and note dialogs), the
// note viewer and the notes list, on the two-chapter test book with the
// web boxes' reports played by the test.
#include "reading/notes/notes_list.h"
#include "reading/notes/view_note.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "core/itemtree/item_file.h"
#include "documents/locator/position.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "platform/shell/launcher.h"
#include "platform/win/window_api.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/menu_popup.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <string>
#include <vector>

namespace {

using position = vqm::doc::locator::position;
using vqm::frame::page_body;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;

// The page a note form shows, its fields filled in.
std::string form_text(const vqm::frame::dialog& form) {
    // Reads the child "source" of the box "html"; a form lacking either gives an empty text.
    const auto html = bat::bc::find_box(form.element, "html");
    const auto source = html ? html->find_child(bat::bc::bcf_name("source")) : nullptr;
    return source ? source->text() : std::string();
}

struct notes_stage : reading_test::stage {
    void SetUp() override {
        reading_test::stage::SetUp();
        // The launch record is shared by the whole process, so links opened by an earlier test
        // would otherwise count here.
        platform::shell::headless_shell::clear_launches();
    }

    frame_pointer shown() {
        auto f = open(reading_test::fixture_book());
        EXPECT_TRUE(loaded(f));
        // Plays the web box's report of a 300 by 300 page, which is what the frame needs before
        // the check for a position below.
        report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }
    // Walks down by child name: "book_page", "left_page", "page_body". A `dynamic_cast` of null is
    // null, so a missing or differently typed step ends in null.
    static page_body* body(const frame_pointer& f) {
        auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
        auto* slot = spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("left_page"))
                            : nullptr;
        return slot ? dynamic_cast<page_body*>(slot->find_child("page_body")) : nullptr;
    }
    page_body* shown_body(const frame_pointer& f) {
        page_body* b = body(f);
        EXPECT_TRUE(b && b->html);
        return b;
    }
    // Describes a selection inside one element: it starts and ends at tag position 2, and the end
    // offset is the text's length in bytes, so "Call me" runs from 0 to 7.
    static pui::selection selected(const std::string& text) {
        pui::selection s;
        s.text = text;
        s.rel_pos_ = {20.f, 30.f};
        s.start_tag_pos = 2;
        s.start_offset = 0;
        s.end_tag_pos = 2;
        s.end_offset = static_cast<std::int32_t>(text.size());
        return s;
    }
    // A note of the book at the body's position, made through the model.
    std::string add_note(const frame_pointer& f, const std::string& text,
                         const std::string& quote = "Call me") {
        // Bypasses the dialog. The id returned is that of the last note, which relies on the model
        // appending new notes at the end.
        page_body* b = body(f);
        f->document->add_note(b->position->item_id, *position::make_item(*b->position),
                              selected(quote), text);
        drain();
        return f->document->notes.back()->id;
    }
    // The mouse fields a page attaches to its links.
    static std::map<std::string, std::string> mouse_fields() {
        return {{"mouse.screen_pos.x", "100"},
                {"mouse.screen_pos.y", "120"},
                {"mouse.rel_pos_.x", "15"},
                {"mouse.rel_pos_.y", "25"}};
    }
    static std::string page_of(const jj::xml::layout_pointer& box) {
        return box && box->tag.html ? *box->tag.html : std::string();
    }
    static std::vector<std::vector<std::string>> launches() {
        return platform::shell::headless_shell::launches();
    }
    // Runs the UI thread's calls.
    void ui() {
        // The queues are drained after the UI calls, so work those calls post back is done as well
        // when this returns.
        run_ui();
        drain();
    }
};

// ---- The selection menu ----

TEST_F(notes_stage, TheSelectionMenuOffersNotesOnlyOnAnUnzoomedPageWhereNotesAreAllowed) {
    auto f = shown();
    page_body* b = shown_body(f);
    struct menu_case {
        const char* name;
        float zoom;
        bool notes_allowed;
        const char* menu;
    };
    // The second and third rows each change one condition of the first, which shows that zoom
    // alone or the missing permission alone is enough for the plain copy menu.
    for (const menu_case& c : std::vector<menu_case>{
             {"a page where notes are allowed", 1.f, true, "popup_page_selection"},
             {"a zoomed page", 1.5f, true, "popup_copy"},
             {"the all-notes book", 1.f, false, "popup_copy"},
         }) {
        SCOPED_TRACE(c.name);
        // Both conditions are set directly on the body, and they are read when the selection
        // arrives, so one page can serve all rows.
        b->view.zoom = c.zoom;
        b->commands.notes_allowed = c.notes_allowed;
        b->on_selection(selected("Ishmael"));
        auto* menu = dynamic_cast<vqm::frame::menu_popup*>(b->find_child("selection_menu"));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->definition, c.menu);
        // The body keeps the selection while the menu is open, since the menu's answer carries
        // only a command such as "copy".
        ASSERT_TRUE(b->selection);
        EXPECT_EQ(b->selection->text, "Ishmael");
    }
    // One menu at a time.
    EXPECT_EQ(b->children.count("selection_menu"), 1u);
}

TEST_F(notes_stage, CopyPutsTheTextOnTheClipboardOnTheUiThreadAndClearsTheHighlight) {
    auto f = shown();
    page_body* b = shown_body(f);
    // A known text on the clipboard makes the moment of the write visible: it must survive until
    // the UI thread's calls are run.
    platform::win::set_clipboard_text("before");
    b->commands.notes_allowed = true;
    b->on_selection(selected("Call me Ishmael"));
    b->on_selection_menu("copy");
    // Menu, kept selection and highlight are gone at once, before the clipboard is written.
    EXPECT_FALSE(b->find_child("selection_menu"));
    EXPECT_FALSE(b->selection);
    EXPECT_TRUE(b->html_box()->tag.clear_selection);
    std::string text;
    // Handed to the UI thread, not written on the frame's.
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "before");
    ui();
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "Call me Ishmael");

    // Without a kept selection "copy" only closes the menu.
    platform::win::set_clipboard_text("before");
    // The first "copy" dropped the kept selection, so this one has no text to hand over and the
    // known text must stay.
    b->on_selection_menu("copy");
    ui();
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "before");
}

TEST_F(notes_stage, ANewNoteIsAddedOnlyWhenTheDialogSendsItsTextWithoutCancel) {
    auto f = shown();
    page_body* b = shown_body(f);
    b->commands.notes_allowed = true;
    b->on_selection(selected("Call me"));
    // The form for a new note uses the same child name, "edit_note", as the form for an existing
    // one.
    b->on_selection_menu("make_note");
    auto* form = dynamic_cast<vqm::frame::dialog*>(b->find_child("edit_note"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->definition, "new_note_dialog");

    // Cancel, even with the text typed so far: nothing.
    b->on_make_note_done(selected("Call me"), {{"cancel", "Cancel"}, {"note", "typed"}});
    EXPECT_TRUE(f->document->notes.empty());
    EXPECT_FALSE(b->find_child("edit_note"));
    // Neither key: nothing.
    b->on_make_note_done(selected("Call me"), {});
    EXPECT_TRUE(f->document->notes.empty());

    // The "save" key has no say: the note is made because "note" is there and "cancel" is not.
    b->on_make_note_done(selected("Call me"), {{"note", "a secret thought"}, {"save", "Save"}});
    ASSERT_EQ(f->document->notes.size(), 1u);
    const auto& note = *f->document->notes.front();
    EXPECT_EQ(hicl::item::value::text(note.values.at("note")), "a secret thought");
    EXPECT_EQ(hicl::item::value::text(note.values.at("quote")), "Call me");
    // The log tells the note's size, never its text.
    const std::string written = log();
    // "a secret thought" has 16 characters, hence length=16.
    EXPECT_NE(written.find("vqm::frame::page_body::on_make_note_done: length=16"),
              std::string::npos);
    EXPECT_EQ(written.find("a secret thought"), std::string::npos);
}

TEST_F(notes_stage, TheNoteFormShowsTheBookQuoteAndChapterAsText) {
    auto f = shown();
    page_body* b = shown_body(f);
    b->commands.notes_allowed = true;
    // The quote already holds an entity. Its "&" must be escaped once more, giving "&amp;amp;", or
    // the reader would see "&" where the book's text shows "&amp;".
    b->on_selection(selected("a <i>&amp; b"));
    b->on_selection_menu("make_note");
    auto* form = dynamic_cast<vqm::frame::dialog*>(b->find_child("edit_note"));
    ASSERT_TRUE(form);
    const auto html = bat::bc::find_box(form->element, "html");
    const auto source = html->find_child(bat::bc::bcf_name("source"));
    ASSERT_TRUE(source);
    // The source of the form's page is checked, not a rendering, so the escaped forms are what
    // must be found.
    const std::string text = source->text();
    // The book's title "<b>x</b>", the quote and the chapter's title.
    EXPECT_NE(text.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << text;
    EXPECT_NE(text.find("a &lt;i&gt;&amp;amp; b"), std::string::npos) << text;
    EXPECT_NE(text.find("One"), std::string::npos) << text;
    EXPECT_NE(text.find("Type your note here."), std::string::npos) << text;
    // The book's author fills its place: no marker is left over.
    EXPECT_EQ(text.find("[bc:"), std::string::npos) << text;
}

// ---- Note links and the viewer ----

TEST_F(notes_stage, ANoteLinkRecordsWhereTheNoteIsReadAndOpensTheViewerAtTheClick) {
    auto f = shown();
    page_body* b = shown_body(f);
    const std::string id = add_note(f, "remember");
    // Read at another page volume: the note learns this page too.
    const auto note = f->document->notes.front();
    // Replaces the note's positions with a single one made at a volume 7 higher than the body's,
    // so the page volume in use now is missing from the list.
    note->values["position"].content = std::make_shared<hicl::collection>(
        hicl::collection{position::make_item(position(b->position->volume + 7, 100))});
    const std::string url = "#event?act_=view_note&id_=" + id;

    // Without the mouse fields: the position is recorded, no viewer.
    b->on_navigate(url, {});
    EXPECT_FALSE(b->find_child("view_note"));
    EXPECT_EQ(note->values.at("position").nested()->size(), 2u);

    // Same note at the same page volume: the viewer opens, and the count below stays at 2 because
    // this volume is already recorded.
    b->on_navigate(url, mouse_fields());
    auto* viewer = dynamic_cast<vqm::frame::view_note*>(b->find_child("view_note"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->note_params.note.id, id);
    EXPECT_TRUE(viewer->note_params.commands);
    EXPECT_EQ(note->values.at("position").nested()->size(), 2u);

    // An unknown note or no id: the old viewer goes, no new one comes.
    b->on_navigate("#event?act_=view_note&id_=nope", mouse_fields());
    EXPECT_FALSE(b->find_child("view_note"));
}

TEST_F(notes_stage, TheViewersCommandsReachTheBodyWhichEditsAndRemovesTheNote) {
    auto f = shown();
    page_body* b = shown_body(f);
    const std::string id = add_note(f, "first text");
    b->on_navigate("#event?act_=view_note&id_=" + id, mouse_fields());
    auto* viewer = dynamic_cast<vqm::frame::view_note*>(b->find_child("view_note"));
    ASSERT_TRUE(viewer);
    // "edit" posts the note's own id, whatever "id_" says; the body puts
    // the edit dialog in the viewer's place.
    viewer->on_navigate("#event?act_=edit&id_=other", {});
    // The viewer only posts its command, so the body has not acted before the queue is drained.
    drain();
    EXPECT_FALSE(b->find_child("view_note"));
    auto* form = dynamic_cast<vqm::frame::dialog*>(b->find_child("edit_note"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form_text(*form).find("[bc:"), std::string::npos) << form_text(*form);

    // A cancelled edit keeps the text, even when the form sent one.
    b->on_edit_note_done(id, {{"cancel", "Cancel"}, {"note", "half typed"}});
    EXPECT_FALSE(b->find_child("edit_note"));
    EXPECT_EQ(hicl::item::value::text(f->document->notes.front()->values.at("note")), "first text");
    b->on_edit_note_done(id, {{"note", "second text"}});
    EXPECT_EQ(hicl::item::value::text(f->document->notes.front()->values.at("note")),
              "second text");

    // "done" closes; "remove" removes the note.
    b->on_navigate("#event?act_=view_note&id_=" + id, mouse_fields());
    // The pointer has to be fetched again: the first viewer was removed when the edit dialog took
    // its place.
    viewer = dynamic_cast<vqm::frame::view_note*>(b->find_child("view_note"));
    ASSERT_TRUE(viewer);
    viewer->on_navigate("#event?act_=done", {});
    EXPECT_TRUE(b->find_child("view_note")); // posted: the creator decides
    drain();
    EXPECT_FALSE(b->find_child("view_note"));
    b->on_navigate("#event?act_=view_note&id_=" + id, mouse_fields());
    viewer = dynamic_cast<vqm::frame::view_note*>(b->find_child("view_note"));
    ASSERT_TRUE(viewer);
    // After the drain both effects must show: the viewer is closed and the book has no note left.
    viewer->on_navigate("#event?act_=remove", {});
    drain();
    EXPECT_FALSE(b->find_child("view_note"));
    EXPECT_TRUE(f->document->notes.empty());
}

TEST_F(notes_stage, TheViewerFillsItsFieldsAsTextAndHidesItsCommandsWhenAsked) {
    auto f = shown();
    // The note is built by hand and belongs to no book, so each field below can only come from the
    // note itself.
    hicl::item note("note", "n1");
    note.created = boost::posix_time::time_from_string("2024-03-05 10:20:30");
    note.values["note"] = hicl::item::value("1 < 2 & 3");
    note.values["quote"] = hicl::item::value("<script>x</script>");
    auto where = hicl::item("", "");
    where.values["item_name"] = hicl::item::value("Loomings");
    // The position carries a chapter name but no page number; that is enough for "book_chapter".
    note.values["position"].content =
        std::make_shared<hicl::collection>(hicl::collection{where.clone()});

    // The fields hold the raw text. Escaping happens later, when the page is filled, which the end
    // of this test checks.
    auto fields = vqm::frame::view_note::note_fields(note);
    EXPECT_EQ(fields["note"], "1 < 2 & 3");
    EXPECT_EQ(fields["quote"], "<script>x</script>");
    EXPECT_EQ(fields["book_chapter"], "Loomings");
    // An open book does not lend its title: without "doc_title" and "doc_author" on the note, the
    // keys are absent, not empty.
    EXPECT_FALSE(fields.count("book_title"));
    EXPECT_FALSE(fields.count("book_author"));
    EXPECT_FALSE(fields["item_time"].empty());
    note.values["doc_title"] = hicl::item::value("Moby");
    note.values["doc_author"] = hicl::item::value("Melville");
    fields = vqm::frame::view_note::note_fields(note);
    EXPECT_EQ(fields["book_title"], "Moby");
    EXPECT_EQ(fields["book_author"], "Melville");
    // The edit form has its own key for the text, "note_content", where the viewer uses "note";
    // the chapter's key is the same in both.
    auto edit = vqm::frame::note_edit_fields(note);
    EXPECT_EQ(edit["note_content"], "1 < 2 & 3");
    EXPECT_EQ(edit["book_chapter"], "Loomings");
    // Without a text: neither text nor time.
    hicl::item bare = note;
    // Erased from a copy, so `note` keeps its text for the viewer made below. The creation date is
    // still set, which shows that the time depends on the text.
    bare.values.erase("note");
    fields = vqm::frame::view_note::note_fields(bare);
    EXPECT_FALSE(fields.count("note"));
    EXPECT_FALSE(fields.count("item_time"));

    vqm::frame::view_note::params p;
    p.note = note;
    // Turns the viewer's commands off; the checks below expect the box hidden, its corner at 0 and
    // no pane made for it.
    p.commands = false;
    auto viewer = std::make_shared<vqm::frame::view_note>(
        controller.get(), controller->own_queue, recorder(), layout, controller->root_node(),
        pui::world_point{10.f, 10.f}, p);
    const auto commands = bat::bc::find_box(viewer->element, "command_box");
    EXPECT_FALSE(bat::bc::is_visible(commands));
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y", commands)->text(), "0");
    EXPECT_FALSE(viewer->command_html);
    ASSERT_TRUE(viewer->browser);
    const std::string page = page_of(bat::bc::find_box(viewer->element, "html"));
    EXPECT_NE(page.find("1 &lt; 2 &amp; 3"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << page;
    // The raw tag must be missing altogether, since one unescaped copy anywhere in the page would
    // be run as markup.
    EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    EXPECT_NE(page.find("Moby"), std::string::npos);
}

TEST_F(notes_stage, OnlyWebAndMailLinksLeaveTheProgram) {
    auto f = shown();
    page_body* b = shown_body(f);
    // A body whose commands lack the reading frame's link handler.
    b->commands.page_navigate = nullptr;
    vqm::frame::view_note::params p;
    p.note = hicl::item("note", "n1");
    auto viewer = std::make_shared<vqm::frame::view_note>(
        controller.get(), controller->own_queue, recorder(), layout, controller->root_node(),
        pui::world_point{10.f, 10.f}, p);
    struct link_case {
        const char* url;
        bool opened;
    };
    // Web and mail addresses are to be opened; a local file and a script are to be refused.
    const std::vector<link_case> cases = {
        {"https://example.org/whale", true},
        {"mailto:ishmael@example.org", true},
        {"file:///home/reader/.local/share/quarlo/book/evil.desktop", false},
        {"javascript:alert(1)", false},
    };
    // Each address takes both ways in, so the viewer and the page body are held to the same rule.
    for (const bool from_viewer : {false, true})
        for (const link_case& c : cases) {
            SCOPED_TRACE(std::string(c.url) + (from_viewer ? " in the viewer" : " in a page"));
            platform::shell::headless_shell::clear_launches();
            if (from_viewer)
                viewer->on_navigate(c.url, {});
            else
                b->on_navigate(c.url, {});
            // Launches are handed to the UI thread, so without this call none would be recorded
            // yet.
            ui();
            bool seen = false;
            for (const auto& launch : launches())
                for (const auto& word : launch)
                    seen = seen || word == c.url;
            // A launch is a list of words, and the url may be any of them; the check does not
            // depend on which program is started.
            EXPECT_EQ(seen, c.opened);
            if (!c.opened) {
                EXPECT_NE(log().find(std::string("link refused: ") + c.url), std::string::npos);
            }
        }
    // An "#event" link that is not a note's goes to the reading frame, or
    // nowhere.
    platform::shell::headless_shell::clear_launches();
    // The web address is only a parameter of the event link and must not be launched in its place.
    b->on_navigate("#event?act_=goto&url_=https://example.org", {});
    ui();
    EXPECT_TRUE(launches().empty());
    std::string followed;
    // With a handler set, even a web link goes to the reading frame and the body leaves the
    // decision to it.
    b->commands.page_navigate = [&](const std::string& url,
                                    const std::map<std::string, std::string>&) { followed = url; };
    b->on_navigate("https://example.org/", {});
    // The handler is reached through a posted call, so `followed` is empty until the queue has
    // run.
    drain();
    EXPECT_EQ(followed, "https://example.org/");
}

// ---- The notes list ----

struct notes_list_stage : notes_stage {
    // A note in chapter `chapter` on page `page` (empty: no position).
    static hicl::item_pointer note(const std::string& id, const std::string& chapter,
                                   const std::string& page, const std::string& text = "") {
        // Without a text of its own the note gets one from its id, such as "text a" for "a", so
        // rows that only test order stay short.
        auto n = std::make_shared<hicl::item>("note", id);
        n->values["note"] = hicl::item::value(text.empty() ? "text " + id : text);
        if (!page.empty()) {
            auto where = std::make_shared<hicl::item>("", "");
            where->values["item_name"] = hicl::item::value(chapter);
            where->values["pagenum"] = hicl::item::value(page);
            // Same shape as a stored note: a nested list whose first entry carries the chapter as
            // "item_name" and the page as text in "pagenum".
            n->values["position"].content =
                std::make_shared<hicl::collection>(hicl::collection{where});
        }
        return n;
    }
    // With `held`, the notes file's read stays unanswered: the test gives
    // the list its notes.
    std::shared_ptr<vqm::frame::notes> open_list(const frame_pointer& f, bool held = false) {
        // Has to come before the list is made, because the constructor sends the read at once.
        if (held)
            data->hold_tags.insert("read_file");
        vqm::frame::notes::params p;
        p.document = f->document;
        // Only the id is kept, in call order, so a test can tell both which note was asked for and
        // whether the call has come yet.
        p.goto_note = [this](const hicl::item_pointer& n) { went.push_back(n->id); };
        auto list = std::make_shared<vqm::frame::notes>(
            nullptr, recorder(), controller.get(), "notes", "book_notes", layout, f->element, p);
        drain();
        return list;
    }
    // The ids in the order the page lists them.
    static std::vector<std::string> listed(const std::shared_ptr<vqm::frame::notes>& list) {
        // Each note has one goto link, so these links give the notes in page order. In
        // href="#item?act_=goto&id_=a" the id runs from the end of the key to the closing quote:
        // "a".
        std::vector<std::string> out;
        const std::string page = list_page(list);
        const std::string key = "act_=goto&id_=";
        for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
            const auto start = at + key.size();
            out.push_back(page.substr(start, page.find('"', start) - start));
        }
        return out;
    }
    // Empty once the list has dropped its browser, so `listed` then returns no ids.
    static std::string list_page(const std::shared_ptr<vqm::frame::notes>& list) {
        return list->browser && list->browser->page ? page_of(list->browser->page->node) : "";
    }
    std::string error_text(const std::shared_ptr<vqm::frame::notes>& list) {
        return page_of(bat::bc::find_box(bat::bc::find_box(list->element, "text_error"), "html"));
    }
    std::vector<std::string> went;
};

TEST_F(notes_list_stage, NotesAreListedByChapterInBookOrderAndByPage) {
    auto f = shown();
    // No reply arrives, so nothing overwrites `items`, and the browser is not dropped by a first
    // look at an empty list.
    auto list = open_list(f, true);
    struct order_case {
        const char* name;
        std::vector<hicl::item_pointer> notes;
        std::vector<std::string> order;
    };
    // Row one tells numbers from texts: as texts, "12" would come before "3" and give a, b, c. In
    // row two "Elsewhere" has no manifest item and goes last although it comes first in the file.
    // In row three page 2 moves up, and the three notes on page 4 stay as a, b, d.
    const std::vector<order_case> cases = {
        {"pages 12, 3, 7",
         {note("a", "One", "12"), note("b", "One", "3"), note("c", "One", "7")},
         {"b", "c", "a"}},
        {"chapters by the book, unknown ones last",
         {note("a", "Elsewhere", "1"), note("b", "Two", "1"), note("c", "One", "5")},
         {"c", "b", "a"}},
        {"equal pages in file order",
         {note("a", "One", "4"), note("b", "One", "4"), note("c", "One", "2"),
          note("d", "One", "4")},
         {"c", "a", "b", "d"}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same list serves all rows, since `show_notes` builds the page from `items` alone.
        list->items = c.notes;
        list->show_notes();
        EXPECT_EQ(listed(list), c.order);
    }
    // A note without a position counts as page 0.
    EXPECT_EQ(vqm::frame::notes::note_page(*note("x", "One", "")), 0);
}

TEST_F(notes_list_stage, TextsOfNotesAreShownAsText) {
    auto f = shown();
    auto list = open_list(f, true);
    // Markers typed by the reader stay as typed: the string table's pass
    // over the page neither fills nor drops them.
    auto n = note("a", "<b>One & Two</b> [bc:menu:label:edit]", "1",
                  "x < y & z [bc:menu:label:notes_goto]");
    n->values["quote"] = hicl::item::value("<img src=x>[bc:nothing]");
    list->items = {n};
    list->show_notes();
    const std::string page = list_page(list);
    // The "[" is written as "&#91;", so the string table finds no "[bc:" in the reader's words,
    // while the browser still shows a bracket.
    EXPECT_NE(page.find("x &lt; y &amp; z &#91;bc:menu:label:notes_goto]"), std::string::npos)
        << page;
    EXPECT_NE(page.find("&lt;img src=x&gt;&#91;bc:nothing]"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;b&gt;One &amp; Two&lt;/b&gt; &#91;bc:menu:label:edit]"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    // The link labels come from the string table.
    EXPECT_NE(page.find(">Go to</a>"), std::string::npos) << page;
}

TEST_F(notes_list_stage, TheListReadsTheNotesFileAndDeletingTheLastShowsTheMessage) {
    auto f = shown();
    const std::string id = add_note(f, "only note");
    auto list = open_list(f);
    // The reply comes from the data manager in its own time, so the test waits until the list has
    // its items.
    ASSERT_TRUE(run_until([&] { return !list->items.empty(); }));
    EXPECT_EQ(listed(list), std::vector<std::string>{id});
    // Titles are shown as text ("<b>x</b>" is the test book's title).
    const auto title = bat::bc::find_box(bat::bc::find_box(list->element, "frame_title"), "html");
    EXPECT_NE(title->find_child(bat::bc::bcf_name("source"))->text().find("Notes- &lt;b&gt;x"),
              std::string::npos);

    list->on_navigate("#item?act_=goto&id_=" + id, {});
    EXPECT_TRUE(went.empty()); // posted
    drain();
    EXPECT_EQ(went, std::vector<std::string>{id});

    // Deleting is not posted: book and list are both changed when the call returns, so no drain is
    // needed before the checks.
    list->on_navigate("#item?act_=delete&id_=" + id, {});
    EXPECT_TRUE(f->document->notes.empty());
    // The list became empty, so `show_notes` dropped the browser and put up the message.
    EXPECT_FALSE(list->browser);
    EXPECT_NE(error_text(list).find("There are no notes in &lt;b&gt;x&lt;/b&gt; yet."),
              std::string::npos)
        << error_text(list);
}

TEST_F(notes_list_stage, AFailedReadShowsTheMessageAndWritesNothing) {
    auto f = shown();
    data->hold_tags.insert("read_file");
    auto list = open_list(f);
    // Counts the write requests the data manager has seen; comparing two counts leaves out writes
    // made while the book was opened.
    const auto writes = [&] {
        return std::count_if(data->seen.begin(), data->seen.end(),
                             [](const auto& r) { return r.tag == "write_file"; });
    };
    const auto before = writes();
    bat::data_manager::reply failed("private_items", 0, bat::data_manager::reply_status::failed);
    // Answers the held read with a failure. The book has no notes either, so the copies of its
    // notes give an empty list and the message appears.
    ASSERT_TRUE(data->answer("read_file", failed));
    drain();
    EXPECT_FALSE(list->browser);
    EXPECT_NE(error_text(list).find("There are no notes"), std::string::npos);
    EXPECT_NE(log().find("vqm::frame::notes::on_read_notes: title=<b>x</b>"), std::string::npos);
    EXPECT_EQ(writes(), before);
}

TEST_F(notes_list_stage, WhileTheBookHasNotReadItsNotesTheListShowsTheBooksNotes) {
    auto f = shown();
    const std::string saved = add_note(f, "saved");
    // The book's notes file counts as not read (its read on the way): a
    // note made now stays with the book, and the pages mark it.
    auto& state = f->document->files[vqm::doc::book::notes_file];
    state.loaded = false;
    state.awaited = true;
    const std::string kept = add_note(f, "kept");
    const std::vector<std::string> both = {saved, kept};

    // The file read holds only the first note: the list shows the book's.
    auto list = open_list(f);
    ASSERT_TRUE(run_until([&] { return !list->items.empty(); }));
    EXPECT_EQ(listed(list), both);

    // A read that fails shows them too.
    auto failed_list = open_list(f, true);
    ASSERT_TRUE(data->answer(
        "read_file",
        bat::data_manager::reply("private_items", 0, bat::data_manager::reply_status::failed)));
    drain();
    EXPECT_EQ(listed(failed_list), both);
}

TEST_F(notes_list_stage, ACancelledEditKeepsTheTextAndOneDialogAtATime) {
    auto f = shown();
    const std::string first = add_note(f, "first");
    const std::string second = add_note(f, "second");
    auto list = open_list(f);
    // Waiting for both notes matters, since editing an id the list does not hold opens no dialog.
    ASSERT_TRUE(run_until([&] { return list->items.size() == 2; }));

    list->on_navigate("#item?act_=edit&id_=" + first, {});
    auto* dialog_one = dynamic_cast<vqm::frame::dialog*>(list->find_child("edit_note"));
    ASSERT_TRUE(dialog_one);
    EXPECT_EQ(form_text(*dialog_one).find("[bc:"), std::string::npos) << form_text(*dialog_one);
    // Asked for while the first dialog is open; that one is removed before the new one is made.
    list->on_navigate("#item?act_=edit&id_=" + second, {});
    EXPECT_EQ(list->children.count("edit_note"), 1u);

    list->on_edit_note_done(second, {{"cancel", "Cancel"}, {"note", "half typed"}});
    EXPECT_FALSE(list->find_child("edit_note"));
    // Points to the book's own item, not the list's copy. Both are checked, as an edit would have
    // to change each of them.
    const auto kept = hicl::find_item(f->document->notes, second);
    EXPECT_EQ(hicl::item::value::text(kept->values.at("note")), "second");
    EXPECT_EQ(hicl::item::value::text(hicl::find_item(list->items, second)->values.at("note")),
              "second");

    list->on_edit_note_done(second, {{"note", "changed"}});
    // Read through the pointer taken before the edit, so the model must have changed the item in
    // place.
    EXPECT_EQ(hicl::item::value::text(kept->values.at("note")), "changed");
}

} // namespace

// The all-notes book: its first start waits for the page count, its links
// open the notes' documents, and its documents come sorted by title. The
// notes are the anonymous account's own files, stored for real.
#include "reading/frames/book_menu.h"
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/tests/overlay_stage.h"

#include "documents/book/notes_book.h"
#include "platform/shell/launcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using notes_frame = std::shared_ptr<vqm::frame::notes_book>;

// Opens all-notes frames over made-up document entries and plays the events such a frame waits
// for. open_notes returns once the document has its locator; report_extent then ends the measuring
// of the page view, and complete_count ends the page count with the size measured. Only after that
// does the frame have a position and a page, so tests that need a page keep this order. Notes
// opened by a link are gathered in the fixture's opened list.
hicl::item_pointer entry(const std::string& docid, std::optional<std::string> title) {
    auto d = std::make_shared<hicl::item>("document", "entry_" + docid);
    d->values["docid"] = hicl::item::value(docid);
    // A missing title and an empty one are different entries: the first has no "title" key at all,
    // the second stores an empty text.
    if (title)
        d->values["title"] = hicl::item::value(*title);
    return d;
}

// Throws if the entry has no docid; entry() sets one in each case.
std::string docid_of(const hicl::item_pointer& e) {
    return hicl::item::value::text(e->values.at("docid"));
}

struct notes_book_frame : overlay_test::stage {
    // The notes book of `documents`, its package in.
    notes_frame open_notes(const hicl::collection& documents) {
        vqm::frame::notes_book::params p;
        p.documents = documents;
        p.author = "Reader";
        p.open_note = [this](hicl::item_pointer document, hicl::item_pointer note) {
            opened.push_back(docid_of(document) + "|" + note->id);
        };
        auto f = std::make_shared<vqm::frame::notes_book>(recorder(), nullptr, controller.get(),
                                                          "$$notes_book_frame$$", "document_frame",
                                                          layout, document_box, p);
        frames.push_back(f);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. After a timeout the test therefore runs on with a frame that may have no document.
        EXPECT_TRUE(run_until([&] { return f->document && f->document->locator; }));
        drain();
        return f;
    }
    // The count as the pager would end it.
    void complete_count(const notes_frame& f) {
        const auto format = f->page_formats().front();
        std::int32_t pvs = 0;
        // The size has to be known by now, so the extent must be reported first. A failure here
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(controller->find_page_view_size(pvs, 100));
        f->on_pager_completed(format, vqm::frame::book::page_volume(format, pvs));
        drain();
    }
    // The cast is to a reference, so a document of another kind throws instead of giving null.
    static vqm::doc::notes_book& notes_of(const notes_frame& f) {
        return dynamic_cast<vqm::doc::notes_book&>(*f->document);
    }

    std::vector<std::string> opened;
};

TEST_F(notes_book_frame, NoPageShowsBeforeTheCountAndUpdatesMeanwhileChangeNothing) {
    use_full_skin();
    store_notes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {"n1"});
    auto f = open_notes({entry("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string("A"))});
    // The first start measures the zoom, then counts.
    ASSERT_TRUE(pvs_box());
    report_extent(pvs_box(), 300, 300);
    // The measuring box is gone but the count is still open, so the update and the menu call that
    // follow must both be without effect.
    EXPECT_FALSE(pvs_box());
    f->on_document_updated();
    f->on_menu();
    EXPECT_FALSE(f->position);
    EXPECT_FALSE(f->find_child("book_page"));
    EXPECT_FALSE(f->find_child("book_menu"));
    advance(400);
    EXPECT_TRUE(f->status); // the loading status, "Notes"

    complete_count(f);
    EXPECT_FALSE(f->status);
    EXPECT_TRUE(f->restart);
    ASSERT_TRUE(f->position);
    EXPECT_TRUE(f->find_child("book_page"));
    EXPECT_EQ(f->document->get_type(), "notes");

    // Its menu: the cover, in the first item.
    f->on_menu();
    auto* menu = dynamic_cast<vqm::frame::book_menu*>(f->find_child("book_menu"));
    ASSERT_TRUE(menu);
    // One child only, where the reading frame's menu has five buttons under the same skin.
    ASSERT_EQ(menu->children.size(), 1u);
    auto* cover = dynamic_cast<vqm::frame::book_menu::button*>(menu->find_child("cover_button"));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->owner, bat::bc::find_box(menu->element, "item1"));

    // From now on each update shows the book again.
    f->position.reset();
    // The same call left the position empty before the count; now it sets it again.
    f->on_document_updated();
    EXPECT_TRUE(f->position);
}

TEST_F(notes_book_frame, ANotesLinkOpensItsDocumentAtTheNoteAndNothingElseOpensAnything) {
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    store_notes(a, {"n1", "n2"});
    store_notes(b, {"m1"});
    auto f = open_notes({entry(b, std::string("B")), entry(a, std::string("A"))});
    // Waits until the notes of both documents are in, since the links below are looked up among
    // them.
    ASSERT_TRUE(run_until([&] { return notes_of(f).notes_by_document.size() == 2; }));
    platform::shell::headless_shell::clear_launches();
    struct row {
        std::string url;
        std::vector<std::string> opened;
        // The expected text ends with a newline and so must close the log line. That keeps the
        // bare "on_page_navigate" of an unknown document apart from the longer line of an unknown
        // note.
        std::string error; // the ERROR line's text; "" for none
    };
    const std::string goto_ = "#event?act_=goto";
    // An unknown note is reported with the id of its document, not its own. Another action, a goto
    // without a docid and addresses outside the book are passed over without an error.
    const std::vector<row> rows = {
        {goto_ + "&id_=n2&docid_=" + a, {a + "|n2"}, ""},
        {goto_ + "&id_=m1&docid_=" + b, {b + "|m1"}, ""},
        {goto_ + "&id_=n1&docid_=cccccccccccccccccccccccccccccccc", {}, "on_page_navigate\n"},
        {goto_ + "&id_=zz&docid_=" + a, {}, "on_page_navigate: id=" + a + "\n"},
        {"#event?act_=edit&id_=n1&docid_=" + a, {}, ""},
        {goto_ + "&id_=n1", {}, ""},
        {"http://example.com/", {}, ""},
        {"file:///tmp/elsewhere.xhtml#x", {}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        opened.clear();
        const std::size_t from = log().size();
        f->make_page_commands().page_navigate(r.url, {});
        drain();
        run_ui();
        EXPECT_EQ(opened, r.opened);
        const std::string text = log().substr(from);
        if (r.error.empty())
            EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
        else
            EXPECT_NE(text.find("vqm::frame::notes_book::" + r.error), std::string::npos) << text;
    }
    // The launches were cleared once before the loop, so this covers all the rows, the web address
    // and the file among them.
    EXPECT_TRUE(platform::shell::headless_shell::launches().empty());
}

TEST_F(notes_book_frame, DocumentsComeByTitleAndThoseWithoutOneSortSafely) {
    hicl::collection documents = {entry("b", std::string("B")), entry("a", std::string("A")),
                                  entry("u", std::nullopt), entry("e", std::string())};
    // Many untitled entries among titled ones: a sort with an order that is
    // not strict may run past the end of the list.
    for (int i = 0; i < 40; ++i)
        documents.push_back(entry("x" + std::to_string(i),
                                  i % 2 ? std::optional<std::string>() : std::string("T")));
    // The list has 44 entries: of the forty added, the odd ones have no title and the even ones
    // share "T", so the sort meets long runs of equal titles.
    auto f = open_notes(documents);
    std::vector<std::string> order;
    for (const auto& d : notes_of(f).init_info.documents)
        order.push_back(docid_of(d));
    ASSERT_EQ(order.size(), documents.size());
    const auto a = std::find(order.begin(), order.end(), "a");
    const auto b = std::find(order.begin(), order.end(), "b");
    EXPECT_LT(a, b);
    // The untitled ones first, with the empty title, in their own order.
    EXPECT_EQ(order[0], "u");
    EXPECT_EQ(order[1], "e");
    using vqm::frame::notes_book;
    // Missing and empty titles count as equal, so neither comes before the other. Against "A" the
    // untitled entry is less in one direction only, as a strict order requires.
    EXPECT_FALSE(notes_book::title_less(entry("u", std::nullopt), entry("e", std::string())));
    EXPECT_FALSE(notes_book::title_less(entry("e", std::string()), entry("u", std::nullopt)));
    EXPECT_TRUE(notes_book::title_less(entry("u", std::nullopt), entry("a", std::string("A"))));
    EXPECT_FALSE(notes_book::title_less(entry("a", std::string("A")), entry("u", std::nullopt)));
}

TEST_F(notes_book_frame, AStoredSizeOfZeroIsMeasuredAgain) {
    // Put in before the frame opens: a zero in the cache counts as no size, so the measuring box
    // appears all the same.
    controller->pvs_cache[100] = 0;
    auto f = open_notes({});
    ASSERT_TRUE(pvs_box());
    report_extent(pvs_box(), 300, 300);
    // The reported 300, 300 replaces the zero with 77, under the same key 100 that complete_count
    // asks for.
    EXPECT_EQ(controller->pvs_cache.at(100), 77);
    complete_count(f);
    EXPECT_TRUE(f->position);
    EXPECT_GT(f->position->volume, 0);
}

TEST_F(notes_book_frame, AnEmptyLibraryStillOpensItsBook) {
    // With no documents there is nothing to list, yet the frame goes through the same measuring
    // and count and ends with a page.
    auto f = open_notes({});
    report_extent(pvs_box(), 300, 300);
    complete_count(f);
    ASSERT_TRUE(f->position);
    EXPECT_TRUE(f->find_child("book_page"));
}

TEST_F(notes_book_frame, TheMainWindowMakesItThroughItsRegistry) {
    vqm::frame::notes_book::register_factory();
    vqm::frame::notes_book_params p;
    p.place = {"$$notes_book_frame$$",
               "document_frame",
               controller.get(),
               recorder(),
               nullptr,
               layout,
               document_box};
    auto made = vqm::frame::notes_book_registry::make(p);
    // Emptied before the assertion, so that the factory does not stay registered for later tests
    // even if the cast fails. The frame already made is not affected.
    vqm::frame::notes_book_registry::set({});
    ASSERT_TRUE(dynamic_cast<vqm::frame::notes_book*>(made.get()));
    frames.push_back(made);
}

} // namespace

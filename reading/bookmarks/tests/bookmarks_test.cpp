// The page number gadget, the bookmark entry and its editor, and the marks
// of the bookmark list, on the two-chapter test book.
#include "reading/bookmarks/bookmark.h"
#include "reading/bookmarks/bookmark_list.h"
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "documents/locator/position.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using position = vqm::doc::locator::position;
using vqm::frame::bookmark;
using vqm::frame::bookmark_list;
using vqm::frame::page_gadget_pagenum;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;

// The helpers find their boxes by id, so the ids in the fragment added by SetUp have to match the
// ones looked up here and in the tests: gadget, page_content_box, bmlist and html.
struct bookmarks_stage : reading_test::stage {
    void SetUp() override {
        // The base stage has to be up first, because the fragment is added to its layout.
        reading_test::stage::SetUp();
        // A page gadget's boxes, the page's content box and a navigation
        // bar's "bmlist", in the document area.
        add_fragment(document_box,
                     "<content><box id=\"gadget\"><content><box id=\"page_num\"><content>"
                     "<box id=\"html\" type=\"web\"><source>&lt;a "
                     "href=\"#event?act_=set_bookmark\"&gt;[bc:pagenum]&lt;/a&gt;</source></box>"
                     "</content></box></content></box><box id=\"page_content_box\"/>"
                     "<box id=\"bmlist\"/></content>");
        // random_source is static and outlives a test, so its value is kept here and put back in
        // TearDown; otherwise a source fixed by one test would carry over into the next.
        saved_random = page_gadget_pagenum::random_source;
    }
    void TearDown() override {
        page_gadget_pagenum::random_source = saved_random;
        reading_test::stage::TearDown();
    }

    // Opens the fixture book and reports a 300 by 300 extent, after which the frame is expected to
    // have a position. count and at both dereference f->position, so a test calls this first.
    frame_pointer shown() {
        auto f = open(reading_test::fixture_book());
        EXPECT_TRUE(loaded(f));
        report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }
    // Stores page counts for both chapters under the shown style and the shown volume plus
    // volume_change. With 0 the counts fit the volume on screen and page numbers are exact; with
    // 50 they belong to another volume and give no more than an estimate.
    static void count(const frame_pointer& f, std::int32_t first, std::int32_t second,
                      std::int32_t volume_change = 0) {
        auto& pages = *f->document->locator;
        const std::int32_t volume = f->position->volume + volume_change;
        pages.set_item_pages(f->position->style, volume, "chapter1", {first, 0, 0});
        pages.set_item_pages(f->position->style, volume, "chapter2", {second, 0, 0});
    }
    // The count request only raises counted, so a test can see that counting was asked for without
    // any pages being counted.
    std::shared_ptr<page_gadget_pagenum> gadget(const frame_pointer& f,
                                                bool right_controls = true) {
        page_gadget_pagenum::init r;
        r.controller = controller.get();
        r.document = f->document;
        r.content_box = bat::bc::find_box(layout, "page_content_box");
        r.right_controls = right_controls;
        r.model = layout;
        r.gadget_box = bat::bc::find_box(layout, "gadget");
        r.count_pages = [this] { ++counted; };
        return std::make_shared<page_gadget_pagenum>(r, recorder());
    }
    // Copies the shown position, so style and volume stay those on screen, and swaps in the item
    // and the page. The page is zero-based: page 2 of chapter1 is shown as 3.
    position at(const frame_pointer& f, const std::string& item, std::int32_t page) {
        position p = *f->position;
        p.item_id = item;
        p.page = page;
        return p;
    }
    // A missing box or a box without a source gives an empty string, so a search in it fails as an
    // ordinary expectation instead of dereferencing null.
    static std::string source_of(const jj::xml::layout_pointer& box) {
        const auto source = box ? box->find_child(bat::bc::bcf_name("source")) : nullptr;
        return source ? source->text() : std::string();
    }
    // The result is the whole page as markup, which is why the tests look for a number together
    // with its closing tag: a bare digit could match elsewhere.
    static std::string number_page(const std::shared_ptr<page_gadget_pagenum>& g) {
        return source_of(bat::bc::find_box(g->element, "html"));
    }
    // Null when there is no child named bookmark and also when that child has another type, so the
    // tests use it to ask whether the entry is shown.
    static bookmark* entry(const std::shared_ptr<page_gadget_pagenum>& g) {
        return dynamic_cast<bookmark*>(g->find_child("bookmark"));
    }
    // The pointer's place as on_navigate receives it. The question about counting depends on it,
    // and an empty map stands for a click whose place is unknown.
    static std::map<std::string, std::string> mouse_fields() {
        return {{"mouse.screen_pos.x", "100"},
                {"mouse.screen_pos.y", "120"},
                {"mouse.rel_pos_.x", "5"},
                {"mouse.rel_pos_.y", "5"}};
    }

    std::function<int()> saved_random;
    // Raised by the gadget's count_pages callback. The tests drain the queue before reading it, so
    // that a posted request is included.
    int counted = 0;
};

// Takes one gadget through three states: no item, a count for another volume, and a count for the
// shown volume. The exact count comes last because stored counts stay in the locator for the rest
// of the test.
TEST_F(bookmarks_stage, ThePageNumberIsExactEstimatedOrEmpty) {
    auto f = shown();
    auto g = gadget(f);
    // An empty item id names no chapter, so the link is expected to have no text.
    position none = at(f, "", 0);
    g->show_position(none);
    EXPECT_NE(number_page(g).find("\"></a>"), std::string::npos) << number_page(g);

    // Counted at another page volume: an estimate.
    count(f, 4, 6, 50);
    // The stored counts belong to the shown volume plus 50, so the link reads x and not 6.
    g->show_position(at(f, "chapter2", 1));
    EXPECT_NE(number_page(g).find(">x</a>"), std::string::npos) << number_page(g);

    count(f, 4, 6);
    // chapter1 has 4 pages and page 1 is the second of chapter2, so the number is 4 + 1 + 1 = 6.
    // The position is shown again so that the gadget takes up the new count.
    g->show_position(at(f, "chapter2", 1));
    EXPECT_NE(number_page(g).find(">6</a>"), std::string::npos) << number_page(g);
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(g->element, "html")));
}

// With only an estimate to go by, the set_bookmark link opens a question instead of storing a
// bookmark. The test plays a repeated click, a cancel, a click without pointer fields and an ok,
// and no bookmark may appear along the way.
TEST_F(bookmarks_stage, AnEstimatedPageAsksOnceWhetherToCountAndStoresNothing) {
    auto f = shown();
    auto g = gadget(f);
    count(f, 4, 6, 50);
    g->show_position(at(f, "chapter1", 2));
    g->on_navigate("#event?act_=set_bookmark", mouse_fields());
    // This click arrives while the question is still open and must not add another.
    g->on_navigate("#event?act_=set_bookmark", mouse_fields());
    EXPECT_EQ(g->children.count("ask_count"), 1u);
    EXPECT_TRUE(dynamic_cast<vqm::frame::message*>(g->find_child("ask_count")));
    EXPECT_TRUE(f->document->bookmarks.empty());
    // Without the pointer's place there is no question.
    g->on_ask_count("cancel");
    // The answer closes the question directly, before the queue has run.
    EXPECT_FALSE(g->find_child("ask_count"));
    // Draining first shows that cancel left no count request waiting; without it a posted request
    // would go unnoticed.
    drain();
    EXPECT_EQ(counted, 0);
    g->on_navigate("#event?act_=set_bookmark", {});
    EXPECT_FALSE(g->find_child("ask_count"));
    g->on_navigate("#event?act_=set_bookmark", mouse_fields());
    g->on_ask_count("ok");
    // The ok leads to exactly one count request. The click that opened the question is not carried
    // out afterwards, so there is still no bookmark.
    drain();
    EXPECT_EQ(counted, 1);
    EXPECT_TRUE(f->document->bookmarks.empty());
}

TEST_F(bookmarks_stage, AColourPairIsChosenAtRandomWithinTheTable) {
    struct colour_case {
        int random;
        int index;
    };
    // The values sit at the edges of five equal shares: the first share ends between 6553 and
    // 6554, the middle of the range falls in share 2, and 32767 has to stay at index 4 instead of
    // running on to 5.
    for (const colour_case& c : std::vector<colour_case>{
             {0, 0}, {6553, 0}, {6554, 1}, {16383, 2}, {32766, 4}, {32767, 4}}) {
        SCOPED_TRACE(c.random);
        EXPECT_EQ(page_gadget_pagenum::colour_index(c.random), c.index);
    }
}

// Follows one bookmark from the click, through turning to another page and back, to its removal,
// and checks at each stage whether the gadget shows the number or the entry.
TEST_F(bookmarks_stage, ABookmarkOnACountedPageReplacesTheNumberByItsEntry) {
    auto f = shown();
    auto g = gadget(f);
    count(f, 4, 6);
    // A fixed source makes the colour pair below predictable. It has to be set before the click,
    // since the pair is stored with the new bookmark.
    page_gadget_pagenum::random_source = [] { return page_gadget_pagenum::random_max; };
    g->show_position(at(f, "chapter1", 2));
    g->on_navigate("#event?act_=set_bookmark", mouse_fields());
    ASSERT_EQ(f->document->bookmarks.size(), 1u);
    // This refers into the stored bookmark, so it may be used only while that bookmark exists; the
    // removal further down ends it.
    const auto& values = f->document->bookmarks.front()->values;
    EXPECT_EQ(hicl::item::value::text(values.at("label")), "bookmark");
    EXPECT_EQ(hicl::item::value::text(values.at("bkg_color")), "#fa9d1c");
    EXPECT_EQ(hicl::item::value::text(values.at("txt_color")), "#ffffff");
    EXPECT_EQ(hicl::item::value::text(values.at("image")), "media/bookmark.png");
    ASSERT_TRUE(entry(g));
    // The number and the entry exclude each other: while the entry is shown, html is empty. The
    // entry carries the page number itself in extra, here 2 + 1 = 3.
    EXPECT_FALSE(g->html);
    EXPECT_EQ(entry(g)->record.extra, "3");
    EXPECT_FALSE(g->find_child("ask_count"));

    // Another page shows its number again; the bookmarked one its entry.
    g->show_position(at(f, "chapter1", 3));
    EXPECT_FALSE(entry(g));
    EXPECT_NE(number_page(g).find(">4</a>"), std::string::npos);
    g->show_position(at(f, "chapter1", 2));
    ASSERT_TRUE(entry(g));

    // Removing it (posted by the entry) brings the number back.
    entry(g)->on_navigate("#event?act_=remove", {});
    // Until the queue runs, the bookmark and its entry are still there. The entry is destroyed
    // during this call, so a pointer to it must not be kept across it.
    drain();
    EXPECT_TRUE(f->document->bookmarks.empty());
    EXPECT_FALSE(entry(g));
    EXPECT_NE(number_page(g).find(">3</a>"), std::string::npos);
}

// Checks two things on one bookmark: the sides on which the controls sit for either value of
// right_controls, and that stored text reaches the page as text and not as markup.
TEST_F(bookmarks_stage, TheEntryMirrorsItsControlsOnARightPageAndShowsItsLabelAsText) {
    auto f = shown();
    count(f, 4, 6);
    // The values hold markup on purpose. The label has tags and an ampersand, and the colour has a
    // quote and a bracket that would end an attribute and open a script element if copied
    // unchanged. The image value is left out for the check on the image parameter.
    f->document->add_bookmark(*position::make_item(at(f, "chapter1", 0)),
                              {{"label", hicl::item::value("<b>Call & me</b>")},
                               {"bkg_color", hicl::item::value("#0089ec")},
                               {"txt_color", hicl::item::value("#ffffff\"><script>")}});
    struct align_case {
        bool right_controls;
        const char* align_delete;
        const char* align_extra;
        const char* align_label;
    };
    // The delete control and the label share a side, and the page number in extra takes the
    // opposite one; the second case swaps the two sides.
    for (const align_case& c : std::vector<align_case>{{true, "right", "left", "right"},
                                                       {false, "left", "right", "left"}}) {
        SCOPED_TRACE(c.right_controls ? "left or single page" : "right page");
        // right_controls is handed over when a gadget is built, so each case needs a new gadget.
        auto g = gadget(f, c.right_controls);
        g->show_position(at(f, "chapter1", 0));
        ASSERT_TRUE(entry(g));
        const auto params = entry(g)->page_params();
        EXPECT_EQ(params.at("align_delete"), c.align_delete);
        EXPECT_EQ(params.at("align_extra"), c.align_extra);
        EXPECT_EQ(params.at("align_label"), c.align_label);
        EXPECT_EQ(params.at("extra"), "1");
        // Unmeasured: the fixed size.
        EXPECT_EQ(params.at("width"), "100");
        EXPECT_EQ(params.at("height"), "28");
        // No image value: no image parameter.
        EXPECT_FALSE(params.count("image"));
        const std::string page = source_of(bat::bc::find_box(entry(g)->element, "html"));
        // text() gives the page with the layout's own XML escapes already undone, as the plain
        // closing tags in the tests above show. The entities found here are therefore part of the
        // web page itself.
        EXPECT_NE(page.find("&lt;b&gt;Call &amp; me&lt;/b&gt;"), std::string::npos) << page;
        EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
        EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    }
}

// Drives the entry's editor through a second edit request, a cancel, a saved label and a removal
// while it is open.
TEST_F(bookmarks_stage, OneEditorAtATimeCancelKeepsTheLabelRemoveClosesItFirst) {
    auto f = shown();
    count(f, 4, 6);
    f->document->add_bookmark(*position::make_item(at(f, "chapter1", 0)),
                              {{"label", hicl::item::value("first")}});
    auto g = gadget(f);
    g->show_position(at(f, "chapter1", 0));
    bookmark* e = entry(g);
    ASSERT_TRUE(e);
    e->on_navigate("#event?act_=edit", {});
    auto* editor = e->find_child("editor");
    ASSERT_TRUE(editor);
    // The second request must keep the open editor, which comparing the pointers shows; a
    // replacement would lose what the reader has typed.
    e->on_navigate("#event?act_=edit", {});
    EXPECT_EQ(e->find_child("editor"), editor);
    EXPECT_TRUE(dynamic_cast<vqm::frame::bookmark_editor*>(editor));

    // The cancel field decides, even though a typed label comes along with it.
    e->on_edit_done({{"cancel", "Cancel"}, {"label", "typed"}});
    EXPECT_FALSE(e->find_child("editor"));
    EXPECT_EQ(hicl::item::value::text(f->document->bookmarks.front()->values.at("label")), "first");
    e->on_navigate("#event?act_=edit", {});
    // Without a cancel field the label is stored, and the entry's page shows it without another
    // show_position.
    e->on_edit_done({{"label", "Loomings"}});
    EXPECT_EQ(hicl::item::value::text(f->document->bookmarks.front()->values.at("label")),
              "Loomings");
    EXPECT_NE(source_of(bat::bc::find_box(e->element, "html")).find("Loomings"), std::string::npos);

    e->on_navigate("#event?act_=edit", {});
    ASSERT_TRUE(e->find_child("editor"));
    e->on_navigate("#event?act_=remove", {});
    EXPECT_FALSE(e->find_child("editor")); // at once; the removal is posted
    EXPECT_EQ(f->document->bookmarks.size(), 1u);
    // e points to the gadget's child, which goes together with its bookmark, so it is not used
    // after this drain.
    drain();
    EXPECT_TRUE(f->document->bookmarks.empty());
}

// ---- The marks of the bookmark list ----

struct marks_stage : bookmarks_stage {
    // The goto command only notes the item's id in went, so a test can tell which bookmark was
    // asked for and how often, while the book stays where it is.
    std::shared_ptr<bookmark_list> list(const frame_pointer& f) {
        bookmark_list::init r;
        r.controller = controller.get();
        r.document = f->document;
        r.model = layout;
        r.goto_bookmark = [this](const hicl::item_pointer& item) { went.push_back(item->id); };
        return std::make_shared<bookmark_list>(controller->own_queue, recorder(), "bookmark_list",
                                               r, bat::bc::find_box(layout, "bmlist"));
    }
    // Returns the id of the bookmark just added, which is also the name of its mark among the
    // list's children. Reading it from back() relies on add_bookmark appending.
    std::string mark_at(const frame_pointer& f, const std::string& item, std::int32_t page) {
        f->document->add_bookmark(*position::make_item(at(f, item, page)),
                                  {{"bkg_color", hicl::item::value("#ff24b6")}});
        return f->document->bookmarks.back()->id;
    }
    std::vector<std::string> went;
};

// The fraction is measured from the bottom of the bar, 1 - page / total, so the last page lies at
// 0.
TEST_F(marks_stage, AMarkSitsAtItsPagesShareOfTheBook) {
    auto f = shown();
    auto l = list(f);
    struct fraction_case {
        const char* name;
        const char* item;
        std::int32_t page;
        float fraction;
    };
    // With 50 pages in each chapter the total is 100. Page 0 of chapter1 is page 1, which gives 1
    // - 1/100 = 0.99, and page 24 of chapter2 is 50 + 24 + 1 = 75, which gives 0.25.
    count(f, 50, 50);
    for (const fraction_case& c : std::vector<fraction_case>{
             {"page 1 of 100", "chapter1", 0, 0.99f},
             {"the last page", "chapter2", 49, 0.f},
             {"page 75", "chapter2", 24, 0.25f},
         }) {
        SCOPED_TRACE(c.name);
        // Clearing first leaves a single bookmark, so front() is the one of this case.
        f->document->bookmarks.clear();
        mark_at(f, c.item, c.page);
        l->update_marks(*f->position);
        EXPECT_NEAR(l->mark_fraction(*f->document->bookmarks.front()), c.fraction, 1e-5);
    }
    // A bookmark stored at another page volume is moved to this one first
    // (its page 50 of the larger volume lies past this chapter's end).
    f->document->bookmarks.clear();
    position other = at(f, "chapter2", 49);
    // The locator has counts only for the shown volume, so a fraction can be exact only after the
    // bookmark has been converted to it.
    other.volume = f->position->volume * 2;
    f->document->add_bookmark(*position::make_item(other), {});
    l->update_marks(*f->position);
    EXPECT_NEAR(l->mark_fraction(*f->document->bookmarks.front()), 0.f, 1e-5);
}

// No count is stored here, so a mark's place can come only from its chapter's rank among the
// linear chapters of the book.
TEST_F(marks_stage, WithoutAPageCountMarksAreSpreadByChapter) {
    auto f = shown();
    auto& spine = f->document->package.spine;
    // Eight linear chapters join the book's two, which makes ten. The last entry is not linear and
    // must not raise the number to eleven.
    for (int i = 3; i <= 10; ++i)
        spine.push_back({"extra" + std::to_string(i), true});
    spine.push_back({"not_linear", false});
    auto l = list(f);
    mark_at(f, "extra3", 0);
    l->update_marks(*f->position);
    // A known total would make the fraction below a share of pages instead of chapters, so the
    // test stops here if there is one.
    ASSERT_EQ(l->total, -1);
    EXPECT_EQ(l->linear_items, 10);
    // extra3 is the third of ten linear chapters, so the fraction is 1 - 3/10 = 0.7.
    EXPECT_NEAR(l->mark_fraction(*f->document->bookmarks.front()), 0.7f, 1e-5);
}

// Covers the life of the marks: one for each bookmark, gone with its bookmark, rebuilt on a change
// of volume, and passing presses on to the goto command.
TEST_F(marks_stage, MarksFollowTheBookmarksAndAStyleChangeRebuildsThem) {
    auto f = shown();
    count(f, 4, 6);
    auto l = list(f);
    const std::string first = mark_at(f, "chapter1", 1);
    const std::string second = mark_at(f, "chapter2", 1);
    l->update_marks(*f->position);
    // Marks are children named by bookmark id; both must exist before the test goes on to use
    // them.
    ASSERT_TRUE(l->find_child(first) && l->find_child(second));
    EXPECT_TRUE(dynamic_cast<bookmark_list::mark*>(l->find_child(first)));
    drain(); // the placements run (unmeasured here: nothing placed)

    f->document->remove_bookmark(second);
    l->update_marks(*f->position);
    // Removing one bookmark takes away its own mark and leaves the other in place.
    EXPECT_TRUE(l->find_child(first));
    EXPECT_FALSE(l->find_child(second));

    // Another page volume (a font or size change): all marks anew. The old
    // mark is tagged, since a new one may be made at the freed one's address.
    const auto tag = std::make_shared<hicl::item>();
    dynamic_cast<bookmark_list::mark*>(l->find_child(first))->item = tag;
    position bigger = *f->position;
    // Only the volume changes, while the bookmarks stay the same, so a rebuild here can come only
    // from the new volume.
    bigger.volume += 10;
    l->update_marks(bigger);
    ASSERT_TRUE(l->find_child(first));
    // A mark that had been kept would still hold the tag, so a different item shows that this one
    // is new.
    EXPECT_NE(dynamic_cast<bookmark_list::mark*>(l->find_child(first))->item, tag);

    // A press or a double click on a mark jumps to its bookmark.
    auto* m = dynamic_cast<bookmark_list::mark*>(l->find_child(first));
    // The mark is given the remaining bookmark, whose id is first, so the ids noted in went can be
    // compared with it.
    m->item = f->document->bookmarks.front();
    // The release is included to show that it does not jump: three events go in and two requests
    // come out.
    for (const int action :
         {bat::bc::mouse::act_down, bat::bc::mouse::act_double_click, bat::bc::mouse::act_up}) {
        pui::mouse_event e;
        e.action = action;
        m->on_mouse(e);
    }
    // The jumps are checked after the queue has run, so they may be posted and need not happen
    // inside on_mouse.
    drain();
    EXPECT_EQ(went, (std::vector<std::string>{first, first}));
}

} // namespace

// The table of contents: the links of the contents resolved to manifest
// items, the landmarks list hidden, and the overlay of real books opened,
// replaced, followed and closed.
#include "reading/menus/toc.h"
#include "reading/tests/reading_stage.h"

#include "core/shell/urls.h"
#include "data/cache/tests/cache_fixture.h"
#include "layout/bcf/visibility.h"
#include "platform/html/common/url_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqm::frame::find_toc_target;
using vqm::frame::hide_landmarks;

// is_file has to be set, because find_toc_target passes over items without it when it compares
// hrefs.
vqm::doc::package::item file_item(const std::string& id, const std::string& href) {
    vqm::doc::package::item i;
    i.id = id;
    i.href = href;
    i.is_file = true;
    return i;
}

TEST(toc_links, ALinkLeadsToTheItemItNames) {
    vqm::doc::package p;
    p.base_folder = "/book/OEBPS";
    // The order matters: "1.xhtml" stands before "11.xhtml", so a search that took the first href
    // contained in the link would answer c1 for a link to 11.xhtml.
    p.manifest = {file_item("c1", "1.xhtml"),
                  file_item("c11", "11.xhtml"),
                  file_item("part", "text/ch.xhtml#sec2"),
                  file_item("ch", "text/ch.xhtml"),
                  file_item("spaced", "a b.xhtml"),
                  file_item("encoded", "c%20d.xhtml")};
    const std::string base = "file:///book/OEBPS/";
    struct link_case {
        const char* url;
        const char* item; // "" for none
    };
    // The cases go through the steps of find_toc_target in turn: an id in an event link, the exact
    // href below the base, the decoded path below the base, and the longest href contained in a
    // file link. An http link gets no answer even though it ends in a known href, and an unknown
    // id falls through the later steps to none.
    const std::vector<link_case> cases = {
        {"#event?act_=goto&id_=c11", "c11"},
        {"file:///book/OEBPS/toc.xhtml#event?act_=goto&id_=ch", "ch"},
        {"file:///book/OEBPS/1.xhtml", "c1"},
        {"file:///book/OEBPS/11.xhtml", "c11"},
        // An item of its own for a part of a chapter: the exact href.
        {"file:///book/OEBPS/text/ch.xhtml#sec2", "part"},
        // Another part of that chapter: the chapter's file.
        {"file:///book/OEBPS/text/ch.xhtml#sec3", "ch"},
        // "1.xhtml" is inside "11.xhtml": the file itself wins...
        {"file:///book/OEBPS/11.xhtml#note", "c11"},
        // ... and outside the base folder, the longest href found.
        {"file:///elsewhere/11.xhtml", "c11"},
        {"file:///elsewhere/text/ch.xhtml#sec2", "part"},
        {"file:///book/OEBPS/a%20b.xhtml#x", "spaced"},
        {"file:///book/OEBPS/c%20d.xhtml", "encoded"},
        {"file:///book/OEBPS/missing.xhtml", ""},
        {"http://example.com/1.xhtml", ""},
        {"#event?act_=goto&id_=gone", ""},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto* item = find_toc_target(p, base, c.url);
        // A null result is turned into an empty string so that it can be compared with the "" of
        // the cases that expect no item.
        EXPECT_EQ(item ? item->id : std::string(), c.item);
    }
}

TEST(toc_links, TheLandmarksListIsHiddenByItsIdAttribute) {
    const std::string hidden = " style=\"display:none;\"";
    struct landmarks_case {
        const char* name;
        std::string page;
        std::string id;
        std::string expected;
    };
    // Holds "#guide" in a link and "Guide" as text, neither of which may be taken for the element
    // with that id.
    const std::string toc = "<nav epub:type=\"toc\" id=\"toc\"><a href=\"#guide\">Guide</a></nav>";
    // The style goes right behind the closing quote of the id, whichever quote is used. With
    // "guides" the first five letters match, but the next character is an "s" and not the quote,
    // so the page stays as it is. "data-id" fails because a hyphen and not a blank stands before
    // its "id".
    const std::vector<landmarks_case> cases = {
        {"after a link to it", toc + "<nav epub:type=\"landmarks\" id=\"guide\"><ol/></nav>",
         "guide", toc + "<nav epub:type=\"landmarks\" id=\"guide\"" + hidden + "><ol/></nav>"},
        {"single quotes and blanks", "<nav id = 'lm' class='x'/>", "lm",
         "<nav id = 'lm'" + hidden + " class='x'/>"},
        {"only a longer id", "<nav id=\"guides\"/><p data-id=\"guide\">guide</p>", "guide",
         "<nav id=\"guides\"/><p data-id=\"guide\">guide</p>"},
        {"no such element", toc, "guide", toc},
        {"no landmarks", toc, "", toc},
    };
    for (const landmarks_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hide_landmarks(c.page, c.id), c.expected);
    }
}

// Works on whole books opened on the stage. The helpers look the overlay up anew each time, since
// opening and closing replace or remove it.
struct toc_overlay : reading_test::stage {
    std::shared_ptr<vqm::frame::publication> shown(const std::string& path) {
        auto f = open(path);
        EXPECT_TRUE(loaded(f));
        // A size is reported for the box, if there is one, before the position is checked. The
        // tests below read and change that position.
        if (pvs_box())
            report_extent(pvs_box(), 300, 300);
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(f->position);
        return f;
    }
    static vqm::frame::document* overlay(const std::shared_ptr<vqm::frame::publication>& f) {
        // Gives null if there is no child "toc" or if it is of another type, so the tests use it
        // to ask whether the overlay is open.
        return dynamic_cast<vqm::frame::document*>(f->find_child("toc"));
    }
    // Follows `url` from the contents page, opened from a later page: the
    // page closes and the book shows the first page of `item`.
    void expect_link_leads_to(const std::shared_ptr<vqm::frame::publication>& f,
                              const std::string& url, const std::string& item) {
        SCOPED_TRACE(url);
        // Starts from page 3, so that the page 0 expected at the end must come from following the
        // link and cannot be left over.
        f->position->page = 3;
        f->on_goto_toc();
        drain();
        f->on_toc_navigate("toc", url, {});
        drain();
        EXPECT_FALSE(overlay(f));
        EXPECT_EQ(f->position->item_id, item);
        EXPECT_EQ(f->position->page, 0);
    }
    // The page content of the overlay's browser.
    static const pui::web_box::content*
    contents(const std::shared_ptr<vqm::frame::publication>& f) {
        // Each step down to the browser's page may be missing. Null is returned then, so that the
        // calling test fails on its own ASSERT and does not crash here.
        auto* o = overlay(f);
        if (!o)
            return nullptr;
        auto* control = dynamic_cast<vqm::frame::toc_control*>(o->find_child("toc_control"));
        if (!control || !control->view || !control->view->page)
            return nullptr;
        return control->view->page->node->tag.content.get<pui::web_box::content>();
    }
    int boxes_named(const std::string& id) const {
        int n = 0;
        // Counts boxes in the layout and not children of the book: a lookup by name finds one
        // overlay even if the box of a replaced one was left behind.
        for (const auto& child : document_box->find_child(bat::bc::bcf_name("content"))->children)
            if (const auto* a = bat::bc::get_attribute(child.second, "id"); a && a->value == id)
                ++n;
        return n;
    }
    std::string base_url(const std::shared_ptr<vqm::frame::publication>& f) {
        // The store folder is passed as empty, so this fits only books whose navigation has a base
        // folder of its own.
        return vqm::frame::toc_base_url(f->document->package, "");
    }
};

TEST_F(toc_overlay, TheContentsOfBooksShowInPlaceOfThePages) {
    struct book_case {
        const char* book;
        bool generated;     // made from the NCX
        const char* entry;  // a text of the contents list
        const char* hidden; // the landmarks' element, hidden
    };
    // The generated contents have no texts listed here; their page is compared as a whole with the
    // output of hide_landmarks.
    const std::vector<book_case> cases = {
        {"moby-dick.epub", false, "Loomings", "epub:type=\"landmarks\" id=\"guide\""},
        {"childrens-literature.epub", false, "FAIRY STORIES",
         "epub:type=\"landmarks\" id=\"guide\""},
        {"project-history.en.epub", true, "", ""},
    };
    for (const book_case& c : cases) {
        SCOPED_TRACE(c.book);
        auto f = shown(reading_test::test_book(c.book));
        f->on_goto_toc();
        drain();
        ASSERT_TRUE(overlay(f));
        // The book's own element is suppressed while the overlay is open, so the pages do not show
        // along with it.
        EXPECT_TRUE(f->element->tag.suppressed);
        const auto* page = contents(f);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->kind, 1);
        EXPECT_EQ(page->style, vqm::frame::toc_style_sheet());
        const auto& nav = f->document->package.nav;
        EXPECT_EQ(nav.is_file, !c.generated);
        if (c.generated) {
            // For generated contents nav.document is the page itself. In the other branch it is
            // the path of a file, so there the text is searched for known pieces.
            EXPECT_EQ(page->source, hide_landmarks(nav.document, nav.landmarks_id));
            EXPECT_NE(page->source.find("id=\"" + nav.landmarks_id + "\" style=\"display:none;\""),
                      std::string::npos);
            // Generated contents may have no folder of their own. Their links are then based on
            // the store folder, as in toc_control::set.
            EXPECT_EQ(page->base,
                      file_url_from_path(nav.base_folder.empty() ? data->store().store_folder()
                                                                 : nav.base_folder) +
                          "/");
        } else {
            EXPECT_EQ(page->base, file_url_from_path(nav.base_folder) + "/");
            EXPECT_NE(page->source.find(c.entry), std::string::npos);
            EXPECT_NE(page->source.find(std::string(c.hidden) + " style=\"display:none;\""),
                      std::string::npos);
            // The contents list must not get the style meant for the landmarks, or the overlay
            // would show nothing useful.
            EXPECT_EQ(page->source.find("id=\"toc\" style="), std::string::npos);
        }
        // Closes the book and lets its queued work finish before the next one is opened on the
        // same stage.
        frames.clear();
        drain();
    }
}

TEST_F(toc_overlay, OpeningTwiceReplacesTheOverlayAndClosingShowsThePages) {
    auto f = shown(reading_test::test_book("moby-dick.epub"));
    f->on_goto_toc();
    // The second call comes before any queued work has run, so the replacement has to work on an
    // overlay that was only just made.
    f->on_goto_toc();
    drain();
    EXPECT_EQ(boxes_named("toc"), 1);
    EXPECT_TRUE(f->element->tag.suppressed);
    // The overlay's title is the book's.
    auto* o = overlay(f);
    ASSERT_TRUE(o);
    const auto title = bat::bc::find_box(bat::bc::find_box(o->element, "frame_title"), "html");
    ASSERT_TRUE(title);
    EXPECT_NE(title->find_child(bat::bc::bcf_name("source"))->text().find("Moby-Dick"),
              std::string::npos);

    ASSERT_TRUE(o->on_close);
    // Closing removes the overlay, so `o` must not be used after this; the checks below look it up
    // again.
    o->on_close();
    drain();
    EXPECT_FALSE(overlay(f));
    EXPECT_EQ(boxes_named("toc"), 0);
    EXPECT_FALSE(f->element->tag.suppressed);
}

TEST_F(toc_overlay, AFollowedLinkClosesTheOverlayAndShowsTheChapter) {
    auto f = shown(reading_test::test_book("moby-dick.epub"));
    const std::string base = base_url(f);
    struct follow_case {
        std::string url;
        const char* item;
    };
    // The links cover a plain file, a place inside a file, an item's id and an item that is not in
    // the reading order.
    const std::vector<follow_case> cases = {
        {base + "chapter_001.xhtml", "xchapter_001"},
        {base + "chapter_010.xhtml#p12", "xchapter_010"},
        {"#event?act_=goto&id_=xchapter_003", "xchapter_003"},
        // The cover is outside the reading order: the nearest linear item
        // before it, the book's first, is shown.
        {base + "cover.xhtml", "titlepage"},
    };
    for (const follow_case& c : cases) {
        SCOPED_TRACE(c.url);
        f->position->page = 3;
        f->on_goto_toc();
        drain();
        ASSERT_TRUE(overlay(f));
        f->on_toc_navigate("toc", c.url, {});
        // Checked before drain(): the overlay is gone and the pages are back when on_toc_navigate
        // returns. The position is looked at only after the queue has run.
        EXPECT_FALSE(overlay(f));
        EXPECT_FALSE(f->element->tag.suppressed);
        drain();
        EXPECT_EQ(f->position->item_id, c.item);
        EXPECT_EQ(f->position->page, 0);
    }
    // A link that leads nowhere leaves the overlay open.
    f->on_goto_toc();
    drain();
    // A copy of the position and not the pointer, so that a change made by the failed link would
    // show in the comparison.
    const auto before = *f->position;
    f->on_toc_navigate("toc", base + "nowhere.xhtml", {});
    drain();
    EXPECT_TRUE(overlay(f));
    EXPECT_EQ(*f->position, before);
    EXPECT_NE(
        log().find("vqm::frame::book::on_toc_navigate: not found: " + base + "nowhere.xhtml\n"),
        std::string::npos);
    // The reader is told.
    EXPECT_TRUE(f->find_child(vqm::frame::document::message_box_name));
}

// The Waste Land's contents split its one file into parts at each part's
// section: a link to any place of the file leads to the part that shows it.
TEST_F(toc_overlay, ALinkToAPlaceInsideAPartOfAFileShowsThatPart) {
    auto f = shown(reading_test::test_book("wasteland.epub"));
    const std::string file = base_url(f) + "wasteland-content.xhtml";
    const struct {
        std::string url;
        const char* item;
    } cases[] = {
        {file + "#ch2", "t1#ch2"},   // where a part starts
        {file + "#ln77", "t1#ch2"},  // the part's first line
        {file + "#ln253", "t1#ch3"}, // a line inside the third part
        {file + "#note-12", "t1#rearnotes"},
        {file + "#titlepage", "t1"}, // before the first part
        {file + "#nowhere", "t1"},   // no place of the file
        {file, "t1"},
    };
    for (const auto& c : cases)
        expect_link_leads_to(f, c.url, c.item);
}

// Chapters whose heading is followed directly by their first subsection's
// heading, at a file's start and in the middle of a file: the subsection's
// link leads to the chapter's first page, which shows both headings.
TEST_F(toc_overlay, ALinkToASubsectionRightBelowItsChaptersHeadingShowsTheChapter) {
    // The twenty paragraphs keep a section's heading well away from the next one. Only the
    // headings placed directly below a chapter's heading are to share a part with it.
    const auto section = [](const std::string& id) {
        std::string out = "<h2 id=\"" + id + "\">Section " + id + "</h2>";
        for (int n = 1; n <= 20; ++n)
            out += "<p>Paragraph " + std::to_string(n) + " of section " + id + ".</p>";
        return out;
    };
    const auto xhtml = [](const std::string& body) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
               body + "</body></html>";
    };
    std::string links;
    // The links decide which places can become parts. Chapter 1 is linked by its file alone and
    // chapter 2 by an anchor, since a paragraph stands before its heading.
    for (const char* href : {"ch01.xhtml", "ch01.xhtml#s1.1", "ch01.xhtml#s1.2", "ch02.xhtml#c2",
                             "ch02.xhtml#s2.1", "ch02.xhtml#s2.2"})
        links += "<li><a href=\"" + std::string(href) + "\">" + href + "</a></li>";
    // The id is the file's name without its extension, so an expected item such as "ch01#s1.2"
    // shows both the file and the place.
    const auto item = [](const std::string& id) {
        return "<item id=\"" + id + "\" href=\"" + id +
               ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    };
    const auto path = dir / "headings.epub";
    // An EPUB needs its mimetype entry first and uncompressed, hence ZIP_CM_STORE and its place at
    // the head of the list. The contents page is in the manifest but not in the spine, so it is no
    // part of the reading order.
    cache_test::make_zip(
        path,
        {{"mimetype", "application/epub+zip", ZIP_CM_STORE},
         {"META-INF/container.xml",
          "<?xml version=\"1.0\"?><container version=\"1.0\" "
          "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
          "full-path=\"OPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
          "</rootfiles></container>"},
         {"OPS/content.opf",
          "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
          "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
          "<dc:identifier id=\"id\">toc-headings</dc:identifier><dc:title>Headings</dc:title>"
          "</metadata><manifest>" +
              item("ch01") + item("ch02") +
              "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
              "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"ch01\"/>"
              "<itemref idref=\"ch02\"/></spine></package>"},
         {"OPS/nav.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                           "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav "
                           "epub:type=\"toc\" id=\"toc\"><ol>" +
                               links + "</ol></nav></body></html>"},
         {"OPS/ch01.xhtml",
          xhtml("<h1 id=\"c1\">Chapter 1</h1>" + section("s1.1") + section("s1.2"))},
         {"OPS/ch02.xhtml", xhtml("<p>An opening.</p><h1 id=\"c2\">Chapter 2</h1>" +
                                  section("s2.1") + section("s2.2"))}});
    auto f = shown(path.string());
    const std::string base = base_url(f);
    // In ch01 the first subsection follows the heading at the top of the file and leads to the
    // file's item. In ch02 the chapter starts below a paragraph and has a part of its own, c2,
    // which also takes the link to s2.1. The second subsections start parts of their own.
    const struct {
        std::string url;
        const char* item;
    } cases[] = {
        {base + "ch01.xhtml#s1.1", "ch01"},      {base + "ch01.xhtml#s1.2", "ch01#s1.2"},
        {base + "ch02.xhtml#c2", "ch02#c2"},     {base + "ch02.xhtml#s2.1", "ch02#c2"},
        {base + "ch02.xhtml#s2.2", "ch02#s2.2"},
    };
    for (const auto& c : cases)
        expect_link_leads_to(f, c.url, c.item);
}

TEST_F(toc_overlay, ContentsPageInASubFolderLeadsToItsChapters) {
    // Its contents page lies in OPS/xhtml/ beside the chapters and links
    // them by their bare names.
    auto f = shown(reading_test::test_book("kusamakura-japanese-vertical-writing.epub"));
    f->on_goto_toc();
    drain();
    const auto* page = contents(f);
    ASSERT_TRUE(page);
    // The bare name is resolved against the base given to the browser, so a base in the wrong
    // folder would lead to no item here.
    f->on_toc_navigate("toc", platform::html::resolve_url(page->base, "二.xhtml"), {});
    drain();
    EXPECT_FALSE(overlay(f));
    EXPECT_EQ(f->position->item_id, "二");
}

TEST_F(toc_overlay, ABookWithoutContentsSaysSo) {
    auto f = shown(reading_test::fixture_book());
    // Emptying the navigation text after loading makes the book one without contents;
    // toc_control::set tests for just that.
    f->document->package.nav.document.clear();
    f->on_goto_toc();
    drain();
    auto* o = overlay(f);
    ASSERT_TRUE(o);
    auto* control = dynamic_cast<vqm::frame::toc_control*>(o->find_child("toc_control"));
    ASSERT_TRUE(control && control->view && control->view->page);
    // The message is set as plain HTML and not as page content, so it is read from the tag's html
    // here and not through contents().
    const auto& html = control->view->page->node->tag.html;
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("This book or document does not have Table of Contents"),
              std::string::npos);
    EXPECT_NE(log().find("vqm::frame::toc_control::set: title="), std::string::npos);
}

} // namespace

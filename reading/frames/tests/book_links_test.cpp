// Links followed in the pages of the fixture book, laid out by the real web
// layer on the headless desktop, and the book's forum with a stand-in.
#include "reading/frames/tests/overlay_stage.h"

#include "documents/locator/locator.h"
#include "documents/pager/page_box.h"
#include "platform/html/common/url_util.h"
#include "platform/shell/launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using overlay_test::frame_pointer;
namespace headless_shell = platform::shell::headless_shell;

// Follows links through the frame's page_navigate and opens the book's forum, then compares the
// position, the child frames, the launches and the log with what each case expects. The page wait
// scale and the launch list are shared state outside the fixture, so SetUp and TearDown set both.
// A link inside the book is looked up by page_finder, and the position is read only once that is
// gone. The forum tests set the session state before they open a forum, because open_forum and
// on_post_comment both depend on it.
struct book_links : overlay_test::stage {
    void SetUp() override {
        overlay_test::stage::SetUp();
        vqm::applet::set_page_wait_scale(0);
        headless_shell::clear_launches();
    }
    void TearDown() override {
        // Undone before the stage itself is taken down; a scale left at 0 would carry over to
        // tests outside this fixture.
        vqm::applet::set_page_wait_scale(1);
        headless_shell::clear_launches();
        overlay_test::stage::TearDown();
    }
    // Reduces each recorded command line to its last argument, the target, so that a test need not
    // know which program was asked to open it. An empty command line is skipped, as back() on an
    // empty vector is undefined.
    static std::vector<std::string> launched() {
        std::vector<std::string> targets;
        for (const auto& argv : headless_shell::launches())
            if (!argv.empty())
                targets.push_back(argv.back());
        return targets;
    }
};

TEST_F(book_links, EachLinkOfTheFixtureGoesWhereItMay) {
    struct row {
        const char* from;       // the chapter the link stands in
        const char* href;       // as the page resolves it against the chapter's own file
        bool inside;            // a place in the book
        const char* item;       // the chapter shown after it; "" for the page kept
        const char* opened;     // what the desktop was asked to open; "" for nothing
        const char* error_line; // a piece of the ERROR line (the reader is told); "" for none
    };
    // Three outcomes are covered: a place that is found, an address handed to the desktop, and a
    // link that leads nowhere. The javascript row is refused without a message box, while the last
    // two rows are looked up in the book first and do bring one.
    const std::vector<row> rows = {
        // A footnote-like link to a place in its own chapter.
        {"chapter2", "#home", true, "chapter2", "", ""},
        {"chapter1", "chapter2.xhtml#home", true, "chapter2", "", ""},
        {"chapter1", "http://example.com/quiet-street", false, "",
         "http://example.com/quiet-street", ""},
        {"chapter1", "mailto:street@example.com", false, "", "mailto:street@example.com", ""},
        {"chapter1", "javascript:alert(1)", false, "", "",
         "on_page_navigate: link refused: javascript:"},
        {"chapter1", "street.txt", true, "", "", "on_page_found: not found: "},
        {"chapter1", "chapter2.xhtml#nowhere", true, "", "", "on_page_found: not found: "},
    };
    live = true;
    auto f = shown();
    for (const row& r : rows) {
        SCOPED_TRACE(r.href);
        headless_shell::clear_launches();
        // A box left by the row before would satisfy, or spoil, the check at the end of this one.
        f->remove_child(vqm::frame::document::message_box_name);
        f->position->item_id = r.from;
        f->position->page = 0;
        // Copied after the chapter and page are set, so a link that leads nowhere is compared with
        // this row's own starting place.
        const auto before = *f->position;
        // The log keeps growing over the rows; only the text past this offset belongs to the
        // current link.
        const std::size_t from = log().size();
        // Links into the book are made absolute first, so "#home" in chapter2 becomes that
        // chapter's own address with the fragment. Outside links are passed on as they are.
        const std::string url =
            r.inside
                ? platform::html::resolve_url(f->document->get_item_content(r.from)->base, r.href)
                : r.href;
        f->make_page_commands().page_navigate(url, {});
        if (r.inside) {
            // The finder works on after page_navigate returns, and it goes away whether or not the
            // place was found.
            ASSERT_TRUE(run_until([&] { return !f->page_finder; }, std::chrono::seconds(60)));
        }
        settle();
        // In the first row the link starts and ends in chapter2, so the item alone would match
        // even if nothing happened; there the page above 0 is the proof.
        if (*r.item) {
            EXPECT_EQ(f->position->item_id, r.item);
            // The anchor lies well after the chapter's first page.
            EXPECT_GT(f->position->page, 0);
        } else {
            EXPECT_EQ(*f->position, before);
        }
        EXPECT_EQ(launched(),
                  *r.opened ? std::vector<std::string>{r.opened} : std::vector<std::string>{});
        const std::string text = log().substr(from);
        if (*r.error_line)
            EXPECT_NE(text.find(r.error_line), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
        // A place in the book that cannot be found is shown as a message.
        EXPECT_EQ(f->find_child(vqm::frame::document::message_box_name) != nullptr,
                  r.inside && !*r.item);
    }
}

TEST_F(book_links, TheForumOpensOnlyForASignedInUser) {
    auto f = shown();
    data->session().set_signed_in(vqm::session_state::none);
    // Each of the two calls is refused on its own, which is why the same message is expected
    // exactly twice below.
    EXPECT_FALSE(f->open_forum());
    f->on_post_comment(*f->position, pui::selection{});
    EXPECT_TRUE(forums.empty());
    EXPECT_FALSE(f->find_child("book_forum"));
    EXPECT_FALSE(excluded(f));
    EXPECT_EQ(window->messages,
              (std::vector<std::string>(2, "Sign-in is required to post comments")));

    data->session().set_signed_in(vqm::session_state::verified);
    pui::selection quoted;
    quoted.text = "a quiet street";
    // A copy with another chapter and a made-up title, so the comment must follow the position
    // passed in and not the one the frame shows.
    vqm::doc::locator::position at = *f->position;
    at.item_id = "chapter2";
    at.chapter_title = "stored title";
    // No open_forum call comes first: posting a comment opens the forum by itself.
    f->on_post_comment(at, quoted);
    ASSERT_EQ(forums.size(), 1u);
    const auto& p = forums[0];
    EXPECT_EQ(p.place.name, "book_forum");
    ASSERT_EQ(p.books.size(), 1u);
    EXPECT_EQ(p.books[0].docid, f->document->docid);
    EXPECT_EQ(p.books[0].info.title, f->document->get_title());
    EXPECT_EQ(p.books[0].info.author, "Quarlo Tests");
    EXPECT_EQ(p.books[0].info.type, "epub");
    EXPECT_TRUE(excluded(f));
    // The chapter's title from the book's contents, not the stored one.
    EXPECT_EQ(last_forum->comments,
              std::vector<std::string>{"a quiet street|" + f->document->docid + "|chapter2|Two"});
}

TEST_F(book_links, AForumLocationInThisBookOrInAnother) {
    data->session().set_signed_in(vqm::session_state::verified);
    auto f = shown();
    std::vector<std::string> handed;
    f->open_document = [&](hicl::item_pointer message, hicl::item_pointer location) {
        handed.push_back(message->id + "|" + (location ? location->id : "-"));
    };
    auto& pages = *f->document->locator;
    pages.set_item_pages(f->position->style, f->position->volume, "chapter1", {2, 0, 0});
    pages.set_item_pages(f->position->style, f->position->volume, "chapter2", {4, 0, 0});
    // Builds a location in stored form: the saved position is the single item of a collection
    // under "position".
    const auto location = [&](const std::string& item) {
        auto at = std::make_shared<hicl::item>("", "where");
        vqm::doc::locator::position p = *f->position;
        p.item_id = item;
        hicl::item stored;
        vqm::doc::locator::position::save(stored, p);
        auto list = std::make_shared<hicl::collection>();
        list->push_back(std::make_shared<hicl::item>(stored));
        at->values["position"].content = list;
        return at;
    };
    const auto message = [](const std::string& id, const char* docid) {
        // A null docid leaves the key out altogether, which makes a message that names no book.
        auto m = std::make_shared<hicl::item>("message", id);
        if (docid)
            m->values["docid"] = hicl::item::value(docid);
        return m;
    };

    ASSERT_TRUE(f->open_forum());
    // The docid is this book's own, so the frame goes to chapter2 itself, closes the forum,
    // returns to the layout and hands nothing to open_document.
    forums.back().open_location(message("here", f->document->docid.c_str()), location("chapter2"));
    drain();
    EXPECT_FALSE(f->find_child("book_forum"));
    EXPECT_FALSE(excluded(f));
    EXPECT_EQ(f->position->item_id, "chapter2");
    EXPECT_TRUE(handed.empty());

    ASSERT_TRUE(f->open_forum());
    // Another book's message goes to open_document and the forum stays open. The location names
    // chapter1, so a position still in chapter2 shows that this frame did not move.
    forums.back().open_location(message("there", "0123456789abcdef0123456789abcdef"),
                                location("chapter1"));
    forums.back().open_location(message("unnamed", nullptr), nullptr);
    drain();
    EXPECT_EQ(handed, (std::vector<std::string>{"there|where", "unnamed|-"}));
    EXPECT_TRUE(f->find_child("book_forum"));
    EXPECT_EQ(f->position->item_id, "chapter2");
}

} // namespace

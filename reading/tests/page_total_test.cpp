// A book read page by page and never counted, on the headless desktop with
// real pages: its pages are cut only as far as the pages shown, and what
// those cuts count is never presented as the book's total. The page menu
// offers to count the pages, the page number is an estimate, and Go to page
// asks to count first; the count then gives the whole total, and the menu
// and Go to page take it.
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/controls/page_gadget.h"
#include "reading/menus/page_action.h"
#include "reading/tests/pager_stage.h"

#include "documents/pager/page_box.h"
#include "layout/bcf/bcf_names.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using frame_pointer = std::shared_ptr<vqm::frame::publication>;

// A book: its file, in the test data or among the fixtures.
struct book_case {
    const char* name;
    bool fixture;
    std::string path() const {
        return fixture
                   ? (reading_test::source_dir() / "tests" / "fixtures" / "epub" / name).string()
                   : reading_test::test_book(name);
    }
};

std::ostream& operator<<(std::ostream& out, const book_case& b) {
    return out << b.name;
}

class page_total : public reading_test::pager_stage,
                   public ::testing::WithParamInterface<book_case> {
protected:
    // The slot of the spread's earlier page: the right one in a book whose
    // pages progress right to left.
    static const char* earlier_slot(const frame_pointer& f) {
        return f->document && f->document->package.right_to_left ? "right_page" : "left_page";
    }
    // Both pages of the spread at the frame's position shown.
    static bool spread_shown(const frame_pointer& f) {
        if (!spread_made(f))
            return false;
        const auto* earlier = slot(f, earlier_slot(f));
        return earlier && earlier->position && earlier->position->item_id == f->position->item_id &&
               earlier->position->page == f->position->page;
    }
    // The page number the earlier page's gadget shows.
    static std::string page_number(const frame_pointer& f) {
        auto* gadget =
            slot(f, earlier_slot(f))->find_optional_child<vqm::frame::page_gadget>("page_gadget");
        auto* number =
            gadget ? gadget->find_optional_child<vqm::frame::page_gadget_pagenum>("page_num")
                   : nullptr;
        const auto box = number ? bat::bc::find_box(number->element, "html") : nullptr;
        const auto source = box ? box->find_child(bat::bc::bcf_name("source")) : nullptr;
        return source ? source->text() : std::string("?");
    }
    // The page menu's entries for the frame's position: its page line and
    // the count item it offers.
    static std::string menu(const frame_pointer& f) {
        const std::string page = vqm::frame::page_action::menu_page(*f->document, *f->position);
        std::string out;
        const std::string line = "<div class=\"small_info_block\" style=\"width:100%;\">";
        if (const auto at = page.find(line); at != std::string::npos) {
            const auto from = at + line.size();
            out = page.substr(from, page.find("</div>", from) - from);
        }
        for (const char* label : {"[bc:menu:label:count_pages]", "[bc:menu:label:recount_pages]"})
            if (page.find(label) != std::string::npos)
                out += std::string(" | ") + label;
        return out;
    }
    // The range the go-to-page dialog offers; "asks to count" when the
    // spread asks whether to count instead.
    static std::string go_to_page(const frame_pointer& f) {
        f->remove_child("goto_page_dialog");
        spread(f)->remove_child("message_box");
        f->on_goto_page();
        if (spread(f)->find_optional_child<vqm::frame::message>("message_box"))
            return "asks to count";
        auto* d = dynamic_cast<vqm::frame::dialog*>(f->find_child("goto_page_dialog"));
        const auto html = d ? bat::bc::find_box(d->element, "html") : nullptr;
        const auto source = html ? html->find_child(bat::bc::bcf_name("source")) : nullptr;
        const std::string text = source ? source->text() : std::string();
        const auto at = text.find("Go to page (");
        return at == std::string::npos ? "no dialog" : text.substr(at, text.find(')', at) + 1 - at);
    }
};

TEST_P(page_total, ABookNeverCountedShowsNoTotalUntilCounted) {
    auto f = open(GetParam().path());
    ASSERT_TRUE(run_until([&] { return spread_shown(f); }));
    settle();
    f->on_next_page();
    ASSERT_TRUE(run_until([&] { return spread_shown(f); }));
    settle();

    const vqm::doc::locator& pages = *f->document->locator;
    const auto& p = *f->position;
    EXPECT_EQ(pages.get_page_count(p.style, p.volume), -1);
    bool estimated = false;
    EXPECT_EQ(pages.get_page_number(p, &estimated), 3); // the spread of pages 3 and 4
    EXPECT_TRUE(estimated);
    EXPECT_EQ(menu(f), "Page 3 | [bc:menu:label:count_pages]");
    EXPECT_NE(page_number(f).find(">x</a>"), std::string::npos) << page_number(f);
    EXPECT_EQ(go_to_page(f), "asks to count");

    f->on_count_pages(true, false);
    ASSERT_TRUE(run_until([&] { return pager(f) && pager(f)->done; }));
    settle();
    const std::int32_t total = pager(f)->total;
    EXPECT_GT(total, 5);
    EXPECT_EQ(pages.get_page_count(p.style, p.volume), total);
    f->on_close_pager();
    settle();
    EXPECT_EQ(menu(f), "Page 3 of " + std::to_string(total) + " | [bc:menu:label:recount_pages]");
    EXPECT_NE(page_number(f).find(">3</a>"), std::string::npos) << page_number(f);
    EXPECT_EQ(go_to_page(f), "Go to page (1 - " + std::to_string(total) + ")");
}

// One item of several pages, opened at its start; and a cover, a title page
// and one long item.
INSTANTIATE_TEST_SUITE_P(books, page_total,
                         ::testing::Values(book_case{"one_chapter.epub", true},
                                           book_case{"regime-anticancer-arabic.epub", false}),
                         [](const ::testing::TestParamInfo<book_case>& info) {
                             std::string name = info.param.name;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace

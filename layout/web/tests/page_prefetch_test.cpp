// Pages prepared for a layout's box before the box loads them: the box
// takes the prepared document only when it was made exactly as the box
// writes the page, so every input has to match.
#include "layout/web/page_prefetch.h"
#include "layout/web/tests/web_page_fixture.h"

#include "platform/html/document/page_preparer.h"

#include <string>

namespace {

using namespace web_test;

// Runs each test with two preparing threads. The count goes back to 0 before page_stage tears
// down, since that step removes the page host, closes the log and deletes the scratch folder.
class page_prefetch : public page_stage {
protected:
    void SetUp() override {
        page_stage::SetUp();
        platform::html::set_preparing_threads(2);
    }
    void TearDown() override {
        platform::html::set_preparing_threads(0);
        page_stage::TearDown();
    }
};

TEST_F(page_prefetch, APagePreparedForTheLayoutIsTakenByTheBoxThatLoadsIt) {
    struct row {
        // Goes to SCOPED_TRACE, so a failed check names its row.
        const char* name;
        // Null makes no call at all; it does not clear a sheet that an earlier row set on the same
        // layout.
        const char* layout_css; // the layout's style sheet, when set
        const char* content_css;
        // Decides whether the box keeps markers: 3 goes with markers true in `ahead`, 0 with
        // false. The last row pairs 0 with true and is refused.
        int mouse_mode;
        // In the rows the values after the empty content are width, height, zoom and markers. The
        // box is 300 x 200, so a width of 301 is already a mismatch.
        page_to_come ahead; // content, markers and zoom filled in below
        bool taken;
    };
    const row rows[] = {
        {"plain page", nullptr, "", 3, {{}, 300, 200, 100, true}, true},
        {"with the layout's and the page's style sheets",
         "p{color:red}",
         "p{margin:3px}",
         3,
         {{}, 300, 200, 100, true},
         true},
        {"a box that reports no selections keeps no markers",
         nullptr,
         "",
         0,
         {{}, 300, 200, 100, false},
         true},
        {"prepared at another size", nullptr, "", 3, {{}, 301, 200, 100, true}, false},
        {"prepared at another zoom", nullptr, "", 3, {{}, 300, 200, 120, true}, false},
        {"prepared with markers the box does not keep",
         nullptr,
         "",
         0,
         {{}, 300, 200, 100, true},
         false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.layout_css)
            set_layout_style_sheet(*layout, r.layout_css);
        // A page of its own per row: no row takes another's document.
        web_box::content c =
            html_page("<p id=\"n" + std::to_string(++n) + "\">text <b>bold</b></p>",
                      "file://" + dir.string() + "/");
        c.style = r.content_css;
        // The row is const, so a copy receives the content. The style was set on `c` first, which
        // gives the prepared page and the box the same one.
        page_to_come ahead = r.ahead;
        ahead.content = c;
        prepare_page(layout.get(), ahead);
        platform::html::finish_preparing();
        // The counter runs on across rows, so each row compares with the value read just before
        // its box is shown.
        const int taken = platform::html::pages_taken_ahead();

        auto box = page_box(c);
        // Set before show() installs the box, so the page loads with this mode.
        box->mouse_mode = r.mouse_mode;
        web_page& h = show(box);
        pump();
        // Checked for refused rows too: a box that takes no prepared document still has to load
        // its page.
        EXPECT_EQ(h.load_state, 3);
        EXPECT_TRUE(h.browser->get_element_by_id("n" + std::to_string(n)));
        EXPECT_EQ(platform::html::pages_taken_ahead(), taken + (r.taken ? 1 : 0));
        // A refused document would otherwise stay behind for the next row.
        platform::html::drop_prepared_pages();
    }
}

TEST_F(page_prefetch, ThePagesExpectedAfterTheOneShownAreTakenPreparedWhenTheBoxGetsThere) {
    const std::string base = "file://" + dir.string() + "/";
    const auto page = [&](const std::string& id) {
        return html_page("<p id=\"" + id + "\">" + id + "</p>", base);
    };
    // The list is given before the first page is shown and includes that page.
    expect_pages({page("first"), page("second"), page("third")});
    show(page_box(page("first")));
    pump();
    platform::html::finish_preparing();
    // Read after the first page has loaded, so however that one was loaded, the +2 below counts
    // just "second" and "third".
    const int taken = platform::html::pages_taken_ahead();
    for (const char* next : {"second", "third"}) {
        web_page& h = show(page_box(page(next)));
        pump();
        EXPECT_TRUE(h.browser->get_element_by_id(next)) << next;
    }
    EXPECT_EQ(platform::html::pages_taken_ahead(), taken + 2);
    // Empties the list of expected pages so that none carry over into a later test.
    expect_pages({});
}

TEST_F(page_prefetch, NothingIsPreparedWithoutASizeOrABase) {
    const web_box::content with_base = html_page("<p>a</p>", "file://" + dir.string() + "/");
    const web_box::content without_base = html_page("<p>a</p>");
    prepare_page(layout.get(), page_to_come{with_base, 0, 200, 100, true});
    // Its size and zoom fit the box shown below, so the empty base is what keeps it from being
    // taken.
    prepare_page(layout.get(), page_to_come{without_base, 300, 200, 100, true});
    platform::html::finish_preparing();
    const int taken = platform::html::pages_taken_ahead();
    show(page_box(without_base));
    pump();
    EXPECT_EQ(platform::html::pages_taken_ahead(), taken);
}

} // namespace

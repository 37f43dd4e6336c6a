// A document loading a page asks what a preparer offers (a stand-in here):
// it shows the page offered for exactly its inputs and hands its old page
// back to be freed there; with nothing offered, or nothing for its inputs,
// it makes the page itself.
#include "platform/html/document/document_impl.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/prepared_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace platform::html;

// What the stand-in preparer offers, and what it was asked.
struct offered_state {
    bool any = false;
    std::shared_ptr<document_impl> page; // handed to the next take
    std::vector<page_inputs> asked;
    int freed = 0;
    bool freed_alone = true; // every page handed to be freed was held by nobody else
};
offered_state state;

std::shared_ptr<document_impl> take_(const page_inputs& inputs) {
    state.asked.push_back(inputs);
    return std::move(state.page);
}
bool any_() {
    return state.any;
}
bool free_(std::shared_ptr<document_impl>& page) {
    ++state.freed;
    state.freed_alone = state.freed_alone && page.use_count() == 1;
    page.reset();
    return true;
}
const prepared_pages stand_in{take_, any_, free_};

// Offers `pages` for the time of a test, then what was offered before.
struct scoped_offer {
    explicit scoped_offer(const prepared_pages* pages) : before(offer_prepared_pages(pages)) {}
    ~scoped_offer() { offer_prepared_pages(before); }
    scoped_offer(const scoped_offer&) = delete;
    scoped_offer& operator=(const scoped_offer&) = delete;
    const prepared_pages* before;
};

const std::string base = "file:///nowhere/page.xhtml";
const std::string css = "body{margin:4px}";

// A page as the preparer makes it: loaded on its own, its fonts let go.
std::shared_ptr<document_impl> page_made_ahead() {
    auto page = std::make_shared<document_impl>(nullptr);
    page->host_css = css;
    page->view_width = 320;
    page->view_height = 200;
    page->zoom = 150;
    page->fixed_layout_pages = true;
    page->location = base;
    page->load_html("<html><body><p id=\"ahead\">made ahead</p></body></html>", base);
    page->container.unbind();
    return page;
}

TEST(prepared_pages, ADocumentShowsThePageOfferedForItsInputsElseMakesItsOwn) {
    struct row {
        const char* name;
        bool offered;    // the stand-in is offered (else nothing is)
        bool any;        // it says it has pages
        bool page_ahead; // it has one for the document's inputs
        const char* shown;
        int asked;
        int freed;
    };
    const row rows[] = {
        {"taken", true, true, true, "ahead", 1, 1},
        {"none for these inputs", true, true, false, "made", 1, 0},
        {"none at all", true, false, true, "made", 0, 0},
        {"nothing offered", false, true, true, "made", 0, 0},
    };
    const std::string html = "<html><body><p id=\"made\">made here</p></body></html>";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        state = {};
        state.any = r.any;
        if (r.page_ahead)
            state.page = page_made_ahead();
        const scoped_offer offer(r.offered ? &stand_in : nullptr);
        {
            document d;
            d.set_host_css(css);
            d.set_viewport(320, 200);
            d.set_zoom(150);
            d.set_fixed_layout(true);
            d.load_html(html, base);
            EXPECT_TRUE(d.get_element_by_id(r.shown));
            EXPECT_FALSE(d.get_element_by_id(r.shown == std::string("made") ? "ahead" : "made"));
            EXPECT_EQ(d.location(), base);
        }
        ASSERT_EQ(static_cast<int>(state.asked.size()), r.asked);
        if (r.asked > 0) {
            page_inputs expected{html, base, css, 320, 200, 150};
            expected.fixed_layout = true;
            EXPECT_TRUE(state.asked[0] == expected);
        }
        EXPECT_EQ(state.freed, r.freed);
        EXPECT_TRUE(state.freed_alone);
    }
    state = {};
}

TEST(prepared_pages, WithNothingOfferedNoPageIsTakenOrFreedElsewhere) {
    const scoped_offer offer(nullptr);
    EXPECT_FALSE(has_prepared_pages());
    EXPECT_EQ(take_prepared_page(page_inputs{"<p>x</p>", base, css, 320, 200, 100}), nullptr);
    auto page = std::make_shared<document_impl>(nullptr);
    EXPECT_FALSE(free_elsewhere(page));
    EXPECT_NE(page, nullptr);
}

} // namespace

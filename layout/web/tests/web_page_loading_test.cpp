// Loading pages: the order of documents a page goes through, files read
// once, bases, navigation errors and active boxes.
#include "layout/web/tests/web_page_fixture.h"

#include "server/testing/server_process.h"

#include "tests/fixtures/test_paths.h"

#include <memory>
#include <vector>

namespace {

using namespace web_test;

// Runs pages through real loads and checks which documents complete, in what order, and the state
// the page is left in. One server process, started before the first test and released after the
// last, serves the site fixture to the whole suite; the other pages are files written by a test or
// HTML given as text. A test shows a box to get its web_page, then loads further content directly
// or changes the box and updates the layout. In these tests a load_state of 3 goes with a page
// whose elements can be found, and 1 with a navigation that failed.
class loading : public page_stage {
protected:
    static void SetUpTestSuite() {
        quarlo_server::testing::server_settings s;
        s.root = test_paths::source_dir() + "/layout/web/tests/fixtures/site";
        server = std::make_unique<quarlo_server::testing::server_process>(s);
    }
    static void TearDownTestSuite() { server.reset(); }

    // Records the location of every document that completes in the page's
    // document, then lets the page see it.
    void watch_completions(web_page& h) {
        platform::html::document& d = *h.browser;
        // This assignment replaces the document's handler, so the lambda has to pass the
        // completion on to the site itself; without that the page would not hear of it. The
        // location is recorded first, before the page can react by loading something else.
        d.on_document_complete = [&d, &h, this] {
            completed.push_back(d.location());
            h.site->on_document_complete_();
        };
    }

    static std::unique_ptr<quarlo_server::testing::server_process> server;
    std::vector<std::string> completed;
};

std::unique_ptr<quarlo_server::testing::server_process> loading::server;

TEST_F(loading, AUrlThenHtmlGoesThroughAFreshBlankDocument) {
    web_page& h = show(page_box(url_page(server->url("page.html"))));
    EXPECT_EQ(h.blank_state, 1);
    EXPECT_EQ(h.load_state, 3);
    EXPECT_TRUE(h.browser->get_element_by_id("served"));
    // A page from the server is navigated to and leaves nothing prepared, while a page from a file
    // has a prepared base, as the next test shows.
    EXPECT_FALSE(h.prepared);

    // Watching starts only after the first page is shown, so the served page's own completion is
    // not in the list.
    watch_completions(h);
    h.load(html_page("<p id=\"x\">x</p>", "file:///pages/"));
    EXPECT_EQ(completed, (std::vector<std::string>{"about:blank", "file:///pages/"}));
    EXPECT_EQ(h.blank_state, 0);
    EXPECT_EQ(h.load_state, 3);
    EXPECT_TRUE(h.browser->get_element_by_id("x"));

    // Further pages are written into that document straight away.
    completed.clear();
    h.load(html_page("<p id=\"y\">y</p>", "file:///other/"));
    EXPECT_EQ(completed, (std::vector<std::string>{"file:///other/"}));
    EXPECT_TRUE(h.browser->get_element_by_id("y"));
}

TEST_F(loading, TheSameFileIsNotReadAgain) {
    const fs::path file = write_file("page.html", "<p id=\"first\">one</p>");
    web_box::content c = url_page("file://" + file.string());
    web_page& h = show(page_box(c));
    ASSERT_TRUE(h.browser->get_element_by_id("first"));
    // The base is the file's folder with a closing slash, so relative links resolve beside the
    // file.
    EXPECT_EQ(h.prepared->base, "file://" + dir.string() + "/");

    write_file("page.html", "<p id=\"second\">two</p>");
    h.load(c);
    EXPECT_TRUE(h.browser->get_element_by_id("first"));
    EXPECT_FALSE(h.browser->get_element_by_id("second"));

    // The style is part of what makes two contents equal, so changing it alone is enough to force
    // a new read.
    c.style = "p {color: red}"; // another content: the file is read again
    h.load(c);
    EXPECT_TRUE(h.browser->get_element_by_id("second"));
}

TEST_F(loading, AnAbsoluteFileUrlKeepsItsLeadingSlash) {
    const fs::path file = write_file("page.html", "<p id=\"found\">x</p>");
    // The path already begins with a slash, so for /tmp/page.html the three prefixes give three,
    // one and five slashes after "file:".
    for (const std::string prefix : {"file://", "file:", "file:////"}) {
        SCOPED_TRACE(prefix);
        web_page& h = show(page_box(url_page(prefix + file.string())));
        EXPECT_EQ(h.load_state, 3);
        EXPECT_TRUE(h.browser->get_element_by_id("found"));
        // A new layout replaces the one holding this page, so the next prefix starts from a page
        // that has loaded nothing; h must not be used after this.
        layout = create_layout("body{}");
    }
}

TEST_F(loading, AnEmptyBaseTakesTheCurrentUrl) {
    web_page& h = show(page_box(html_page("<p>first</p>")));
    EXPECT_EQ(h.browser->base_url(), "about:blank");
    h.load(html_page("<p>second</p>", "file:///pages/"));
    // With no base given, the page keeps the URL of the second page rather than going back to
    // about:blank.
    h.load(html_page("<p>third</p>"));
    EXPECT_EQ(h.browser->base_url(), "file:///pages/");
}

TEST_F(loading, ANavigationErrorIsReportedAndLaterCompletionsIgnored) {
    auto box = page_box(url_page(server->url("missing.html")));
    std::vector<std::string> errors;
    // The callback must be in place before show, because the navigation fails while the page is
    // being shown.
    std::get<error_text_slot>(box->attributes.callbacks) = [&](const std::string& text) {
        errors.push_back(text);
    };
    web_page& h = show(box);
    EXPECT_EQ(errors, (std::vector<std::string>{"navigate error: 404"}));
    EXPECT_TRUE(h.navigate_failed);
    EXPECT_EQ(h.load_state, 1);
    EXPECT_NE(log().find("ERROR  : pui:pui::web_primitive::on_navigate_error: 404"),
              std::string::npos);

    h.on_document_complete(); // a late completion changes nothing
    EXPECT_EQ(h.load_state, 1);
    EXPECT_FALSE(h.needs_redraw);

    // A new load clears the failure flag, so completions count again and the page reaches state 3.
    h.load(html_page("<p id=\"x\">x</p>"));
    EXPECT_FALSE(h.navigate_failed);
    EXPECT_EQ(h.load_state, 3);
    EXPECT_TRUE(h.browser->get_element_by_id("x"));
}

TEST_F(loading, AFailedLoadLetsTheBoxShowItsNextPage) {
    // A page that cannot be had, then another one set by the box's owner.
    for (const std::string& failing :
         {server->url("missing.html"), "file://" + (dir / "missing.html").string()}) {
        SCOPED_TRACE(failing);
        auto box = page_box(url_page(failing));
        web_page& h = show(box);
        // The two failures come by different routes, HTTP and file, so only the lack of a finished
        // load is common to both.
        EXPECT_NE(h.load_state, 3);
        layout->update_all(); // the same content is not tried again
        EXPECT_TRUE(h.load_failed);

        // The new page is set on the box, not passed to load, so it is the layout update that has
        // to notice the change despite the earlier failure.
        box->page = html_page("<p id=\"next\">x</p>");
        layout->update_all();
        EXPECT_EQ(h.load_state, 3);
        EXPECT_TRUE(h.browser->get_element_by_id("next"));
        layout = create_layout("body{}");
    }
}

TEST_F(loading, AnActiveBoxMakesNoSiteBeforeCreateActive) {
    web_page& shown = show(page_box(html_page("<p id=\"x\">x</p>")));
    EXPECT_TRUE(shown.site);
    // The same box turned active: a primitive made for it now waits.
    std::get<ref<web_box>>(layout->index.at("page"))->active = true;
    // This second primitive is built by hand for the same box id, apart from the one the layout
    // already shows.
    web_primitive waiting(layout.get(), "page");
    auto& h = dynamic_cast<web_page&>(*waiting.host);
    EXPECT_FALSE(h.site);
    EXPECT_EQ(h.browser, nullptr);
    waiting.prepare(); // nothing to prepare yet

    auto frame = std::make_shared<view_frame>(window_styles());
    frame->show();
    // Given a frame to live in, the page makes its site and loads the box's content before the
    // call returns, so the checks need no pumping of messages.
    waiting.create_active(frame);
    ASSERT_TRUE(h.site);
    EXPECT_TRUE(h.active);
    EXPECT_EQ(h.load_state, 3);
    EXPECT_TRUE(h.browser->get_element_by_id("x"));
}

} // namespace

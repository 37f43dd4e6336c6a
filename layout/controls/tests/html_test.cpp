// The page control: page text with markers, the `source` template, page
// content records, and the page's events relayed to the owner's thread.
#include "layout/controls/html.h"
#include "layout/controls/tests/controls_fixture.h"

#include "core/text/string_table.h"

#include <sstream>

namespace {

using namespace controls_test;
using bat::bc::html;

// Puts a string table with one entry behind the pages, so that a test can tell a marker filled
// from a call's parameters from one filled from the table. The table is shared by the whole
// program, so it is loaded and cleared around each test.
class html_control : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        load();
        // The XML parser turns the entities back, so the stored text is OK between real angle
        // brackets; where the expected pages show entities again, the table's text was escaped on
        // its way in.
        std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<strings xmlns=\"http://quarlo.example/schema/rsd\">"
                                   "<string id=\"label:ok\">&lt;OK&gt;</string></strings>");
        ASSERT_TRUE(vqm::string_table::load(strings));
    }
    void TearDown() override {
        vqm::string_table::clear();
        stage::TearDown();
    }

    // Both callbacks are empty by default, which the control takes as not given; the last check of
    // the queue test depends on it for navigation.
    std::unique_ptr<html> make(const layout_pointer& element, pui::navigate_callback navigate = {},
                               pui::error_text_callback error = {}) {
        return std::make_unique<html>(*owner, updater(), std::move(navigate), nullptr, nullptr,
                                      std::move(error), element);
    }
    // Reads the document and not the control, so it works after the control is destroyed. The box
    // must have a `source` child, since the result of the search is used unchecked.
    static std::string source(const layout_pointer& b) {
        return b->find_child(bat::bc::bcf_name("source"))->text();
    }
};

TEST_F(html_control, PageTextTakesParametersThenTheStringTable) {
    struct row {
        const char* text;
        html::parameters params;
        bool escape;
        const char* page;
    };
    // The flag governs the parameter values only: in the second and third rows the name changes
    // from entities to raw brackets, while the table's text is escaped in both. With the flag off
    // a value can bring in a marker, so the name given as the `label:ok` marker ends up as the
    // table's text.
    const row rows[] = {
        {"Hello [bc:name]", {{"name", "World"}}, true, "Hello World"},
        // Values escaped by the flag; markers the map lacks go on to the table.
        {"[bc:name] [bc:label:ok]", {{"name", "<b>"}}, true, "&lt;b&gt; &lt;OK&gt;"},
        {"[bc:name] [bc:label:ok]", {{"name", "<b>"}}, false, "<b> &lt;OK&gt;"},
        // An escaped value is text: a marker in it stays as written.
        {"[bc:name]",
         {{"name", "[bc:label:ok] & \"q\""}},
         true,
         "&#91;bc:label:ok] &amp; &quot;q&quot;"},
        {"[bc:name]", {{"name", "[bc:label:ok]"}}, false, "&lt;OK&gt;"},
        // With no parameters, a marker the table lacks is dropped.
        {"Hello [bc:name]", {}, true, "Hello "},
    };
    auto page = make(box("greeting"));
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        page->set_html(r.text, "p {}", r.params, r.escape);
        ASSERT_TRUE(page->node->tag.html);
        EXPECT_EQ(*page->node->tag.html, r.page);
    }
    EXPECT_EQ(page->node->tag.style, "p {}");
    EXPECT_EQ(page->node->tag.state, bat::node_state::ready);
    EXPECT_EQ(visible(box("greeting")), "yes");
}

TEST_F(html_control, SourceTemplateStartsAgainFromItsFirstText) {
    auto page = make(box("greeting"));
    page->set_html("", "", {{"user", "Ann"}}, true);
    EXPECT_EQ(source(box("greeting")), "Hi Ann");
    // Bob can appear only if the marker is still there to fill, so the second call has to work
    // from the first text, not from "Hi Ann".
    page->set_html("", "", {{"user", "Bob"}}, true);
    EXPECT_EQ(source(box("greeting")), "Hi Bob");
    // An empty map leaves the source as it is.
    page->set_html("", "", {}, true);
    EXPECT_EQ(source(box("greeting")), "Hi Bob");
    // Each of the three calls asks for one redraw, also the one that left the source alone.
    EXPECT_EQ(updates_of(box("greeting")), 3);

    // Destruction gives the template back, hides the box and unbinds it.
    page.reset();
    EXPECT_EQ(source(box("greeting")), "Hi [bc:user]");
    EXPECT_EQ(visible(box("greeting")), "no");
    const auto& slots = box("greeting")->tag.callbacks;
    EXPECT_FALSE(std::get<bat::node_state::extent_slot>(slots));
    EXPECT_TRUE(std::get<bat::node_state::loaded_slot>(slots)); // it drops what comes
    // The slot outlives the control, so it is called with the control gone and the queue is served
    // after it: nothing it does may reach the destroyed object.
    std::get<bat::node_state::loaded_slot>(slots)();
    serve();
}

TEST_F(html_control, PageTextAndContentRecordExcludeEachOther) {
    auto page = make(box("greeting"));
    auto& state = box("greeting")->tag;
    pui::web_box::content content;
    content.kind = 0;
    content.source = "file:///book/chapter.xhtml";
    page->set_content("h1 {}", content, pui::pagination_info::pagination{3, true, "ch2"});
    EXPECT_FALSE(state.html);
    ASSERT_TRUE(state.content.get<pui::web_box::content>());
    EXPECT_EQ(state.content.get<pui::web_box::content>()->source, content.source);
    ASSERT_TRUE(state.pagination.get<pui::pagination_info::pagination>());
    EXPECT_EQ(state.pagination.get<pui::pagination_info::pagination>()->anchor, "ch2");
    EXPECT_FALSE(state.page_cut);

    // Set between the two kinds of page, so that the last check shows page text leaving no scroll
    // cut behind, just as it clears the record and its pagination.
    page->set_scroll(pui::page_cut_info::page_cut{0, 40, 300, 200});
    page->set_html("<p>text</p>", "", {}, true);
    EXPECT_TRUE(state.html);
    EXPECT_FALSE(state.content);
    EXPECT_FALSE(state.pagination);
    EXPECT_FALSE(state.page_cut);
}

TEST_F(html_control, PageEventsReachTheOwnerThroughTheQueue) {
    std::vector<std::string> seen;
    auto page = make(
        box("greeting"),
        [&](const std::string& url, const std::map<std::string, std::string>&) {
            seen.push_back("navigate " + url);
        },
        [&](const std::string& text) { seen.push_back("error " + text); });
    auto& state = box("greeting")->tag;
    // The slots are called directly, not through `fire`, which would serve the queue at once and
    // hide whether the callback was posted.
    std::get<bat::node_state::navigate_slot>(state.callbacks)("#event?act_=goto", {});
    std::get<bat::node_state::error_text_slot>(state.callbacks)("navigate error: 404");
    EXPECT_TRUE(seen.empty()); // posted, not called
    serve();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"navigate #event?act_=goto", "error navigate error: 404"}));

    state.clear_selection = true;
    fire_extent(box("greeting"), pui::extent_info{10, 20, 0, 30, 40});
    EXPECT_FALSE(state.clear_selection);
    EXPECT_EQ(page->last_extent.content_height, 20);

    std::vector<int> selections;
    page->set_on_selection([&](const pui::selection& s) { selections.push_back(s.start_offset); });
    pui::selection s;
    s.start_offset = 7;
    std::get<bat::node_state::selection_slot>(state.callbacks)(s);
    serve();
    EXPECT_EQ(selections, std::vector<int>{7});
    page->set_on_selection(nullptr);
    EXPECT_FALSE(std::get<bat::node_state::selection_slot>(state.callbacks));

    // Without a navigate callback the box opens followed links itself.
    auto plain = make(box("label"));
    EXPECT_FALSE(std::get<bat::node_state::navigate_slot>(box("label")->tag.callbacks));
}

TEST_F(html_control, ElementWithoutIdGetsTheOwnersQueueName) {
    // The search for a child finds the first box, the one without an id. Its queue is still named
    // after the owner: `frame` and a slash with nothing behind it.
    load_text("<box type=\"web\"/><box id=\"greeting\" type=\"web\"/>");
    auto page = make(
        document->find_child(bat::bc::bcf_name("content"))->find_child(bat::bc::bcf_name("box")));
    EXPECT_EQ(page->get_id(), "");
    EXPECT_EQ(page->queue->name, "frame/");
    auto named = make(box("greeting"));
    EXPECT_EQ(named->queue->name, "frame/greeting");
}

} // namespace

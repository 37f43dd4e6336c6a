/*
 * Composes web elements and checks the page their box will show, the options taken from the node
 * state and what happens to followed links. web builds an element whose dependencies count as
 * resolved, and composed turns it into a box, or null if there is nothing to show yet. The page
 * may come from the source element, from a dependency or from node state that a frame has set, and
 * the tests settle which one wins. Composition also writes back to the node, so several tests
 * compose the same element twice.
 */
#include "layout/composer/tests/composer_fixture.h"

#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "platform/shell/launcher.h"

#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using composer_fixture::bcf;
using composer_fixture::first;
using test_fixtures::scoped_env;

// Ends inside an open style element. Expected pages continue with the style text, then close the
// style and head before the fragment. The text must match what the composer writes character for
// character.
const std::string wrapped_head =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html><head>"
    "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=9\" />"
    "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; charset=UTF-8\"/>"
    "<style>";

struct web_box : composer_fixture::box_tree {
    // As a member it is set before SetUp runs and stays for the whole test, so opened links are
    // recorded instead of starting a program.
    scoped_env platform{"QUARLO_PLATFORM", std::string("headless")};

    // The string table and the list of launches are shared by the whole process and would leak
    // into the next test. The base part comes last, as it ends logging and deletes the folder.
    void TearDown() override {
        vqm::string_table::clear();
        platform::shell::headless_shell::clear_launches();
        box_tree::TearDown();
    }

    // The web box of `node` composed in the page box, the layout being in
    // the folder "/skin"; null when nothing was composed.
    pui::ref<pui::web_box> composed(const jj::xml::layout_pointer& node) {
        auto c = bat::bc::composer::composer_for_child(node, page.get(), false, scale, root, "page",
                                                       "/skin");
        if (!c.compose())
            return nullptr;
        // This throws if the element composed to another kind of box, so it is meant for web
        // elements only.
        return std::get<pui::ref<pui::web_box>>(c.created_box);
    }

    // A `box` of type web with `body`; its dep paths resolved into /skin.
    static jj::xml::layout_pointer web(const std::string& body) {
        // The body is inserted as layout XML, so any HTML inside a source element has to be
        // written with escaped brackets.
        auto box = first(bcf("<box id=\"w\" type=\"web\">" + body + "</box>"), "box");
        for (const auto& path : box->select_descendants(bat::bc::bcf_name("path"))) {
            // Both fields are needed: an unready dependency would hold back the box, and the path
            // is what file URLs are made from.
            path->tag.state = bat::node_state::ready;
            path->tag.path = "/skin/" + path->text();
        }
        return box;
    }
};

TEST_F(web_box, AFragmentIsWrappedAWholePageIsNot) {
    const std::string background = "<dep><path name=\"background\">bg.png</path></dep>";
    auto fragment = web(background + "<source>&lt;p&gt;x&lt;/p&gt;</source>");
    fragment->tag.style = "p{color:red}";
    auto box = composed(fragment);
    ASSERT_TRUE(box);
    // Kind 1 means the source holds the HTML itself; kind 0, used further down, means it names a
    // page.
    EXPECT_EQ(box->page.kind, 1);
    // The element's style comes first, and the dependency named "background" is added after it as
    // a body rule with a file URL.
    EXPECT_EQ(box->page.source,
              wrapped_head +
                  "p{color:red} body {background-image:url('file:///skin/bg.png');}</style></head>"
                  "<p>x</p></html>");
    // Without a base attribute the layout's folder is the base, so relative links in the fragment
    // resolve there.
    EXPECT_EQ(box->page.base, "file:///skin/");
    EXPECT_EQ(fragment->tag.state, bat::node_state::ready);

    // A page with its declaration is shown as given: no style, no background.
    auto whole = web(background + "<source base=\"http://host/\">&lt;!DOCTYPE html&gt;&lt;html"
                                  "&gt;&lt;body/&gt;&lt;/html&gt;</source>");
    // Set only to show that it is left out: the declared page below comes through unchanged.
    whole->tag.style = "p{color:red}";
    box = composed(whole);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->page.source, "<!DOCTYPE html><html><body/></html>");
    EXPECT_EQ(box->page.base, "http://host/");

    // The declaration must lie wholly within the first 200 characters.
    struct row {
        std::size_t at;
        bool whole;
    };
    // The two rows sit on either side of the limit: a declaration starting at 194 is recognised,
    // and one starting at 195 is treated as part of a fragment and wrapped.
    for (const row r : {row{194, true}, row{195, false}}) {
        SCOPED_TRACE(r.at);
        auto set = web("");
        const std::string html = std::string(r.at, 'x') + "<!DOCTYPE html><p/>";
        // The element has no source, so the page goes straight into the node state, together with
        // the ready state that composition requires.
        set->tag.html = html;
        set->tag.state = bat::node_state::ready;
        box = composed(set);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->page.source,
                  r.whole ? html : wrapped_head + "</style></head>" + html + "</html>");
    }
}

TEST_F(web_box, NamedPagesAndFramePages) {
    // A URL source keeps a page a frame has set; without one it names the page.
    auto named = web("<source url=\"true\">page.html</source>");
    auto box = composed(named);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->page.kind, 0);
    EXPECT_EQ(box->page.source, "page.html");
    EXPECT_EQ(box->page.base, ""); // only HTML pages get the layout's base
    pui::web_box::content set;
    set.source = "other.html";
    set.style = "a{}";
    // From here on the node holds a page as if a frame had set it, and that page takes precedence
    // over the name in the source element.
    named->tag.content.set(set);
    named->tag.style = "b{}";
    box = composed(named);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->page.source, "other.html");
    // The style of the set page comes first and the element's own is appended.
    EXPECT_EQ(box->page.style, "a{}b{}");

    // A "source" dependency always replaces it.
    auto dependent = web("<dep><path name=\"source\">page.html</path></dep>");
    dependent->tag.content.set(set);
    box = composed(dependent);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->page.source, "file:///skin/page.html");
    // The replacement is written back to the node as well, so the page set earlier is lost and not
    // merely hidden.
    EXPECT_EQ(dependent->tag.content.get<pui::web_box::content>()->source,
              "file:///skin/page.html");

    // No source, no dependency, no page: nothing until a frame sets one.
    auto empty = web("<mouse>disable</mouse>");
    EXPECT_FALSE(composed(empty));
    empty->tag.html = "<p/>";
    EXPECT_FALSE(composed(empty)); // the frame marks it ready too
    empty->tag.state = bat::node_state::ready;
    // A mode other than the disabled one, so the check for 4 shows that the element's mouse
    // setting overrides it.
    empty->tag.mouse_mode = 2;
    empty->tag.zoom = 1.5f;
    empty->tag.clear_selection = true;
    empty->tag.pagination.set(pui::pagination_info::pagination{3, true, "a7"});
    empty->tag.page_cut.set(pui::page_cut_info::page_cut{1, 2, 30, 40});
    box = composed(empty);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->mouse_mode, 4); // "disable" whatever the node state says
    EXPECT_FLOAT_EQ(box->zoom, 1.5f);
    EXPECT_TRUE(box->selection_flag);
    ASSERT_TRUE(box->pagination);
    EXPECT_EQ(box->pagination->anchor, "a7");
    ASSERT_TRUE(box->page_cut);
    EXPECT_EQ(box->page_cut->height, 40);
    EXPECT_FALSE(box->active);

    auto live = web("<source>&lt;p/&gt;</source><active_mode>yes</active_mode>");
    live->tag.mouse_mode = 2;
    box = composed(live);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->active);
    // There is no mouse element here, so the mode in the node state passes through.
    EXPECT_EQ(box->mouse_mode, 2);
}

TEST_F(web_box, StringsThenDependenciesReplaceMarkers) {
    std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?><strings xmlns=\"" +
                               rsd_namespace +
                               "\"><string id=\"label:title\">Fish &amp; chips</string></strings>");
    ASSERT_TRUE(vqm::string_table::load(strings));
    // The three markers cover the three outcomes: one is found in the string table, one names a
    // dependency and becomes its file URL, and one matches neither and stays in the text.
    auto box = web("<dep><path name=\"pic\">p.png</path></dep>"
                   "<source>&lt;p&gt;[bc:label:title] [bc:pic] [bc:none]&lt;/p&gt;</source>");
    ASSERT_TRUE(composed(box));
    // The ampersand of the loaded string appears in its escaped form, as it becomes part of the
    // markup.
    const std::string html = "<p>Fish &amp; chips file:///skin/p.png [bc:none]</p>";
    ASSERT_TRUE(box->tag.html);
    EXPECT_EQ(*box->tag.html, html);

    // Composed again: the same text.
    auto again = composed(box);
    ASSERT_TRUE(again);
    EXPECT_EQ(*box->tag.html, html);
    // The node keeps the page without its wrapper and only the box's copy is wrapped, so composing
    // again does not wrap it twice.
    EXPECT_EQ(again->page.source, wrapped_head + "</style></head>" + html + "</html>");
}

TEST_F(web_box, LinksWithoutAHandlerOpenOnlyWebAndMailAddresses) {
    const auto data = log_dir / "data";
    std::filesystem::create_directories(data / "quarlo" / "books");
    // Moves the data folder into the test's temporary folder, so that the page created below
    // counts as one of the program's own files.
    scoped_env home{"XDG_DATA_HOME", data.string()};
    const std::string book_page = (data / "quarlo" / "books" / "page.html").string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // URL is checked.
    std::ofstream(book_page) << "<p/>";
    const std::string file_url = file_url_from_path(book_page);
    // Shows that the general check would accept this URL, so its refusal below must come from the
    // link handler's own, narrower rule.
    ASSERT_TRUE(url_allowed_to_open(file_url)); // the system shell would open it

    auto box = composed(web("<source>&lt;p/&gt;</source>"));
    ASSERT_TRUE(box);
    auto& navigate = std::get<pui::navigate_slot>(box->attributes.callbacks);
    // The element set no handler, so this one was supplied during composition.
    ASSERT_TRUE(navigate);
    for (const char* url : {"http://example.com/a", file_url.c_str(), "HTTPS://example.com/",
                            "mailto:a@example.com", "javascript:alert(1)"})
        navigate(url, {});
    // The scheme is compared without regard to case, and the address is passed on as written. The
    // file and javascript links leave no entry.
    const std::vector<std::vector<std::string>> opened{{"xdg-open", "http://example.com/a"},
                                                       {"xdg-open", "HTTPS://example.com/"},
                                                       {"xdg-open", "mailto:a@example.com"}};
    EXPECT_EQ(platform::shell::headless_shell::launches(), opened);
    const std::string text = log();
    EXPECT_NE(
        text.find("ERROR  : bat:bat::bc::composer::create_web_box: link not opened, " + file_url),
        std::string::npos)
        << text;

    // An element with its own handler keeps it.
    auto handled = web("<source>&lt;p/&gt;</source>");
    std::string followed;
    // The handler lives in the node state and is put there before composing, since the box
    // receives its callbacks at that point.
    std::get<bat::node_state::navigate_slot>(handled->tag.callbacks) =
        [&](const std::string& url, const std::map<std::string, std::string>&) { followed = url; };
    box = composed(handled);
    ASSERT_TRUE(box);
    std::get<pui::navigate_slot>(box->attributes.callbacks)(file_url, {});
    EXPECT_EQ(followed, file_url);
    // Still the three launches from before: the element's handler replaces the default one and
    // does not run in addition to it.
    EXPECT_EQ(platform::shell::headless_shell::launches().size(), 3u);
}

} // namespace

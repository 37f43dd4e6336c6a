// The action menu of a page: its entries for a position, the font-size bar
// and its steps, the menu's height and the 3D cover, made once.
#include "reading/frames/book_cover.h"
#include "reading/menus/page_action.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "layout/bcf/layout_readers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::frame::page_action;
using position = vqm::doc::locator::position;

// Opens the fixture book and records what the menus report: chosen items and the word "close" go
// to `chosen`, font scales to `scales`. A fatal failure in SetUp keeps the test body from running,
// so the tests may dereference book->position unchecked.
struct page_action_menu : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        book = open(reading_test::fixture_book());
        ASSERT_TRUE(loaded(book));
        report_extent(pvs_box(), 300, 300);
        ASSERT_TRUE(book->position);
    }
    void TearDown() override {
        // The menus go before the book whose document they were given, and the book before the
        // stage. The cover registry outlives a test, so it is emptied here: a factory left in it
        // would still refer to the locals of the test that set it.
        popups.clear();
        book.reset();
        vqm::frame::book_cover_registry::set(nullptr);
        stage::TearDown();
    }
    std::shared_ptr<page_action> make(const position& p) {
        auto popup = std::make_shared<page_action>(
            controller.get(), recorder(), "action_popup", "page_gadget_action", book->document, p,
            layout, document_box, [this](const std::string& item) { chosen.push_back(item); },
            [this](int z) { scales.push_back(z); }, [this] { chosen.push_back("close"); });
        // Keeping the menu here lets it live until TearDown even if the test drops the result. The
        // drain runs the work its construction posted, so a test starts with a settled menu.
        popups.push_back(popup);
        drain();
        return popup;
    }
    // The entries of a menu page: "info:<text>" for a line, "<href> <label>"
    // for an item.
    static std::vector<std::string> entries(const std::string& page) {
        std::vector<std::string> out;
        // The three texts must match the markup of menu_page exactly. The label is matched as a
        // marker, so this reads the page before the string table has filled it in. For example,
        // href "#go_to_toc" with the marker "[bc:menu:label:go_to_toc]" gives "#go_to_toc
        // go_to_toc".
        const std::string line = "<div class=\"small_info_block\" style=\"width:100%;\">";
        const std::string item = "<a class=\"menu_item\" href=\"";
        const std::string label = "\">[bc:menu:label:";
        // Trying both patterns at each position keeps lines and items in the order of the page,
        // which the expected lists depend on.
        for (std::size_t at = 0; at < page.size(); ++at) {
            if (page.compare(at, line.size(), line) == 0) {
                const auto from = at + line.size();
                out.push_back("info:" + page.substr(from, page.find("</div>", from) - from));
            } else if (page.compare(at, item.size(), item) == 0) {
                const auto from = at + item.size();
                const auto end = page.find(label, from);
                const auto close = page.find("]</a>", end);
                out.push_back(page.substr(from, end - from) + " " +
                              page.substr(end + label.size(), close - end - label.size()));
            }
        }
        return out;
    }
    // The steps of the bar as drawn: "#" filled, "-" empty.
    static std::string bar(const std::shared_ptr<page_action>& popup) {
        const auto box = bat::bc::find_box(popup->element, "fontsize");
        const std::string text = box->find_child(bat::bc::bcf_name("source"))->text();
        std::string steps;
        // The searched text is 11 characters long, so at + 11 is the rest of the class name: one
        // that goes on with "fill" counts as filled, any other as empty.
        for (std::size_t at = text.find("class=\"bar_"); at != std::string::npos;
             at = text.find("class=\"bar_", at + 1))
            steps += text.compare(at + 11, 4, "fill") == 0 ? '#' : '-';
        return steps;
    }
    void follow(const std::shared_ptr<page_action>& popup, const std::string& box_id,
                const std::string& url) {
        const auto box = bat::bc::find_box(popup->element, box_id);
        ASSERT_TRUE(box);
        // Calls the box's navigate handler as a followed link would, with no posted fields, so the
        // handler has only the URL to go by. The drain then delivers what the handler posted, and
        // the callers can check the recorders at once.
        std::get<bat::node_state::navigate_slot>(box->tag.callbacks)(url, {});
        drain();
    }
    void load_strings(const std::string& rows) {
        std::istringstream in("<?xml version=\"1.0\"?><strings "
                              "xmlns=\"http://quarlo.example/schema/rsd\">" +
                              rows + "</strings>");
        ASSERT_TRUE(vqm::string_table::load(in));
    }
    position at_zoom(int zoom) const {
        // Works on a copy, so the book's own position keeps its zoom.
        position p = *book->position;
        p.zoom = zoom;
        return p;
    }

    std::shared_ptr<vqm::frame::publication> book;
    std::vector<std::shared_ptr<page_action>> popups;
    std::vector<std::string> chosen;
    std::vector<int> scales;
};

TEST_F(page_action_menu, TheEntriesFollowTheCountsAndTheNavigation) {
    auto& pages = *book->document->locator;
    const position p = *book->position;
    struct menu_case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> entries;
    };
    // The cases build on each other and must run in this order: page counts set by one stay in the
    // locator for the next. The second counts only twice the position's volume, which leaves the
    // position's own volume to an estimate. The third adds 4 + 8 = 12 pages for that volume, and
    // the fourth still shows those 12 after the navigation document is gone.
    const std::vector<menu_case> cases = {
        {"not counted: no page line, the count item first",
         [] {},
         {"#go_to_toc go_to_toc", "#count_pages count_pages", "#go_to_page go_to_page",
          "info:Page style: Book", "#pick_size_style pick_page_size_style"}},
        {"counted only for another volume: the estimated count",
         [&] {
             pages.set_item_pages(p.style, p.volume * 2, "chapter1", {3, 0, 0});
             pages.set_item_pages(p.style, p.volume * 2, "chapter2", {2, 0, 0});
         },
         {"info:Page 1 of <estimate>", "#go_to_toc go_to_toc", "#count_pages count_pages",
          "#go_to_page go_to_page", "info:Page style: Book",
          "#pick_size_style pick_page_size_style"}},
        {"counted for the position's volume: the recount item last",
         [&] {
             pages.set_item_pages(p.style, p.volume, "chapter1", {4, 0, 0});
             pages.set_item_pages(p.style, p.volume, "chapter2", {8, 0, 0});
         },
         {"info:Page 1 of 12", "#go_to_toc go_to_toc", "#go_to_page go_to_page",
          "#count_pages recount_pages", "info:Page style: Book",
          "#pick_size_style pick_page_size_style"}},
        {"no navigation document: no contents item",
         [&] { book->document->package.nav.document.clear(); },
         {"info:Page 1 of 12", "#go_to_page go_to_page", "#count_pages recount_pages",
          "info:Page style: Book", "#pick_size_style pick_page_size_style"}},
    };
    for (const menu_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        std::vector<std::string> expected = c.entries;
        // The estimate comes from the locator and can be read only after prepare has run, so the
        // table holds a placeholder that is replaced in a copy of the expected list.
        if (expected[0] == "info:Page 1 of <estimate>")
            expected[0] =
                "info:Page 1 of " + std::to_string(pages.get_page_count(p.style, p.volume));
        const std::string page = page_action::menu_page(*book->document, p);
        // A search from the end limited to position 0 succeeds only if the page begins with this
        // text.
        EXPECT_EQ(page.rfind("<body class=\"page_action_menu_body\"><div class=\"menu_block\">", 0),
                  0u);
        EXPECT_EQ(entries(page), expected);
    }
    // The popup shows that page in its "html" box, its labels from the
    // string table, without text selection.
    const auto popup = make(p);
    const auto html = bat::bc::find_box(popup->element, "html");
    ASSERT_TRUE(html->tag.html);
    EXPECT_EQ(*html->tag.html,
              vqm::string_table::replace_markers(page_action::menu_page(*book->document, p)));
    EXPECT_NE(html->tag.html->find(">Go to page...</a>"), std::string::npos);
    EXPECT_EQ(html->tag.mouse_mode, 0);
}

TEST_F(page_action_menu, ATemplateThatTakesOtherArgumentsDropsItsLine) {
    // Each template names a different number of places than its line fills: "Page 1 of 12" needs
    // two and gets one, while "Page style: Book" needs one and gets two.
    load_strings("<string id=\"msg:page_num_total\">Page %1%</string>"
                 "<string id=\"msg:page_format\">%1% in %2%</string>");
    auto& pages = *book->document->locator;
    const position p = *book->position;
    // With the position's volume counted, the page line would be due, so its absence below comes
    // from the template and not from a missing count.
    pages.set_item_pages(p.style, p.volume, "chapter1", {4, 0, 0});
    pages.set_item_pages(p.style, p.volume, "chapter2", {8, 0, 0});
    EXPECT_EQ(entries(page_action::menu_page(*book->document, p)),
              (std::vector<std::string>{"#go_to_toc go_to_toc", "#go_to_page go_to_page",
                                        "#count_pages recount_pages",
                                        "#pick_size_style pick_page_size_style"}));
    // The log must name both templates, so that a wrong string table can be traced from a line
    // that is missing in the menu.
    const std::string text = log();
    EXPECT_NE(text.find("msg:page_num_total"), std::string::npos);
    EXPECT_NE(text.find("msg:page_format"), std::string::npos);

    // Without templates there are no lines either.
    load_strings("");
    // The four entries left are the menu items, which do not depend on the message templates.
    EXPECT_EQ(entries(page_action::menu_page(*book->document, p)).size(), 4u);
}

TEST_F(page_action_menu, AChosenItemGoesToTheMenuCallbackAsTheTextAfterTheHash) {
    const auto popup = make(*book->position);
    // Five links give four choices: "no_hash" has no fragment and is dropped, and the file path
    // before "#go_to_toc" does not reach the callback.
    for (const char* url : {"#go_to_page", "#count_pages", "file:///x/y.xhtml#go_to_toc", "no_hash",
                            "#pick_size_style"})
        follow(popup, "html", url);
    EXPECT_EQ(chosen, (std::vector<std::string>{"go_to_page", "count_pages", "go_to_toc",
                                                "pick_size_style"}));
}

TEST_F(page_action_menu, TheBarIsFilledUpToTheStepOfTheZoom) {
    struct fill_case {
        int zoom;
        const char* steps;
    };
    // The steps run from 70 in tens, so 100 is index 3 and fills four steps, and 105 does not yet
    // reach the fifth. Below the range, 65 is only half a step short and still fills the first,
    // while 55 is more than a full step short and fills none.
    for (const fill_case& c : std::vector<fill_case>{{100, "####---"},
                                                     {105, "####---"},
                                                     {70, "#------"},
                                                     {65, "#------"},
                                                     {55, "-------"},
                                                     {130, "#######"}}) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(bar(make(at_zoom(c.zoom))), c.steps);
        // Drops the menu of this case before the next one is made, so that two are not open
        // together.
        popups.clear();
    }
}

TEST_F(page_action_menu, ABarWithoutItsParametersHasSevenStepsFrom70To130) {
    const auto definition = bat::bc::find_box(layout, "_page_gadget_action");
    const auto bar_box = bat::bc::find_box(definition, "fontsize");
    // The parameters are taken out of the definition before the menu is made from it; removing
    // them afterwards would not test how the bar is built without them.
    vqm::frame::remove_child_node(bar_box->find_child(bat::bc::bcf_name("app")), bar_box);
    const auto popup = make(at_zoom(100));
    EXPECT_EQ(bar(popup), "####---");
    EXPECT_NE(log().find("fontsize::fontsize: params not found"), std::string::npos);
    // Index 6 is the last of the seven steps: 70 + 6 x 10 = 130.
    follow(popup, "fontsize", "#event?act_=bar&ind_=6");
    EXPECT_EQ(scales, std::vector<int>{130});
}

TEST_F(page_action_menu, AStepSendsItsFontScaleAndTheMenuFollows) {
    const auto popup = make(at_zoom(100));
    // Without a factor the scale follows from the index: 70 + 5 x 10 = 120. Steps 0 to 5 are then
    // filled, which makes six.
    follow(popup, "fontsize", "#event?act_=bar&ind_=5");
    EXPECT_EQ(scales, std::vector<int>{120});
    EXPECT_EQ(bar(popup), "######-");
    EXPECT_EQ(popup->position.zoom, 120);

    // A factor in the link replaces the computed scale, but the bar still follows the index. A
    // scale of 115 lies between the fifth and sixth steps, yet six stay filled because index 5 was
    // chosen.
    follow(popup, "fontsize", "#event?act_=bar&ind_=5&factor_=115");
    EXPECT_EQ(scales, (std::vector<int>{120, 115}));
    EXPECT_EQ(bar(popup), "######-");
    EXPECT_EQ(popup->position.zoom, 115);

    // Links that are not steps are ignored.
    for (const char* url : {"#event?act_=bar", "#event?ind_=2", "#event?act_=other&ind_=2", "#x"})
        follow(popup, "fontsize", url);
    EXPECT_EQ(scales.size(), 2u);
    // A scale at which no page can be laid out is refused, the bar unchanged.
    for (const char* url :
         {"#event?act_=bar&ind_=2&factor_=0", "#event?act_=bar&ind_=1&factor_=-40",
          "#event?act_=bar&ind_=3&factor_=abc", "#event?act_=bar&ind_=-7"}) {
        SCOPED_TRACE(url);
        follow(popup, "fontsize", url);
        EXPECT_EQ(scales.size(), 2u);
        // The refused links name indexes 2, 1, 3 and -7, so a bar redrawn before the check would
        // show here.
        EXPECT_EQ(bar(popup), "######-");
    }
    EXPECT_NE(log().find("fontsize::on_navigate: no font scale"), std::string::npos);
}

TEST_F(page_action_menu, TheCoversPageCountFollowsTheBooksPages) {
    auto& pages = *book->document->locator;
    position p = *book->position;
    p.volume = 100;
    EXPECT_EQ(page_action::cover_pages(*book->document, p), 8); // 150 x 100 / 2000 + 0.5
    // The chapters now add up to 120 + 180 = 300 pages, which gives 300 x 100 / 2000 + 0.5 = 15.5.
    // The counts are set for volume 100 because that is the volume of the position asked about.
    pages.set_item_pages(p.style, 100, "chapter1", {120, 0, 0});
    pages.set_item_pages(p.style, 100, "chapter2", {180, 0, 0});
    EXPECT_EQ(page_action::cover_pages(*book->document, p), 15); // 15.5 truncated
}

TEST_F(page_action_menu, TheExtentShowsTheMenuAndMakesOneCover) {
    std::vector<vqm::frame::book_cover_params> made;
    vqm::frame::book_cover_registry::set([&](const vqm::frame::book_cover_params& params) {
        made.push_back(params);
        return std::make_shared<vqm::frame::document>(
            nullptr, params.place.updater, params.place.controller, params.place.name,
            "document_frame", params.place.model, params.place.owner);
    });
    const auto popup = make(*book->position);
    const auto body = bat::bc::find_box(popup->element, "body");
    // Hidden by hand, so that the body can be visible below only because the extent was reported.
    // The empty list shows that making the menu does not yet make a cover.
    bat::bc::set_visible(false, body);
    EXPECT_TRUE(made.empty());

    report_extent(bat::bc::find_box(popup->element, "html"), 220, 150);
    EXPECT_TRUE(bat::bc::is_visible(body));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].place.name, "book_cover");
    EXPECT_EQ(made[0].place.definition, "book_cover_view");
    EXPECT_EQ(made[0].mode, 4);
    EXPECT_EQ(made[0].document, book->document);
    EXPECT_EQ(made[0].pages, page_action::cover_pages(*book->document, *book->position));
    // The cover is to be built under the menu's own "book_cover" box, and the menu must then list
    // it as a child of that name.
    EXPECT_EQ(made[0].place.owner, bat::bc::find_box(popup->element, "book_cover"));
    EXPECT_TRUE(popup->find_child("book_cover"));

    // A page change rebuilds the menu, whose new extent makes no second cover.
    position next = *book->position;
    // The other chapter makes this a real change of position, and the height of 170 instead of 150
    // makes the second report differ from the first.
    next.item_id = "chapter2";
    popup->set_position(next);
    report_extent(bat::bc::find_box(popup->element, "html"), 220, 170);
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(page_action_menu, WithoutARegisteredCoverTheMenuGoesOnAndSaysSoOnce) {
    // The box for the cover is added to the definition before the menu is made, so a missing cover
    // is due to the empty registry and not to a missing box.
    add_fragment(
        bat::bc::find_box(layout, "_page_gadget_action")->find_child(bat::bc::bcf_name("content")),
        "<box id=\"book_cover\"/>");
    const auto popup = make(*book->position);
    report_extent(bat::bc::find_box(popup->element, "html"), 220, 150);
    // A second extent gives the menu another occasion to look for a cover; the message must not be
    // logged again.
    report_extent(bat::bc::find_box(popup->element, "html"), 220, 160);
    EXPECT_FALSE(popup->find_child("book_cover"));
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(popup->element, "body")));
    const std::string text = log();
    const std::string line = "no 3D cover is registered";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searching on from just behind the first match finds a repeated message anywhere later in the
    // log.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
}

} // namespace

// The navigation bar: its crumbs as text and its go-back button, and the
// chooser's select link.
#include "library/frames/tests/library_stage.h"

#include "layout/bcf/layout_readers.h"
#include "platform/html/document/html_document.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

namespace {

using namespace library_frames_test;

struct navbar_test : library_stage {
    std::shared_ptr<library_navbar> make_bar(const std::string& definition,
                                             library_navbar::handlers h) {
        auto bar = std::make_shared<library_navbar>(controller->own_queue, recorder(), "navbar",
                                                    definition, h, layout, document_box);
        drain();
        return bar;
    }
};

TEST_F(navbar_test, CrumbsAreTextAndGoBackFollowsThem) {
    struct crumb_case {
        std::vector<std::string> crumbs;
        std::string crumb_page; // what the crumb box shows inside its body
        bool goback_shown;
    };
    const std::vector<crumb_case> cases = {
        {{}, "[Library]", false},
        {{"Novels", "Sea"},
         "[Library]<span class=\"crumb_divider\"><span>Novels<span "
         "class=\"crumb_divider\"><span>Sea",
         true},
        // A name is text: its markup and a marker of the string table stay
        // as they are typed.
        {{"<a&b>", "[bc:content:library_title]"},
         "[Library]<span class=\"crumb_divider\"><span>&lt;a&amp;b&gt;<span "
         "class=\"crumb_divider\"><span>&#91;bc:content:library_title]",
         true},
    };
    auto bar = make_bar("library_navbar", {});
    for (const auto& c : cases) {
        bar->settings.crumbs = c.crumbs;
        bar->update_crumbs();
        drain();
        const std::string page = page_of(bar->element, "crumb");
        EXPECT_NE(page.find(">" + c.crumb_page + "</body>"), std::string::npos) << page;
        EXPECT_EQ(bat::bc::get_child_text(bat::bc::bcf_name("visible"), bar->goback_button->node,
                                          "yes") == "yes",
                  c.goback_shown)
            << c.crumb_page;
    }
}

// The crumbs laid out with the default skin's style sheet: a folder name of
// several words is as wide as the same words set plainly (no divider's
// spacing before each word), and a crumb inside another keeps its own.
TEST_F(navbar_test, AFolderNameOfSeveralWordsIsSpacedAsText) {
    const std::string css = test_fixtures::read_file(reading_test::source_dir() / "resources" /
                                                     "skins" / "default" / "common.css");
    const auto width_of = [&css](const std::string& body, const char* id) {
        platform::html::document page;
        page.set_viewport(600, 30);
        page.set_host_css(css);
        page.load_html("<body class=\"crumb_body\">" + body + "</body>", "");
        return page.get_element_by_id(id).offset_width();
    };
    auto bar = make_bar("library_navbar", {});
    bar->settings.crumbs = {"Trips and more", "Old maps of seas"};
    std::string crumbs = bar->crumbs_html();
    // The names' own spans, found by id.
    const std::string inner = "<span>";
    const auto first = crumbs.find(inner);
    crumbs.replace(first, inner.size(), "<span id=\"a\">");
    crumbs.replace(crumbs.find(inner, first + 1), inner.size(), "<span id=\"b\">");
    const int plain_a = width_of("<span id=\"a\">Trips and more</span>", "a");
    const int plain_b = width_of("<span id=\"b\">Old maps of seas</span>", "b");
    ASSERT_GT(plain_a, 0);
    const int shown_a = width_of(crumbs, "a"); // holds the second crumb too
    const int shown_b = width_of(crumbs, "b");
    EXPECT_EQ(shown_b, plain_b);
    // The first name, then the second crumb's divider (at most its margin,
    // border and padding: 14 pixels) and name.
    EXPECT_LE(shown_a, plain_a + 14 + plain_b);
}

TEST_F(navbar_test, TheSelectLinkPostsTheChoosersAction) {
    int selected = 0;
    int toggled = 0;
    library_navbar::handlers h;
    h.on_select = [&selected] { ++selected; };
    h.on_toggle_folders = [&toggled] { ++toggled; };
    auto bar = make_bar("folder_selector_bar", h);
    ASSERT_TRUE(bar->select_html);
    EXPECT_NE(page(bar->select_html->node).find("act_=select"), std::string::npos);
    bar->on_select_navigate("#event?act_=select", {});
    EXPECT_EQ(selected, 0); // posted, not called
    drain();
    EXPECT_EQ(selected, 1);
    bar->show_folders_button->on_click();
    drain();
    EXPECT_EQ(toggled, 1);

    // The library's bar has no select link and an empty action.
    auto plain = make_bar("library_navbar", {});
    EXPECT_FALSE(plain->select_html);
    plain->on_select_navigate("#event?act_=select", {});
    drain();
}

} // namespace

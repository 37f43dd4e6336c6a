// What the page menus and popups look up in the default skin and the
// built-in strings, checked on the built res/default.zip and
// res/strings.rsd: the contents pane, the action menu with its font-size
// bar, the settings form and the zoom slider with its reset marker.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/skin_fixture.h"

#include "core/text/string_table.h"
#include "core/xml/dom_search.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;
using jj::xml::layout_pointer;

// Gives each test its own copy of the skin. SetUp unpacks the layout and the style sheet from the
// built archive into a temporary folder and parses the layout. The tests then find boxes with
// box(), read the page text of a box with source(), and look for literal pieces in that text, so
// the spelling and attribute order of the skin's markup matter to them.
struct menus_skin : ::testing::Test {
    void SetUp() override {
        const std::string archive =
            (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string();
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so the tests can
        // use document without checking it again.
        ASSERT_TRUE(skin_fixture::extract_entry(archive, "layout.bcf", dir / "layout.bcf"));
        ASSERT_TRUE(skin_fixture::extract_entry(archive, "common.css", dir / "common.css"));
        document = bat::bc::load_bcf_file((dir / "layout.bcf").string());
        ASSERT_TRUE(document);
    }
    // gtest calls this even when SetUp failed, so a half-filled folder is removed too.
    void TearDown() override { fs::remove_all(dir); }

    // The box `path` ("a/b": "b" below "a") below the definition, or null.
    layout_pointer box(const std::string& definition, const std::string& path) const {
        layout_pointer node = bat::bc::find_box(document, definition);
        // Goes down one path segment per turn and stops with null at the first box not found. For
        // "browser/vscroll_bar/vscroll", from is 0, 8 and 20, giving "browser", "vscroll_bar" and
        // "vscroll".
        for (std::size_t from = 0; node;) {
            const auto slash = path.find('/', from);
            node = bat::bc::find_box(
                node,
                path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
            // The last segment has no slash after it. Without this break, npos + 1 would wrap to 0
            // and the path would be searched again from its start.
            if (slash == std::string::npos)
                break;
            from = slash + 1;
        }
        return node;
    }
    // A box without a source yields the empty text, on which every check that a piece is present
    // fails, but a check that a piece is absent passes.
    std::string source(const std::string& definition, const std::string& path) const {
        return bat::bc::get_child_text(bcf_name("source"), box(definition, path), "");
    }

    // gtest builds a new fixture for each test, so this initializer runs before each SetUp and no
    // two tests share a folder.
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_menus_skin_");
    layout_pointer document;
};

TEST_F(menus_skin, TheBoxesOfTheMenusAndPopups) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"_toc", "html"},
        {"_toc", "browser"},
        {"_toc", "browser/html"},
        {"_toc", "browser/vscroll_bar/vscroll"},
        {"_toc", "browser/hscroll_bar/hscroll"},
        {"_page_gadget_action", "html"},
        {"_page_gadget_action", "body"},
        {"_page_gadget_action", "menu_block"},
        {"_page_gadget_action", "fontsize"},
        {"_popup_page_settings", "html"},
        {"_page_zoom_control", "slider/thumb"},
        {"_page_zoom_control", "slider/range"},
        {"_page_zoom_control", "slider/pos"},
        {"zoom_reset_marker", "up"},
        {"zoom_reset_marker", "down"},
        {"zoom_reset_marker", "mouseover"},
    };
    // EXPECT rather than ASSERT, so one run reports every missing box. A parent listed before its
    // child, such as "browser" before "browser/html", shows at which level a path breaks.
    for (const auto& [definition, path] : rows)
        EXPECT_TRUE(box(definition, path)) << definition << "/" << path;
    // The menu block takes the page's height at its top-right y.
    EXPECT_TRUE(
        bat::bc::find_corner_coord("top-right", "y", box("_page_gadget_action", "menu_block")));
    // The place of the 3D book.
    EXPECT_TRUE(box("_page_gadget_action", "book_cover"));
}

// The bar's range and its page must agree: 70 to 130 in steps of 10 is (130 - 70) / 10 + 1 = 7
// steps, numbered 0 to 6. Changing min, max or step in the skin means changing the markers, the
// links and the loop below.
TEST_F(menus_skin, TheFontSizeBarHasOneMarkerAndLinkPerStep) {
    const auto bar = box("_page_gadget_action", "fontsize");
    ASSERT_TRUE(bar);
    const auto app = bar->find_child(bcf_name("app"));
    ASSERT_TRUE(app);
    EXPECT_EQ(bat::bc::get_attribute_or(app, "min", ""), "70");
    EXPECT_EQ(bat::bc::get_attribute_or(app, "max", ""), "130");
    EXPECT_EQ(bat::bc::get_attribute_or(app, "step", ""), "10");
    const std::string page = source("_page_gadget_action", "fontsize");
    for (int i = 0; i < 7; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(page.find("[bc:fill_bar" + n + "]"), std::string::npos) << n;
        // The page is compared as raw markup, so the ampersand is in its escaped form. The closing
        // quote keeps the number whole: "ind_=1" cannot match a longer index.
        EXPECT_NE(page.find("href=\"#event?act_=bar&amp;ind_=" + n + "\""), std::string::npos) << n;
    }
    // An eighth marker would belong to no step of the range.
    EXPECT_EQ(page.find("[bc:fill_bar7]"), std::string::npos);
}

TEST_F(menus_skin, TheSettingsPageSendsEachChoiceAndShowsItsMarker) {
    const std::string page = source("_popup_page_settings", "html");
    struct choice {
        const char* field;
        const char* value;
        const char* marker;
    };
    const std::vector<choice> choices = {
        {"layout", "single_page", "single_checked"},
        {"layout", "double_page", "double_checked"},
        {"style", "book", "book_checked"},
        {"style", "magazine", "magazine_checked"},
        {"style", "album", "album_checked"},
        {"style", "landscape", "landscape_checked"},
        {"size", "80", "80checked"},
        {"size", "90", "90checked"},
        {"size", "100", "100checked"},
        {"size", "110", "110checked"},
        {"size", "120", "120checked"},
    };
    // The marker must close one attribute with href right after it, which ties each marker to its
    // own link. The first row looks for [bc:single_checked]" href="#event?layout=single_page".
    for (const choice& c : choices) {
        SCOPED_TRACE(c.value);
        EXPECT_NE(page.find(std::string("[bc:") + c.marker + "]\" href=\"#event?" + c.field + "=" +
                            c.value + "\""),
                  std::string::npos);
    }
    // No closing quote here: the link may carry any value after "done=".
    EXPECT_NE(page.find("href=\"#event?done="), std::string::npos);
}

TEST_F(menus_skin, TheStringsAndClassesTheMenusUse) {
    std::ifstream strings(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    const auto table = vqm::string_table::read(strings);
    // An unknown id gives an empty text. In the format checks below, boost::format then throws
    // because it is fed more arguments than it has places for, which also fails the test.
    const auto text = [&table](const std::string& id) {
        const auto it = table.find(id);
        return it == table.end() ? std::string() : it->second;
    };
    EXPECT_EQ((boost::format(text("msg:page_num_total")) % 12 % 300).str(), "Page 12 of 300");
    EXPECT_EQ((boost::format(text("msg:page_num")) % 12).str(), "Page 12");
    // Only the inserted name is checked, so the words around it may change freely.
    EXPECT_NE((boost::format(text("msg:page_format")) % "Book").str().find("Book"),
              std::string::npos);
    for (const char* id :
         {"menu:label:go_to_toc", "menu:label:count_pages", "menu:label:recount_pages",
          "menu:label:go_to_page", "menu:label:pick_page_size_style", "name:page_style:book",
          "name:page_style:album", "name:page_style:magazine", "name:page_style:book_landscape",
          "name:page_style:album_landscape", "content:no_toc", "style:toc_list"})
        EXPECT_FALSE(text(id).empty()) << id;
    EXPECT_EQ(text("content:no_toc"), "This book or document does not have Table of Contents");

    std::ifstream css(dir / "common.css");
    // The extra parentheses around the first iterator make this a variable; without them the line
    // would declare a function.
    const std::string sheet((std::istreambuf_iterator<char>(css)),
                            std::istreambuf_iterator<char>());
    // A plain substring search: a selector must be written exactly as here, with its element name
    // where one is given, and a longer name that begins the same way also matches.
    for (const char* name :
         {".toc_body", ".page_action_menu_body", "div.menu_block", "div.small_info_block",
          "a.menu_item", "a.bar_fill", "a.bar_empty", ".settings_body", "a.checked"})
        EXPECT_NE(sheet.find(name), std::string::npos) << name;
}

} // namespace

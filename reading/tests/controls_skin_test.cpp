// What the page gadgets and the navigation bar look up in the default skin
// the build ships (res/default.zip): the slots' and spreads' places for
// them, the gadget and button definitions, the bar's boxes and the ghost's
// corners, their pictures and the style sheet's classes, and how the
// chapter title looks with that style sheet.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/tests/skin_fixture.h"
#include "platform/html/document/html_document.h"
#include "reading/controls/page_gadget.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;
using jj::xml::layout_pointer;

struct controls_skin : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(skin_fixture::extract_entry(archive(), "layout.bcf", dir / "layout.bcf"));
        document = bat::bc::load_bcf_file((dir / "layout.bcf").string());
        ASSERT_TRUE(document);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string archive() {
        return (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string();
    }
    // The box `path` ("a/b/c": each a box below the one before) under the
    // definition `definition`; null when a step is missing.
    layout_pointer box(const std::string& definition, const std::string& path) const {
        layout_pointer node = bat::bc::find_by_attribute(document, "id", "_" + definition);
        for (std::size_t from = 0; node && from < path.size();) {
            const std::size_t end = std::min(path.find('/', from), path.size());
            node = bat::bc::find_box(node, path.substr(from, end - from));
            from = end + 1;
        }
        return node;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_controls_skin_");
    layout_pointer document;
};

TEST_F(controls_skin, TheBoxesTheControlsLookUp) {
    struct row {
        std::string definition;
        std::string path;
    };
    std::vector<row> rows = {
        {"page_frame_double", "left_frame/page_content"},
        {"page_frame_double", "right_frame/page_content"},
        {"page_frame_double", "navbar_container"},
        {"page_frame_single", "single_frame/page_content"},
        {"page_frame_single", "navbar_container"},
        {"navbar", "range/thumb/up"},
        {"navbar", "range/thumb/down"},
        {"navbar", "range/thumb/mouseover"},
        {"navbar", "range/pos"},
        {"navbar", "top_bar"},
        {"navbar", "bmlist"},
        {"navbar", "ghost_bar"},
        {"bookmark_navbar", ""},
    };
    for (const char* gadget : {"page_left_gadget", "page_right_gadget", "single_page_gadget"})
        for (const char* id :
             {"chapter", "chapter_scroll/hscroll/thumb", "chapter_scroll/hscroll/pos",
              "chapter_scroll/hscroll/thumb_size", "action_button", "page_prev_button",
              "page_next_button", "zoom_button", "zoom_popup", "page_num"})
            rows.push_back({gadget, id});
    for (const char* button :
         {"page_gadget_action_button", "page_prev_button", "page_next_button", "page_zoom_button"})
        for (const char* look : {"up", "down", "mouseover"})
            rows.push_back({button, look});
    std::vector<std::string> missing;
    for (const row& r : rows)
        if (!box(r.definition, r.path))
            missing.push_back(r.definition + "/" + r.path);
    EXPECT_EQ(missing, std::vector<std::string>());

    // The chapter label is a page; the corners the code writes exist.
    for (const char* gadget : {"page_left_gadget", "page_right_gadget", "single_page_gadget"})
        EXPECT_EQ(bat::bc::get_attribute_or(box(gadget, "chapter"), "type", ""), "web") << gadget;
    EXPECT_TRUE(bat::bc::find_corner_coord("bottom-left", "y", box("navbar", "range/pos")));
    EXPECT_TRUE(bat::bc::find_corner_coord("bottom-left", "y", box("nav_ghost", "")));
    EXPECT_TRUE(bat::bc::find_corner_coord("top-right", "y", box("nav_ghost", "")));
    EXPECT_TRUE(box("nav_ghost", "")->find_child(bcf_name("alpha")));
}

TEST_F(controls_skin, ThePicturesAndStyles) {
    // Every look of the buttons and the thumb is a picture in the archive.
    std::vector<std::string> missing;
    for (const char* definition : {"page_gadget_action_button", "page_prev_button",
                                   "page_next_button", "page_zoom_button", "navbar"})
        for (const auto& image : box(definition, "")->select_descendants(bcf_name("image"))) {
            const std::string path = bat::bc::get_child_text(bcf_name("path"), image, "");
            if (!skin_fixture::extract_entry(archive(), path, dir / "pictures" / path))
                missing.push_back(path);
        }
    EXPECT_EQ(missing, std::vector<std::string>());
    ASSERT_TRUE(skin_fixture::extract_entry(archive(), "common.css", dir / "common.css"));
    std::ifstream in(dir / "common.css");
    const std::string css((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {".control_body", ".page_gadget_chapter"})
        EXPECT_NE(css.find(name), std::string::npos) << name;
}

// A chapter title longer than the label's place, drawn with the skin's
// style sheet, ends in "…" after the last letter that fits whole: at each
// alignment the picture is that of one start of the title with "…" (a line
// that does not fit begins at the box's left edge).
TEST_F(controls_skin, ATitleLongerThanItsPlaceEndsInAnEllipsis) {
    ASSERT_TRUE(skin_fixture::extract_entry(archive(), "common.css", dir / "common.css"));
    std::ifstream in(dir / "common.css");
    const std::string css((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The starts of the title are drawn as they stand, cut at the box's
    // edge, not ellipsised in their turn.
    const std::string clipped = css + "\n.page_gadget_chapter { text-overflow: clip; }";
    const auto drawn = [](const std::string& sheet, const std::string& html) {
        platform::html::document d;
        d.set_host_css(sheet);
        d.set_viewport(180, 19);
        d.load_html(html, "");
        std::vector<std::uint8_t> pixels(180 * 19 * 4, 0);
        d.draw(platform::html::bitmap_view{180, 19, 180 * 4, pixels.data()});
        return pixels;
    };
    const std::string title = "EXTRACTS (Supplied by a Sub-Sub-Librarian)";
    for (const int alignment : {0, 1, 2}) {
        SCOPED_TRACE(alignment);
        const auto cut = drawn(css, vqm::frame::page_gadget::chapter_html(alignment, title));
        std::vector<std::string> matched;
        for (std::size_t n = 1; n < title.size(); ++n) {
            const std::string start = title.substr(0, n);
            if (start.back() != ' ' &&
                drawn(clipped, vqm::frame::page_gadget::chapter_html(0, start + "\u2026")) == cut)
                matched.push_back(start);
        }
        ASSERT_EQ(matched.size(), 1u) << ::testing::PrintToString(matched);
        EXPECT_GT(matched.front().size(), std::string("EXTRACTS (").size());
    }
}

} // namespace

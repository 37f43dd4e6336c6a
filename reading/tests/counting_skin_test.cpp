// What page counting and the go-to-page dialog look up in the skin the
// build ships (res/default.zip): the progress frame's boxes, the dialog's
// live form with its fields and markers, the total's string and style.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/skin_fixture.h"
#include "reading/pager/package_pager.h"

#include "platform/html/document/html_document.h"

#include "core/text/string_table.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;

// Checks the skin's progress frame, go-to-page form and style sheet, and lays out the progress
// text to measure it. The fixture unpacks nothing by itself: each test calls entry() for the
// archive files it needs, and they land in a folder removed after the test. The tests that need
// texts load the process-wide string table from the source tree and clear it again.
struct counting_skin : ::testing::Test {
    fs::path entry(const std::string& name) {
        const fs::path copy = dir / name;
        // Not an ASSERT, since those return without a value and this method has one to return.
        // After a failure the path still comes back, and the caller's own checks deal with the
        // unreadable file.
        EXPECT_TRUE(skin_fixture::extract_entry(
            (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), name, copy));
        return copy;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_counting_skin_");
};

TEST_F(counting_skin, TheProgressFrameAndTheDialogHaveTheirBoxes) {
    const auto layout = bat::bc::load_bcf_file(entry("layout.bcf").string());
    ASSERT_TRUE(layout);

    const auto paginator = bat::bc::find_box(layout, "_book_paginator");
    ASSERT_TRUE(paginator);
    const auto body = bat::bc::find_box(paginator, "paginator_body");
    ASSERT_TRUE(body);
    // Searched for from the body box, whereas the close button and the progress box are searched
    // for from the frame's definition.
    const auto html = bat::bc::find_box(body, "html");
    ASSERT_TRUE(html);
    EXPECT_EQ(bat::bc::get_attribute_or(html, "type", ""), "web");
    EXPECT_TRUE(bat::bc::find_box(paginator, "close_button"));
    // The count's progress, hidden until a count shows it.
    const auto progress = bat::bc::find_box(paginator, "progress");
    ASSERT_TRUE(progress);
    EXPECT_EQ(bat::bc::get_attribute_or(progress, "type", ""), "web");
    EXPECT_FALSE(bat::bc::is_visible(progress));

    const auto dialog = bat::bc::find_box(layout, "_goto_page_dialog");
    ASSERT_TRUE(dialog);
    const auto form = bat::bc::find_box(dialog, "html");
    ASSERT_TRUE(form);
    // Typing needs a live page.
    EXPECT_TRUE(bat::bc::get_child_bool(bcf_name("active_mode"), form, false));
    // A form without a source yields "", so each part below is then reported by name. "<form" is
    // left unclosed to allow for attributes in the tag.
    const std::string source = bat::bc::get_child_text(bcf_name("source"), form, "");
    for (const char* part :
         {"[bc:page_min]", "[bc:page_max]", "name=\"page\"", "name=\"cancel\"", "<form"})
        EXPECT_NE(source.find(part), std::string::npos) << part;
}

TEST_F(counting_skin, TheTotalHasItsTextAndStyle) {
    const std::string css = test_fixtures::read_file(entry("common.css"));
    // A plain text search: it shows that the class name occurs in the sheet, not what its rules
    // say.
    for (const char* style : {".msg_total_pages", ".paginator_progress", ".paginator_bar"})
        EXPECT_NE(css.find(style), std::string::npos) << style;
    std::ifstream strings(fs::path(test_paths::source_dir()) / "resources/res/strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    // With "" as the fallback, an absent id and an empty text fail alike.
    for (const char* id : {"msg:total_pages", "msg:counting_pages"})
        EXPECT_NE(vqm::string_table::lookup(id, ""), "") << id;
    vqm::string_table::clear();
}

// The count's progress laid out with the skin's style sheet in the size of
// the skin's box "progress" (330 x 80): its text stays on one line, inside
// the box and above the bar, for a count of any number of items.
TEST_F(counting_skin, TheProgressTextStaysOnOneLineAboveTheBar) {
    const std::string css = test_fixtures::read_file(entry("common.css"));
    ASSERT_FALSE(css.empty());
    std::ifstream strings(fs::path(test_paths::source_dir()) / "resources/res/strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    const std::string marker = "[bc:msg:counting_pages]";
    const std::string words = vqm::string_table::lookup("msg:counting_pages", "");
    // The words are already copied, so the table can go before the first check that could leave
    // the test early.
    vqm::string_table::clear();
    ASSERT_FALSE(words.empty());
    // From one digit to five, as the text grows wider with the number.
    for (const std::size_t counted : {0u, 103u, 1821u, 99999u}) {
        SCOPED_TRACE(counted);
        std::string page = vqm::frame::package_pager::progress_text(0.5f, counted);
        // The page carries a marker where the words belong. It is filled in by hand here, so that
        // the real words are measured and not the marker's own length.
        page.replace(page.find(marker), marker.size(), words);
        platform::html::document shown;
        shown.set_viewport(330, 80);
        shown.set_host_css(css);
        shown.load_html(page, "");
        // Each edge starts at the opposite extreme, so the first box found replaces it. With no
        // bar found, bar stays at 80, the foot of the box.
        int top = 80, bottom = 0, right = 0, bar = 80;
        for (const auto& b : shown.break_boxes()) {
            if (b.kind == platform::html::box_kind::ink) {
                top = std::min(top, b.box.top);
                bottom = std::max(bottom, b.box.bottom);
                right = std::max(right, b.box.right);
            } else if (b.kind == platform::html::box_kind::backdrop &&
                       b.box.bottom - b.box.top <= 8) {
                // Only backdrops up to 8 pixels high count as the bar; taller ones are passed
                // over. The topmost edge is kept, being the one the text would meet first.
                bar = std::min(bar, b.box.top);
            }
        }
        // Without any ink, top is still 80 and bottom 0, so this fails before the measurements
        // below could pass on nothing.
        ASSERT_LT(top, bottom) << "no text drawn";
        // The height spans all the ink together: one line from 10 to 26 gives 16, while a second
        // line down to 42 would give 32.
        EXPECT_LT(bottom - top, 20) << "the text takes more than one line";
        EXPECT_LE(right, 330) << "the text runs out of the box";
        // Rows count downwards, so text above the bar has the smaller number; touching it is
        // allowed.
        EXPECT_LE(bottom, bar) << "the text runs over the bar";
    }
}

} // namespace

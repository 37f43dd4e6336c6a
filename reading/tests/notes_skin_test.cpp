// What the notes and bookmarks of the reading view look up in the skin the
// build ships (res/default.zip) and in the built-in strings: definitions,
// the boxes below them, the markers and links of their pages, the picture
// of new bookmarks and the texts.
#include "core/text/string_table.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/controls/control_contract.h"
#include "layout/tests/skin_fixture.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;
using jj::xml::layout_pointer;

// One definition: the boxes looked up below it ("a/b" below "a"; "a~point"
// the `y` of that corner point of "a"), and texts its pages must hold
// (those of the definition's box "page", or of its own `source`).
struct definition_row {
    std::string id;
    std::vector<std::string> boxes;
    std::string page = {}; // the box whose `source` holds the texts; "" the definition itself
    std::vector<std::string> texts = {};
};

struct notes_skin : ::testing::Test {
    void TearDown() override { fs::remove_all(dir); }
    layout_pointer shipped_layout() {
        const fs::path copy = dir / "layout.bcf";
        EXPECT_TRUE(skin_fixture::extract_entry(
            (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), "layout.bcf",
            copy));
        return fs::exists(copy) ? bat::bc::load_bcf_file(copy.string()) : nullptr;
    }
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_notes_skin_");
};

TEST_F(notes_skin, TheDefinitionsOfNotesAndBookmarks) {
    const layout_pointer document = shipped_layout();
    ASSERT_TRUE(document);
    const std::vector<definition_row> rows = {
        {"_popup_page_selection", {"body", "body/copy", "body/make_note", "body/post_comment"}},
        {"_popup_copy", {"body", "body/copy"}},
        {"_new_note_dialog",
         {"html"},
         "html",
         {"[bc:note_content]", "[bc:book_title]", "[bc:quote]", "[bc:book_chapter]",
          "[bc:book_author]", "name=\"note\"", "name=\"cancel\""}},
        {"_bookmark_editor", {"html"}, "html", {"[bc:label]", "name=\"label\"", "name=\"cancel\""}},
        {"_view_note",
         {"body", "command_box", "command_box~top-right", "browser_box", "browser", "browser/html"},
         "command_box",
         {"#event?act_=edit", "#event?act_=remove", "#event?act_=done"}},
        {"_view_note",
         {},
         "browser_box",
         {"[bc:note]", "[bc:item_time]", "[bc:quote]", "[bc:book_title]", "[bc:book_author]",
          "[bc:book_chapter]"}},
        {"_book_notes", {"browser", "browser/html_content", "frame_title/html", "text_error/html"}},
        {"_bookmark",
         {"html"},
         "html",
         {"[bc:label]", "[bc:image]", "[bc:bkg_color]", "[bc:txt_color]", "[bc:extra]",
          "[bc:align_delete]", "[bc:align_extra]", "[bc:align_label]", "[bc:width]", "[bc:height]",
          "act_=edit", "act_=remove"}},
        {"_bookmark_navbar", {}},
        {"_bookmark_button", {"label", "~top-right", "~bottom-left"}},
    };
    std::vector<std::string> gaps;
    for (const definition_row& row : rows) {
        const layout_pointer definition = bat::bc::find_by_attribute(document, "id", row.id);
        if (!definition) {
            gaps.push_back(row.id + " missing");
            continue;
        }
        for (const std::string& path : row.boxes) {
            const auto tilde = path.find('~');
            layout_pointer node = definition;
            const std::string boxes = path.substr(0, tilde);
            for (std::size_t from = 0; node && from < boxes.size();) {
                const auto slash = boxes.find('/', from);
                node = bat::bc::find_box(node, boxes.substr(from, slash - from));
                from = slash == std::string::npos ? boxes.size() : slash + 1;
            }
            if (node && tilde != std::string::npos)
                node = bat::bc::find_corner_coord(path.substr(tilde + 1), "y", node);
            if (!node)
                gaps.push_back(row.id + ": " + path + " missing");
        }
        const layout_pointer page =
            row.page.empty() ? definition : bat::bc::find_box(definition, row.page);
        const std::string source = bat::bc::get_child_text(bcf_name("source"), page, "");
        for (const std::string& text : row.texts)
            if (source.find(text) == std::string::npos)
                gaps.push_back(row.id + ": " + row.page + " without " + text);
    }
    // The label of a mark takes the bookmark's colour.
    if (const auto label = bat::bc::find_box(
            bat::bc::find_by_attribute(document, "id", "_bookmark_button"), "label"))
        if (!bat::bc::get_attribute(label, "color"))
            gaps.push_back("_bookmark_button: label without a color");
    // The panes' boxes.
    for (const auto& gap : bat::bc::check_layout_contracts(document))
        if (gap.missing.required && (gap.box.find("view_note") != std::string::npos ||
                                     gap.box.find("book_notes") != std::string::npos))
            gaps.push_back(gap.box + ": " + gap.missing.path);
    EXPECT_EQ(gaps, std::vector<std::string>());

    // The picture of new bookmarks is in the archive.
    EXPECT_TRUE(skin_fixture::extract_entry(
        (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), "media/bookmark.png",
        dir / "bookmark.png"));
}

TEST_F(notes_skin, TheTextsOfNotesAndBookmarks) {
    std::ifstream in(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    const auto table = vqm::string_table::read(in);
    for (const char* id : {"content:type_your_note", "msg:no_notes", "content:bookmark_label",
                           "content:book_notes_title", "menu:label:copy", "menu:label:make_note",
                           "menu:label:post_comment", "menu:label:notes_goto", "menu:label:edit",
                           "menu:label:remove_note", "msg:ask_count_pages"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(table.count(id));
    }
    // The format texts take the book's title.
    EXPECT_NE(table.at("msg:no_notes").find("%s"), std::string::npos);
    EXPECT_NE(table.at("content:book_notes_title").find("%s"), std::string::npos);
}

} // namespace

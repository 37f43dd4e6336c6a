// What the book menu, the page finder and the all-notes book look up in
// the skin the build ships (res/default.zip), and their texts in the
// built-in string table.
#include "core/text/string_table.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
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

// Unpacks layout.bcf from the archive in the build output into a fresh folder for each test and
// parses it, so the lookups run on the layout that ships. The first test looks boxes up below
// their definitions and then checks details of two of them. The second leaves the document alone
// and loads the string table, which is shared by the whole process and therefore emptied again at
// the end.
struct book_menu_skin : ::testing::Test {
    void SetUp() override {
        const fs::path copy = dir / "layout.bcf";
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // a null document.
        ASSERT_TRUE(skin_fixture::extract_entry(
            (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), "layout.bcf",
            copy));
        document = bat::bc::load_bcf_file(copy.string());
        ASSERT_TRUE(document);
    }
    // Runs after a failed SetUp as well, so the folder goes away in either case.
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_book_menu_skin_");
    jj::xml::layout_pointer document;
};

TEST_F(book_menu_skin, TheMenuItsButtonsAndThePageFindersBox) {
    struct row {
        std::string definition;
        std::string box; // "" for the definition itself
    };
    const std::vector<row> rows = {
        {"_book_menu", "body"},
        {"_book_menu", "item1"},
        {"_book_menu", "item2"},
        {"_book_menu", "item3"},
        {"_book_menu", "item4"},
        {"_book_menu", "item5"},
        {"_book_menu", "book_cover"},
        {"_cover_button_button", "button"},
        {"_cover_button_button", "up"},
        {"_cover_button_button", "down"},
        {"_cover_button_button", "mouseover"},
        {"_cover_button_button", "label"},
        {"_book_notes_button_button", "button"},
        {"_book_notes_button_button", "up"},
        {"_book_notes_button_button", "down"},
        {"_book_notes_button_button", "mouseover"},
        {"_book_notes_button_button", "label"},
        {"_put_on_desk_button_button", "button"},
        {"_put_on_desk_button_button", "up"},
        {"_put_on_desk_button_button", "down"},
        {"_put_on_desk_button_button", "mouseover"},
        {"_put_on_desk_button_button", "label"},
        {"_book_forum_button_button", "button"},
        {"_book_forum_button_button", "label"},
        {"_community_button_button", "button"},
        {"_community_button_button", "label"},
        {"_document_frame", "html_page_finder"},
        {"_document_frame", "menu_button"},
        {"_document_frame", "title"},
    };
    // Misses are gathered instead of failing one by one: a single run then names each of them, for
    // example "_book_menu/item3".
    std::vector<std::string> missing;
    for (const row& r : rows) {
        // Names such as "button" and "label" recur in several definitions, so each box is searched
        // for below its own definition and not in the whole document. A missing definition reports
        // all its rows.
        const auto definition = bat::bc::find_box(document, r.definition);
        if (!definition || !bat::bc::find_box(definition, r.box))
            missing.push_back(r.definition + "/" + r.box);
    }
    EXPECT_EQ(missing, std::vector<std::string>());

    // The menu's body is where the popup is placed from.
    const auto body = bat::bc::find_box(bat::bc::find_box(document, "_book_menu"), "body");
    // Only the presence of the point is checked, not where it lies.
    EXPECT_TRUE(bat::bc::find_element(body, bcf_name("point"), "name", "bottom-left"));
    // The page finder's box is a web box nobody sees.
    const auto finder =
        bat::bc::find_box(bat::bc::find_box(document, "_document_frame"), "html_page_finder");
    // Fatal, because the next two checks read from this box.
    ASSERT_TRUE(finder);
    EXPECT_EQ(bat::bc::get_attribute_or(finder, "type", ""), "web");
    EXPECT_FALSE(bat::bc::is_visible(finder));
}

TEST_F(book_menu_skin, TheTextsOfTheMenuTheForumAndTheNotesBook) {
    std::ifstream strings(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    struct row {
        const char* id;
        const char* text; // with "T" for the one argument
    };
    for (const row& r : std::vector<row>{
             {"msg:doc_put_to_desk", "T put on quick desk"},
             {"msg:doc_exists_on_desk", "T is already on quick desk"},
             {"msg:signin_required_for_comments", "Sign-in is required to post comments"},
             {"content:notes_title", "Notes"},
             {"label:book_forum", "Forum"},
             {"label:book_notes", "Notes"},
             {"label:put_on_desk", "Put on quick desk"},
             {"label:book_cover", "Cover"},
             {"label:fan_page", "Fan page"},
             {"menu:label:notes_goto", "Go to"},
         }) {
        SCOPED_TRACE(r.id);
        // The fallback holds no "%s", so an unknown id takes the plain comparison and fails
        // showing "(missing)".
        const std::string text = vqm::string_table::lookup(r.id, "(missing)");
        // The loaded text itself decides the branch: "%s put on quick desk" is formatted with "T"
        // and compared as "T put on quick desk", while "Notes" is compared as it stands.
        if (text.find("%s") == std::string::npos)
            EXPECT_EQ(text, r.text);
        else
            EXPECT_EQ(vqm::string_table::lookup_format(r.id, "(missing)", "T"), r.text);
    }
    // Mismatches above are not fatal, so this is reached after them too, and later tests in the
    // process do not find these texts.
    vqm::string_table::clear();
}

} // namespace

// What the fan page and its likes popup look up in the shipped skin: the
// boxes, the pictures and styles its page names, and its texts.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/controls/control_contract.h"
#include "layout/tests/skin_fixture.h"

#include "core/text/string_table.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder, into which SetUp unpacks the skin's layout from the built
// default.zip before parsing it. Tests that need other entries of the archive unpack them into the
// same folder, and TearDown deletes it with everything in it.
struct fan_page_skin : ::testing::Test {
    void SetUp() override {
        const fs::path copy = dir / "layout.bcf";
        // A fatal failure here keeps the test body from running, so the tests can use the document
        // without checking it. TearDown still runs and removes the folder.
        ASSERT_TRUE(skin_fixture::extract_entry(archive(), "layout.bcf", copy));
        document = bat::bc::load_bcf_file(copy.string());
        ASSERT_TRUE(document);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string archive() {
        return (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string();
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_fan_page_skin_");
    jj::xml::layout_pointer document;
};

// Missing parts are gathered in a list that is compared with an empty one at the end, so a single
// run names every gap instead of stopping at the first.
TEST_F(fan_page_skin, the_page_the_popup_their_pictures_and_styles) {
    struct row {
        const char* definition;
        std::vector<const char*> boxes;
    };
    std::vector<std::string> gaps;
    for (const row& r : std::vector<row>{
             {"_book_community",
              {"browser", "html_content", "html", "status", "close_button", "frame_title",
               "text_error", "text_status"}},
             {"_book_likes", {"body", "browser", "html_content", "html", "status"}},
         }) {
        const auto definition = bat::bc::find_box(document, r.definition);
        if (!definition) {
            gaps.push_back(std::string(r.definition) + " missing");
            // Without its definition none of the boxes can be found, so only the definition itself
            // is reported.
            continue;
        }
        for (const char* box : r.boxes)
            if (!bat::bc::find_box(definition, box))
                gaps.push_back(std::string(r.definition) + "/" + box + " missing");
        // The page sits below the pane's "html_content".
        if (!bat::bc::find_box(bat::bc::find_box(definition, "html_content"), "html"))
            gaps.push_back(std::string(r.definition) + ": html not in html_content");
    }
    // The contracts are checked for the whole layout, but only required parts of boxes whose name
    // contains one of the two definitions count here. Gaps elsewhere in the skin do not fail this
    // test.
    for (const auto& gap : bat::bc::check_layout_contracts(document))
        if (gap.missing.required && (gap.box.find("_book_community") != std::string::npos ||
                                     gap.box.find("_book_likes") != std::string::npos))
            gaps.push_back(gap.box + ": " + gap.control + " without " + gap.missing.path);
    EXPECT_EQ(gaps, std::vector<std::string>());

    // The status icons are dependencies of the fan page's page box, so that
    // the skin's resolver gives them local files the page can name.
    std::map<std::string, std::string> icons;
    const auto page = bat::bc::find_box(
        bat::bc::find_box(bat::bc::find_box(document, "_book_community"), "html_content"), "html");
    // A missing page or "dep" leaves the icon map empty, and the comparison below then fails
    // instead of a null pointer being followed.
    const auto dep = page ? page->find_child(bat::bc::bcf_name("dep")) : nullptr;
    if (dep)
        for (const auto& path : dep->select_children(bat::bc::bcf_name("path")))
            if (const auto* name = bat::bc::get_attribute(path, "name"))
                icons[name->value] = path->text();
    // The maps must be equal, so an additional named icon fails the test just as a missing one
    // does. Paths without a "name" attribute were left out above.
    EXPECT_EQ(icons,
              (std::map<std::string, std::string>{{"in_use_check", "media/in_use_check.png"},
                                                  {"like_icon", "media/like_icon.png"},
                                                  {"public_item", "media/public_item.png"}}));
    // The pictures share one target name, as it only matters that each can be unpacked from the
    // archive.
    for (const auto& [name, picture] : icons)
        EXPECT_TRUE(skin_fixture::extract_entry(archive(), picture, dir / "picture.png"))
            << picture;
    const fs::path css = dir / "common.css";
    ASSERT_TRUE(skin_fixture::extract_entry(archive(), "common.css", css));
    std::ifstream in(css);
    // The extra parentheses around the first iterator make this a variable; without them it would
    // declare a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A plain text search, so a selector has to be spelled exactly as listed: "img.item_snapshot"
    // is not met by ".item_snapshot" alone.
    for (const char* name : {".item_main_box", "img.item_snapshot", ".item_status_box",
                             ".item_action_box", ".item_owner_box", ".items_account_info",
                             "img.items_account_avatar", ".items_account_name"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// The texts come from strings.rsd, which lies beside the archive and not in it. An id that is not
// in the table comes back as "(missing)", so it fails the comparison and its id is printed.
TEST_F(fan_page_skin, the_texts_of_the_fan_page) {
    std::ifstream strings(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    for (const auto& [id, text] : std::vector<std::pair<const char*, const char*>>{
             {"label:fan_page", "Fan page"},
             {"content:anonymous", "Anonymous"},
             {"error:document_save_error", "Unable to save the document."},
             {"content:front_cover", "Front cover"},
             {"content:in_use", "In use"},
             {"content:public_item", "Public"},
             {"content:like", "like"},
             {"content:likes", "likes"},
             {"content:liked", "liked"},
             {"menu:label:use_it", "Use it"},
             {"menu:label:post_to_public", "Post to public"},
             {"menu:label:make_private", "Make private"},
             {"menu:label:remove", "Remove"},
             {"menu:label:like_it", "Like it"},
         })
        EXPECT_EQ(vqm::string_table::lookup(id, "(missing)"), text) << id;
    // The book's title is filled into the text, and the match is exact, down to the missing space
    // before the hyphen.
    EXPECT_EQ(vqm::string_table::lookup_format("content:fan_page_title", "(missing)", "Moby Dick"),
              "Fan Page- Moby Dick");
    // Only the presence of this text is checked; its wording may change freely.
    EXPECT_NE(vqm::string_table::lookup("msg:signin_required", "(missing)"), "(missing)");
    // The table is reached through static calls and outlives the fixture, so it is emptied here to
    // keep these texts from later tests in the same process.
    vqm::string_table::clear();
}

} // namespace

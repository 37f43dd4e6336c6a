// What the forum frame and its comment forms look up in the shipped skin:
// the frame's boxes, its page templates with the markers and links the
// frame fills and follows, the form's fields, the styles and the texts.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/controls/control_contract.h"
#include "layout/tests/skin_fixture.h"

#include "core/text/string_table.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;

// Gives each test a fresh folder holding its own copy of the skin's layout, parsed into document.
// A failed assert in SetUp keeps the test body from running on a null document, yet googletest
// still calls TearDown, so the folder is removed either way.
struct forum_skin : ::testing::Test {
    void SetUp() override {
        const fs::path copy = dir / "layout.bcf";
        ASSERT_TRUE(skin_fixture::extract_entry(archive(), "layout.bcf", copy));
        document = bat::bc::load_bcf_file(copy.string());
        ASSERT_TRUE(document);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string archive() {
        return (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string();
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_forum_skin_");
    jj::xml::layout_pointer document;
};

TEST_F(forum_skin, the_frame_its_templates_and_the_comment_form) {
    const auto frame = bat::bc::find_box(document, "_forum");
    ASSERT_TRUE(frame);
    // Shortfalls are gathered as text instead of stopping at the first, so one run names them
    // together when the list is compared with an empty one.
    std::vector<std::string> gaps;
    for (const char* box : {"browser", "html", "status", "reload_button", "close_button",
                            "frame_title", "text_error", "text_status"})
        if (!bat::bc::find_box(frame, box))
            gaps.push_back(std::string(box) + " missing");
    // Text of the frame's app children by id. A child without an id lands under the empty key, and
    // of two with the same id the later one wins.
    std::map<std::string, std::string> templates;
    for (const auto& app : frame->select_children(bcf_name("app")))
        templates[bat::bc::get_attribute_or(app, "id", "")] = app->text();
    // Links must match character for character, parameter order included: one with docid_ before
    // id_ counts as missing although it carries the same values.
    const std::map<std::string, std::vector<std::string>> wanted = {
        {"forum_header", {"[bc:title]", "act_=make_general_comment&docid_=[bc:docid]"}},
        {"root_message",
         {"[bc:username]", "[bc:avatar]", "[bc:comment]", "[bc:time]", "[bc:quote]", "[bc:chapter]",
          "[bc:display_edit]", "[bc:display_remove]", "[bc:display_chapter]",
          "act_=reply&id_=[bc:item_id]&docid_=[bc:docid]",
          "act_=edit&id_=[bc:item_id]&docid_=[bc:docid]",
          "act_=remove&id_=[bc:item_id]&docid_=[bc:docid]",
          "act_=open_location&id_=[bc:item_id]&docid_=[bc:docid]"}},
        {"reply_message", {"[bc:username]", "[bc:comment]", "[bc:time]", "[bc:display_edit]"}},
        {"all_forums_item",
         {"act_=open_book_forum&docid_=[bc:docid]", "[bc:title]", "[bc:comment]"}},
        {"empty_forum", {"[bc:content:no_forum_posts]", "act_=goto_all_forums"}},
    };
    // operator[] adds an empty text for a template the skin lacks, so each of its parts is
    // reported: without empty_forum two gaps appear, one for the text and one for the link.
    for (const auto& [name, parts] : wanted)
        for (const auto& part : parts)
            if (templates[name].find(part) == std::string::npos)
                gaps.push_back(name + " without " + part);
    // What users wrote (names, titles, quotes, comments) stands in an element
    // of its own direction, isolated from the dates and names beside it.
    const std::map<std::string, std::vector<std::string>> isolated = {
        {"forum_header", {"title", "author"}},
        {"root_message", {"username", "chapter", "author", "quote", "comment"}},
        {"reply_message", {"username", "comment"}},
        {"all_forums_item", {"title", "author", "comment"}},
    };
    // The search text runs from the attribute to the bracket that opens the next tag. So dir must
    // be the last attribute of its element, and the marker must follow with no space on either
    // side.
    for (const auto& [name, markers] : isolated)
        for (const auto& marker : markers)
            if (templates[name].find("dir=\"auto\">[bc:" + marker + "]<") == std::string::npos)
                gaps.push_back(name + " without an isolated " + marker);

    // The forum frame has a box called html too, so the lookup goes through the dialog first.
    const auto form =
        bat::bc::find_box(bat::bc::find_box(document, "_edit_comment_dialog"), "html");
    ASSERT_TRUE(form);
    // A missing source gives an empty text, which shows up as nine gaps below.
    const std::string source = bat::bc::get_child_text(bcf_name("source"), form, "");
    for (const char* part :
         {"[bc:book_title]", "[bc:quote]", "[bc:book_chapter]", "[bc:quote_visible]",
          "[bc:chapter_visible]", ">[bc:text]</textarea>", "placeholder=\"[bc:placeholder]\"",
          "name=\"comment\" autofocus=\"autofocus\"", "type=\"submit\" name=\"cancel\""})
        if (source.find(part) == std::string::npos)
            gaps.push_back(std::string("_edit_comment_dialog without ") + part);
    // The check covers the whole document; only required parts of boxes with _forum in their name
    // count here, so gaps in other screens do not fail this test.
    for (const auto& gap : bat::bc::check_layout_contracts(document))
        if (gap.missing.required && gap.box.find("_forum") != std::string::npos)
            gaps.push_back(gap.box + ": " + gap.control + " without " + gap.missing.path);
    EXPECT_EQ(gaps, std::vector<std::string>());

    const fs::path css = dir / "common.css";
    ASSERT_TRUE(skin_fixture::extract_entry(archive(), "common.css", css));
    std::ifstream in(css);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {".forum_title", ".forum_thread_box"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(forum_skin, the_texts_of_the_forums) {
    std::ifstream strings(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    // The fallback "(missing)" equals none of the expected texts, so an absent id fails and shows
    // as such.
    for (const auto& [id, text] : std::vector<std::pair<const char*, const char*>>{
             {"content:quarl_forums_page_title", "Forums"},
             {"content:type_comment", "Type your comments..."},
             {"msg:signin_required_for_comments", "Sign-in is required to post comments"},
             {"msg:ask_delete_forum_message", "Are you sure you want to delete the message?"},
             {"status:working", "Working..."},
             {"label:book_forum", "Forum"},
         })
        EXPECT_EQ(vqm::string_table::lookup(id, "(missing)"), text) << id;
    // The table is reached through static calls and outlives the test, so it is emptied for the
    // tests that follow in this process.
    vqm::string_table::clear();
}

} // namespace

// The folder grid: the sorted page, its links, the folder menu and the
// delete confirmation.
#include "library/grids/tests/grids_stage.h"

#include "layout/bcf/visibility.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

namespace {

using namespace grids_test;

struct folder_grid : stage {
    static std::vector<std::string> names_shown(const std::string& page) {
        std::vector<std::string> out;
        const std::string mark = "class=\"lib_folders_tab_item_name\" href=\"#event?act_=goto&id_=";
        for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
            const auto start = page.find('>', at) + 1;
            out.push_back(page.substr(start, page.find('<', start) - start));
        }
        return out;
    }
};

// The pictures the grids' pages name are dependencies of the pages' box in
// the default skin: the skin's resolver brings only those into the user's
// skin cache, where the pages' relative names find them.
TEST_F(folder_grid, ThePicturesTheGridsPagesNameAreDependenciesOfTheirBox) {
    const std::pair<const char*, std::string> pages[] = {
        {"_library_folders",
         std::string(library_folders::item_with_menu) + library_folders::item_without_menu},
        {"_library_documents", library_documents::default_item_template}};
    for (const auto& [definition, page] : pages) {
        SCOPED_TRACE(definition);
        const auto html = bat::bc::find_box(
            bat::bc::find_box(bat::bc::find_by_attribute(layout, "id", definition), "browser"),
            "html");
        ASSERT_TRUE(html);
        std::set<std::string> listed;
        if (const auto dep = html->find_child(bat::bc::bcf_name("dep")))
            for (const auto& path : dep->select_children(bat::bc::bcf_name("path")))
                listed.insert(path->text());
        const std::string src = "src=\"";
        int named = 0;
        for (auto at = page.find(src); at != std::string::npos; at = page.find(src, at + 1)) {
            const auto start = at + src.size();
            const std::string picture = page.substr(start, page.find('"', start) - start);
            if (picture.rfind("[bc:", 0) == 0)
                continue; // the cover snapshot's own file
            ++named;
            EXPECT_EQ(listed.count(picture), 1u) << picture;
        }
        EXPECT_GT(named, 0);
    }
}

// The folder entries laid out with the default skin's style sheet: a click
// on the folder's picture or its name opens the folder, one on the menu
// button beside the name opens the folder's menu.
TEST_F(folder_grid, ThePictureAndTheNameOpenTheFolderAndTheButtonItsMenu) {
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1", "Travel")};
    auto grid = make_folders(p);
    laid_out_page page(grid->make_page_html());
    // The entry starts at the page's padding (8 pixels); its picture is 120
    // by 90 pixels.
    EXPECT_EQ(page.link_at(8 + 10, 8 + 10), "#event?act_=goto&id_=f1");
    EXPECT_EQ(page.link_at(8 + 90, 8 + 80), "#event?act_=goto&id_=f1");
    // The name's line under the picture (where it is only once the picture
    // came): its text, and the button at its right.
    const int line = 8 + 90 + 8;
    EXPECT_EQ(page.link_at(8 + 10, line), "#event?act_=goto&id_=f1");
    EXPECT_EQ(page.link_at(8 + 120 - 8, line), "#event?act_=menu&id_=f1");
}

TEST_F(folder_grid, FoldersAreShownByLowerCasedNameAndNamelessOnesAreLeftOut) {
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1", "beta"), folder("f2", "Alpha"), folder("f3", ""),
                 folder("f4", "gamma")};
    auto grid = make_folders(p);
    EXPECT_EQ(names_shown(shown(*grid)), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    // Twenty folders, some without a name, in a shuffled order: the sort
    // keeps the named ones in order whatever the start.
    std::mt19937 shuffle(7);
    std::vector<std::string> expected;
    hicl::collection many;
    for (int i = 0; i < 20; ++i) {
        const bool named = i % 3 != 0;
        const std::string name = std::string(1, static_cast<char>(i % 2 ? 'a' + i : 'A' + i));
        many.push_back(folder("m" + std::to_string(i), named ? name : ""));
        if (named)
            expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::tolower(a[0]) < std::tolower(b[0]);
    });
    for (int round = 0; round < 5; ++round) {
        std::shuffle(many.begin(), many.end(), shuffle);
        grid->settings.folders = many;
        grid->rebuild();
        EXPECT_EQ(names_shown(shown(*grid)), expected);
    }
}

TEST_F(folder_grid, ThePageMarkupFollowsTheFlagsAndTheEmptyList) {
    library_folders::params p;
    auto grid = make_folders(p);
    EXPECT_EQ(grid->make_page_html(), std::string(library_folders::page_start) +
                                          library_folders::empty_list + library_folders::page_end);
    EXPECT_NE(shown(*grid).find("No folders here."), std::string::npos);
    // Folders that all lack a name: neither items nor the empty text.
    grid->settings.folders = {folder("f1", "")};
    EXPECT_EQ(grid->make_page_html(),
              std::string(library_folders::page_start) + library_folders::page_end);
    grid->settings.folders = {folder("f1", "<i>x</i>")};
    EXPECT_NE(grid->make_page_html().find("&lt;i&gt;x&lt;/i&gt;"), std::string::npos);
    EXPECT_EQ(grid->make_page_html().find("act_=menu"), std::string::npos);
    grid->settings.flags = library_folders::params::menu_flag;
    EXPECT_NE(grid->make_page_html().find("href=\"#event?act_=menu&id_=f1\""), std::string::npos);
    EXPECT_FALSE(grid->add_button);
}

// Folder names as the reader typed them, markers and markup included,
// show as typed once the string table's pass went over the page; a folder
// id that would add a parameter to the link goes in URL-escaped, and the
// links hand back the whole id.
TEST_F(folder_grid, NamesShowAsTypedAndLinksCarryTheWholeFolderId) {
    std::vector<std::string> calls;
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1&id_=f2", "[bc:x] <b>bold</b> & \"q\""),
                 folder("f2", "Z [bc:content:no_folders]")};
    p.on_goto = [&calls](const std::string& id) { calls.push_back(id); };
    auto grid = make_folders(p);
    const std::string page = shown(*grid);
    EXPECT_EQ(names_shown(page),
              (std::vector<std::string>{"&#91;bc:x] &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;",
                                        "Z &#91;bc:content:no_folders]"}));
    EXPECT_EQ(page.find("No folders here"), std::string::npos);
    EXPECT_NE(page.find("href=\"#event?act_=goto&id_=f1%26id_%3Df2\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"#event?act_=menu&id_=f1%26id_%3Df2\""), std::string::npos);
    grid->on_navigate("#event?act_=goto&id_=f1%26id_%3Df2", {});
    drain();
    EXPECT_EQ(calls, std::vector<std::string>{"f1&id_=f2"});

    // The delete confirmation names the folder as typed too.
    grid->on_navigate("#event?act_=menu&id_=f2", mouse_fields());
    grid->on_popup_menu("f2", "delete_folder");
    auto* box = grid->find_optional_child<vqm::frame::message>("message");
    ASSERT_TRUE(box && box->page);
    const auto source = box->page->node->find_child(bat::bc::bcf_name("source"));
    const std::string text = source ? source->text() : std::string();
    EXPECT_NE(text.find("delete Z &#91;bc:content:no_folders]?"), std::string::npos) << text;
}

TEST_F(folder_grid, LinksPostTheCallbacksAndASecondMenuClickOnlyCloses) {
    std::vector<std::string> calls;
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1", "one"), folder("f2", "two")};
    p.on_create = [&calls] { calls.push_back("create"); };
    p.on_goto = [&calls](const std::string& id) { calls.push_back("goto:" + id); };
    p.on_edit = [&calls](const std::string& id) { calls.push_back("edit:" + id); };
    auto grid = make_folders(p);
    EXPECT_TRUE(grid->add_button);
    grid->on_navigate("#event?act_=create_folder", {});
    grid->on_navigate("#event?act_=goto&id_=f1", {});
    grid->on_navigate("#event?act_=goto", {});
    grid->on_navigate("#event?act_=other&id_=f1", {});
    EXPECT_TRUE(calls.empty());
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"create", "goto:f1"}));

    grid->on_navigate("#event?act_=menu&id_=f1", mouse_fields());
    auto* menu = grid->find_optional_child<vqm::frame::menu_popup>("folder_popup_menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->definition, "popup_library_folder");
    grid->on_navigate("#event?act_=menu&id_=f2", mouse_fields());
    EXPECT_FALSE(grid->find_child("folder_popup_menu"));
    grid->on_navigate("#event?act_=menu&id_=f2", mouse_fields());
    grid->on_popup_menu("f2", "edit_folder_name");
    EXPECT_FALSE(grid->find_child("folder_popup_menu"));
    drain();
    EXPECT_EQ(calls.back(), "edit:f2");
}

// While its creator cannot make a folder (an import shows), the add button
// is hidden and neither it nor the create link asks for one.
TEST_F(folder_grid, AddingNotOfferedHidesTheButtonAndAsksForNothing) {
    int created = 0;
    library_folders::params p;
    p.flags = 3;
    p.on_create = [&created] { ++created; };
    auto grid = make_folders(p);
    ASSERT_TRUE(grid->add_button);
    grid->offer_adding(false);
    EXPECT_FALSE(bat::bc::is_visible(grid->add_button->node));
    grid->add_button->on_click();
    grid->on_navigate("#event?act_=create_folder", {});
    drain();
    EXPECT_EQ(created, 0);
    grid->offer_adding(true);
    EXPECT_TRUE(bat::bc::is_visible(grid->add_button->node));
    grid->add_button->on_click();
    grid->on_navigate("#event?act_=create_folder", {});
    drain();
    EXPECT_EQ(created, 2);
}

TEST_F(folder_grid, TheConfirmationShowsTheNameAsTextKeepsItsLineBreakAndOnlyOkDeletes) {
    std::vector<std::string> calls;
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1", "<i>x</i>"), folder("f2", "")};
    p.on_goto = [&calls](const std::string& id) { calls.push_back("goto:" + id); };
    p.on_delete = [&calls](const std::string& id) { calls.push_back("delete:" + id); };
    auto grid = make_folders(p);

    // Absent or nameless folders: logged, no confirmation.
    grid->confirm_delete("gone");
    grid->confirm_delete("f2");
    EXPECT_FALSE(grid->find_child("message"));
    const std::string written = log();
    EXPECT_NE(written.find("confirm_delete: id=gone"), std::string::npos);
    EXPECT_NE(written.find("confirm_delete:no name id=f2"), std::string::npos);

    grid->on_navigate("#event?act_=menu&id_=f1", mouse_fields());
    grid->on_popup_menu("f1", "delete_folder");
    auto* box = grid->find_optional_child<vqm::frame::message>("message");
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->page);
    // A page made from the box's own source is written back into it.
    const auto source = box->page->node->find_child(bat::bc::bcf_name("source"));
    const std::string page = source ? source->text() : std::string();
    EXPECT_NE(page.find("delete &lt;i&gt;x&lt;/i&gt;?<br>(the folder"), std::string::npos) << page;

    // While it shows, "goto" does nothing; an answer but "ok" deletes
    // nothing and closes it.
    grid->on_navigate("#event?act_=goto&id_=f1", {});
    grid->on_confirm_delete("message", "f1", "cancel");
    drain();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(grid->find_child("message"));

    grid->on_navigate("#event?act_=menu&id_=f1", mouse_fields());
    grid->on_popup_menu("f1", "delete_folder");
    grid->on_confirm_delete("message", "f1", "ok");
    drain();
    EXPECT_EQ(calls, std::vector<std::string>{"delete:f1"});
}

} // namespace

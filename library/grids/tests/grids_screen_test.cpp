// The grids on the headless desktop with real pages, compared with expected
// screens: a document grid of three entries, two with cover snapshots, and
// the folder grid with a folder's menu open.
#include "library/grids/tests/grids_stage.h"

#include "layout/tests/expect_screen.h"

#include <gtest/gtest.h>

namespace {

using namespace grids_test;

struct grids_screen : stage {
    void SetUp() override {
        stage::SetUp();
        go_live();
    }
    static fs::path fixtures() {
        return reading_test::source_dir() / "library" / "grids" / "tests" / "fixtures";
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen_after([this] { settle(); }, fixtures(), name,
                                         screen_test::match::text);
    }
};

TEST_F(grids_screen, ThreeDocumentsTwoWithTheirCoverSnapshots) {
    hold_reads();
    library_documents::params p(library, false);
    p.documents = {
        entry("e1", "d1",
              {{"title", "The Blue Book"}, {"author", "A. Writer"}, {"format", "epub"}}),
        entry("e2", "d2", {{"title", "Red <Notes>"}, {"author", "B. Poet"}, {"format", "epub"}}),
        entry("e3", "d3", {{"title", "No Cover"}, {"author", "C. Nobody"}, {"format", "txt"}})};
    auto grid = make_grid(p);
    const std::map<std::string, std::string> pictures{
        {"/doc/d1/snap.png", (fixtures() / "cover_blue.png").string()},
        {"/doc/d2/snap.png", (fixtures() / "cover_red.png").string()}};
    // Every read answered as the data manager would: the two editions name
    // their snapshots, the third document has none.
    for (int i = 0; i < 20 && held_reads(); ++i) {
        const std::string path = next_read().first;
        if (pictures.count(path))
            answer_read(status::ok, pictures.at(path));
        else if (path.find("/doc/d3/") == 0)
            answer_read(status::failed, "");
        else
            answer_read(status::ok, edition_file(path.substr(0, 8) + "snap.png"));
    }
    EXPECT_EQ(held_reads(), 0u);
    EXPECT_EQ(grid->snapshots["d1"].path, pictures.at("/doc/d1/snap.png"));
    expect_screen("library_documents_grid.png");
}

TEST_F(grids_screen, TheFolderGridWithAFoldersMenu) {
    library_folders::params p;
    p.flags = 3;
    p.folders = {folder("f1", "travel"), folder("f2", "Essays"), folder("f3", "poems")};
    auto grid = make_folders(p);
    settle();
    // The stage's main window maps no point, so the click is given where
    // the first folder's menu button is, in the root's layout units.
    grid->on_navigate("#event?act_=menu&id_=f2", {{"mouse.screen_pos.x", "138"},
                                                  {"mouse.screen_pos.y", "181"},
                                                  {"mouse.rel_pos_.x", "138"},
                                                  {"mouse.rel_pos_.y", "612"}});
    ASSERT_TRUE(grid->find_child("folder_popup_menu"));
    expect_screen("library_folders_menu.png");
}

} // namespace

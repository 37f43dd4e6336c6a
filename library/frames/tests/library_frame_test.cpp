// The library screen on a fixture library: where it starts and what it
// remembers, the library's notices, the three modes and the order of the
// documents.
#include "library/frames/tests/library_stage.h"

#include <gtest/gtest.h>

namespace {

using namespace library_frames_test;

struct library_frame : library_stage {};

// Each case opens one screen and checks what it shows and stores.
TEST_F(library_frame, ScreensOnAFixtureLibrary) {
    // `open` is a function, not a ready screen, so that each screen is built inside the loop,
    // after the remembered folder has been cleared.
    struct screen_case {
        const char* what;
        std::function<vqm::frame::library*()> open;
        std::function<void(vqm::frame::library*)> check;
    };
    const std::vector<screen_case> cases = {
        {"a stale last folder shows the root and stores its key",
         [this] { return open_screen(library_view("deleted_folder")); },
         [this](vqm::frame::library* s) {
             EXPECT_EQ(s->current_folder->id, "root");
             // The key stored is that of the folder shown, not the stale one asked for.
             EXPECT_EQ(controller->user_config->last_library_node, "root");
             EXPECT_EQ(keys(folders(s)->settings.folders),
                       (std::vector<std::string>{"novels", "poems"}));
             EXPECT_TRUE(navbar(s)->settings.crumbs.empty());
             EXPECT_NE(page_of(s->element, "frame_title").find("Library"), std::string::npos);
         }},
        {"a folder shows its subfolders, documents and crumbs",
         [this] { return open_screen(library_view("novels")); },
         [this](vqm::frame::library* s) {
             EXPECT_EQ(keys(folders(s)->settings.folders), std::vector<std::string>{"sea"});
             EXPECT_EQ(keys(documents(s)->settings.documents), std::vector<std::string>{"moby"});
             // The root is not among the crumbs, so a folder directly below it gives a single
             // name.
             EXPECT_EQ(navbar(s)->settings.crumbs, std::vector<std::string>{"Novels"});
             EXPECT_EQ(controller->user_config->last_library_node, "novels");
         }},
        {"the chooser: no document grid, no remembered folder, its own title",
         [this] {
             frame_params p;
             p.start_folder = "novels";
             p.navbar_definition = "folder_selector_bar";
             p.on_folder_selected = [] {};
             return open_screen(p, "folder_selector", "folder_selector/frame");
         },
         [this](vqm::frame::library* s) {
             EXPECT_FALSE(documents(s));
             EXPECT_TRUE(folders(s));
             // Still as the loop cleared it, although the chooser was opened at "novels": browsing
             // for a destination must not change where the library opens next.
             EXPECT_EQ(controller->user_config->last_library_node, "");
             EXPECT_NE(page_of(s->element, "frame_title").find("Select folder"), std::string::npos);
             EXPECT_TRUE(navbar(s)->select_html);
         }},
        {"the desk: no folder grid, no add button, the desk list",
         [this] {
             frame_params p;
             p.flags = 5;
             p.start_folder = "novels";
             return open_screen(p, "desk_view", "$desk_frame$");
         },
         [this](vqm::frame::library* s) {
             EXPECT_FALSE(folders(s));
             ASSERT_TRUE(documents(s));
             EXPECT_FALSE(documents(s)->add_button);
             // The desk's own folder wins over the `start_folder` set above.
             EXPECT_EQ(s->current_folder->id, library->get_desk_folder());
             EXPECT_NE(shown(*documents(s)).find("Your quick desk is empty."), std::string::npos);
             EXPECT_NE(page_of(s->element, "frame_title").find("Quick Desk"), std::string::npos);
             // Its bar names the desk, not the library's root.
             EXPECT_EQ(navbar(s)->crumbs_html(), "&#91;Quick Desk]");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A key left by an earlier case would spoil the next: the second case stores "novels", and
        // the chooser case after it expects an empty value.
        controller->user_config->last_library_node.clear();
        auto* screen = c.open();
        // Stops here on a null screen or folder, since the checks dereference both.
        ASSERT_TRUE(screen && screen->current_folder);
        c.check(screen);
        // Closes the screen and runs what is still queued before the next case opens its own on
        // the same library.
        screens.clear();
        drain();
    }
}

TEST_F(library_frame, ANoticeForTheShownFolderRebuildsBothGrids) {
    auto* screen = open_screen(library_view("novels"));
    // The lists are changed behind the screen's back; without a notice its grids keep what they
    // showed.
    list("novels", "folders")->push_back(folder("new", "New"));
    list("novels", "documents")->push_back(entry("more", other_id, {{"title", "Another"}}));
    library->notify_modified("poems"); // another folder: nothing changes
    drain();
    // The stored list already holds "new" as well, so an unwanted rebuild would show up here.
    EXPECT_EQ(keys(folders(screen)->settings.folders), std::vector<std::string>{"sea"});
    library->notify_modified("novels");
    drain();
    EXPECT_EQ(keys(folders(screen)->settings.folders), (std::vector<std::string>{"new", "sea"}));
    // "more" was added last but comes first, because the order goes by title: "Another" stands
    // before "Moby", whereas by key "moby" would lead.
    EXPECT_EQ(keys(documents(screen)->settings.documents),
              (std::vector<std::string>{"more", "moby"}));
}

TEST_F(library_frame, ANoticeForAVanishedFolderMovesToItsKey) {
    auto* screen = open_screen(library_view("sea"));
    // Emptying the parent's list takes "sea", the folder on screen, out of the library. The notice
    // then carries the parent's key, and that is where the screen has to go.
    list("novels", "folders")->clear();
    library->notify_modified("novels");
    drain();
    EXPECT_EQ(screen->current_folder->id, "novels");
    EXPECT_TRUE(navbar(screen)->settings.crumbs == std::vector<std::string>{"Novels"});
    EXPECT_TRUE(folders(screen)->settings.folders.empty());
}

TEST_F(library_frame, ANoticeQueuedAtClosingRunsNothing) {
    open_screen(library_view("novels"));
    library->notify_modified("novels");
    // Destroys the screen between the posting of the notice and its delivery. The drain that
    // follows must not reach the dead screen.
    screens.clear(); // the notice is still queued
    drain();
    // The closed screen has also taken itself off the library's listeners, so later notices will
    // not look for it.
    EXPECT_TRUE(library->listeners.empty());
}

TEST_F(library_frame, GoingBackAndTheFolderPane) {
    // "sea" lies two levels down, under "novels", so two steps back reach the root and a third has
    // nowhere to go.
    auto* screen = open_screen(library_view("sea"));
    EXPECT_TRUE(navbar(screen)->goback_button);
    screen->on_goback();
    EXPECT_EQ(screen->current_folder->id, "novels");
    screen->on_goback();
    screen->on_goback(); // at the root: nothing above it
    EXPECT_EQ(screen->current_folder->id, "root");

    const auto right = bat::bc::find_corner_coord("top-right", "x",
                                                  bat::bc::find_box(screen->element, "folder_box"));
    ASSERT_TRUE(right);
    // A copy of the text, taken while the pane is open, because toggling rewrites this same
    // coordinate.
    const std::string width = right->text();
    screen->on_toggle_folders_tab();
    // Closing the pane moves its right edge to 0; opening it again must bring back the former
    // value, not some default.
    EXPECT_EQ(right->text(), "0");
    screen->on_toggle_folders_tab();
    EXPECT_EQ(right->text(), width);
}

// Untitled entries compare as empty titles: they come first, in their
// stored order; the others without regard to case.
TEST_F(library_frame, DocumentsAreListedByTitle) {
    *list("poems", "documents") = {entry("b", "d1", {{"title", "b"}}), entry("none1", "d2"),
                                   entry("A", "d3", {{"title", "A"}}), entry("none2", "d4")};
    auto* screen = open_screen(library_view("poems"));
    // From the stored b, none1, A, none2, the two untitled entries move to the front with none1
    // still before none2, and A then passes b.
    EXPECT_EQ(keys(documents(screen)->settings.documents),
              (std::vector<std::string>{"none1", "none2", "A", "b"}));
    // The stored list keeps its order.
    EXPECT_EQ(keys(*list("poems", "documents")),
              (std::vector<std::string>{"b", "none1", "A", "none2"}));
}

} // namespace

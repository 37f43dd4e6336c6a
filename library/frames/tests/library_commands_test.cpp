// The library screen's commands: folders through the name dialog, the
// quick desk, moving and copying through the folder chooser, opening, a
// folder deleted through the grid's confirmation, and importing a file
// through a document loader double.
#include "library/frames/folder_name_editor.h"
#include "library/frames/tests/library_stage.h"

#include "core/text/string_table.h"

#include <gtest/gtest.h>

namespace {

using namespace library_frames_test;
using vqm::frame::folder_name_editor;
using vqm::frame::folder_selector;

struct library_commands : library_stage {
    // The name dialog of `screen`, answered with `fields`.
    void answer_dialog(vqm::frame::library* screen,
                       const std::map<std::string, std::string>& fields) {
        auto* editor = child<folder_name_editor>(screen, "folder_name_editor");
        ASSERT_TRUE(editor);
        editor->on_navigate("", fields);
        drain();
        EXPECT_FALSE(screen->find_child("folder_name_editor"));
    }
    std::vector<std::string> names(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& f : *list(key, "folders"))
            out.push_back(vqm::doc::entry_text(*f, "name"));
        return out;
    }
    // Opens the chooser of `screen` for the entry `key`, walks it to
    // `target` (none: stays where it starts) and follows its select link.
    void choose(vqm::frame::library* screen, bool move, const std::string& key,
                const std::string& target, std::string* start = nullptr) {
        screen->select_destination(move, key);
        drain();
        auto* chooser = child<folder_selector>(screen, "folder_selector");
        ASSERT_TRUE(chooser && chooser->library_frame);
        if (start)
            *start = chooser->get_folder()->id;
        if (!target.empty())
            chooser->library_frame->goto_folder(target);
        navbar(chooser->library_frame.get())->on_select_navigate("#event?act_=select", {});
        drain();
        EXPECT_FALSE(screen->find_child("folder_selector"));
    }
};

TEST_F(library_commands, CreatingAndRenamingFolders) {
    struct folder_case {
        const char* what;
        const char* rename; // empty: a new folder
        std::string typed;
        std::vector<std::string> names; // the root's folders after
        std::string message;
    };
    const std::string exists = "This folder already exists";
    const std::vector<folder_case> cases = {
        {"a sibling's name", "", "Poems", {"Novels", "Poems"}, exists},
        {"another case", "", "poems", {"Novels", "Poems", "poems"}, ""},
        {"an empty name", "", "", {"Novels", "Poems"}, ""},
        {"renamed like a sibling", "novels", "Poems", {"Novels", "Poems"}, exists},
        {"renamed to its own name", "novels", "Novels", {"Novels", "Poems"}, exists},
        {"renamed", "novels", "Stories", {"Stories", "Poems"}, ""},
        {"renamed to nothing", "novels", "", {"Novels", "Poems"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_fixture();
        auto* screen = open_screen(library_view());
        if (*c.rename)
            screen->on_edit_folder(c.rename);
        else
            screen->on_create_folder();
        drain();
        const auto* editor = child<folder_name_editor>(screen, "folder_name_editor");
        ASSERT_TRUE(editor);
        const std::string form = page_of(screen->element, "folder_name_editor");
        EXPECT_NE(form.find(*c.rename ? "Change Folder Name" : "New Folder"), std::string::npos);
        if (*c.rename) {
            EXPECT_NE(form.find("value=\"Novels\""), std::string::npos);
        }
        answer_dialog(screen, {{"name", c.typed}, {"done", "OK"}});
        EXPECT_EQ(names("root"), c.names);
        EXPECT_EQ(message_text(screen), c.message);
        screens.clear();
        drain();
    }
    // A cancelled dialog changes nothing.
    fill_fixture();
    auto* screen = open_screen(library_view());
    screen->on_create_folder();
    drain();
    answer_dialog(screen, {{"name", "Essays"}, {"cancel", "Cancel"}});
    EXPECT_EQ(names("root"), (std::vector<std::string>{"Novels", "Poems"}));
}

// A folder named with markers and markup: the rename form shows the name
// as typed (the string table's pass over the form neither fills nor drops
// its markers), so that saving it unchanged keeps the name and only says
// that the folder exists.
TEST_F(library_commands, TheRenameFormShowsANameOfMarkersAndMarkupAsTyped) {
    fill_fixture();
    const std::string typed = "Z [bc:content:new_folder] [bc:x] <b>bold</b> & \"q\"";
    auto* screen = open_screen(library_view());
    screen->create_folder(typed);
    drain();
    std::string key;
    for (const auto& f : *list("root", "folders"))
        if (vqm::doc::entry_text(*f, "name") == typed)
            key = f->id;
    ASSERT_FALSE(key.empty());
    screen->on_edit_folder(key);
    drain();
    const std::string form =
        vqm::string_table::replace_markers(page_of(screen->element, "folder_name_editor"));
    EXPECT_NE(form.find("value=\"Z &#91;bc:content:new_folder] &#91;bc:x] "
                        "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;\""),
              std::string::npos)
        << form;
    answer_dialog(screen, {{"name", typed}, {"done", "OK"}});
    EXPECT_EQ(names("root"), (std::vector<std::string>{"Novels", "Poems", typed}));
    EXPECT_EQ(message_text(screen), "This folder already exists");
}

TEST_F(library_commands, TheDeskMovesAndCopies) {
    struct move_case {
        const char* what;
        std::function<void(vqm::frame::library*)> act;
        std::string message;
        std::vector<std::string> novels, poems; // the docids listed after
    };
    const std::vector<move_case> cases = {
        {"put on the desk twice",
         [](vqm::frame::library* s) {
             s->on_put_on_desk("moby");
             s->on_put_on_desk("moby");
         },
         "Moby is already on quick desk",
         {moby_id},
         {}},
        {"moved into its own folder",
         [this](vqm::frame::library* s) { choose(s, true, "moby", ""); },
         "Moby is already in Novels",
         {moby_id},
         {}},
        {"moved",
         [this](vqm::frame::library* s) { choose(s, true, "moby", "poems"); },
         "Moby has been moved to Poems",
         {},
         {moby_id}},
        {"copied",
         [this](vqm::frame::library* s) { choose(s, false, "moby", "poems"); },
         "Moby has been copied to Poems",
         {moby_id},
         {moby_id}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_fixture();
        auto* screen = open_screen(library_view("novels"));
        c.act(screen);
        drain();
        EXPECT_EQ(message_text(screen), c.message);
        std::vector<std::string> novels, poems;
        for (const auto& e : *list("novels", "documents"))
            novels.push_back(vqm::doc::entry_text(*e, "docid"));
        for (const auto& e : *list("poems", "documents"))
            poems.push_back(vqm::doc::entry_text(*e, "docid"));
        EXPECT_EQ(novels, c.novels);
        EXPECT_EQ(poems, c.poems);
        screens.clear();
        drain();
    }
}

TEST_F(library_commands, TheChooserFromTheDeskStartsAtTheRootAndClosingChangesNothing) {
    library->add_document_to_folder("moby", library->get_desk_folder());
    frame_params p;
    p.flags = 5;
    auto* desk = open_screen(p, "desk_view", "$desk_frame$");
    const std::string on_desk = library->get_desk_documents()->front()->id;
    desk->select_destination(true, on_desk);
    drain();
    auto* chooser = child<folder_selector>(desk, "folder_selector");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->get_folder()->id, "root");
    EXPECT_FALSE(documents(chooser->library_frame.get()));
    chooser->on_close();
    drain();
    EXPECT_FALSE(desk->find_child("folder_selector"));
    EXPECT_EQ(message_text(desk), "");
    EXPECT_EQ(keys(*library->get_desk_documents()), std::vector<std::string>{on_desk});
    EXPECT_EQ(keys(*list("novels", "documents")), std::vector<std::string>{"moby"});
}

TEST_F(library_commands, OpeningADocumentThatIsNotHere) {
    std::vector<hicl::item_pointer> opened;
    auto p = library_view("poems");
    p.on_open_document = [&opened](hicl::item_pointer e) { opened.push_back(e); };
    *list("poems", "documents") = {entry("untitled", other_id),
                                   entry("local", typhoon_id, {{"local_file", "/books/t.epub"}}),
                                   entry("odd", "../../elsewhere", {{"title", "Odd"}})};
    auto* screen = open_screen(p);
    screen->open_document("untitled");
    drain();
    EXPECT_EQ(message_text(screen), "Document isn't found on this machine. Please sign-in to look "
                                    "online in your library.");
    EXPECT_TRUE(opened.empty());
    // An id that is no document id names no folder of the store: refused
    // before any path is made of it.
    screen->remove_child("message_box");
    screen->open_document("odd");
    drain();
    EXPECT_EQ(message_text(screen), "");
    EXPECT_TRUE(opened.empty());
    screen->open_document("local");
    EXPECT_TRUE(opened.empty()); // posted, not called
    drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->id, "local");
}

// The grid's confirmation promises that the folder's content is kept in the
// root: a document of the folder and one of its subfolder both are.
TEST_F(library_commands, AFolderDeletedThroughTheConfirmationLeavesItsDocumentsInTheRoot) {
    auto* screen = open_screen(library_view());
    auto* grid = folders(screen);
    grid->confirm_delete("novels");
    ASSERT_TRUE(grid->find_child("message"));
    grid->on_confirm_delete("message", "novels", "ok");
    drain();
    EXPECT_EQ(names("root"), std::vector<std::string>{"Poems"});
    std::vector<std::string> kept;
    for (const auto& e : *list("root", "documents"))
        kept.push_back(vqm::doc::entry_text(*e, "docid"));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{moby_id, typhoon_id}));
    // The screen follows: the root's grids show the change.
    EXPECT_EQ(keys(folders(screen)->settings.folders), std::vector<std::string>{"poems"});
    EXPECT_EQ(documents(screen)->settings.documents.size(), 2u);
}

TEST_F(library_commands, ImportingWithALoader) {
    next_import.file_path = "/books/new/moby.epub";
    next_import.remote_path = "/doc/" + moby_id + "/public/users/U/document.vqm";
    next_import.docid = moby_id;
    next_import.title = "Moby";
    next_import.author = "Herman";
    next_import.format = "epub";
    next_import.drm = "ignored";

    // Already in the folder shown: the loader says so, no second entry.
    auto* novels = open_screen(library_view("novels"));
    novels->on_add_document(next_import.file_path);
    drain();
    auto* loader = child<loader_double>(novels, "doc_loader");
    ASSERT_TRUE(loader);
    EXPECT_EQ(controller->user_config->document_folder, "/books/new");
    completions.back()();
    drain();
    EXPECT_FALSE(loader->cover_ready);
    EXPECT_NE(loader->status_text().find("Moby is already in this folder."), std::string::npos)
        << loader->status_text();
    EXPECT_EQ(list("novels", "documents")->size(), 1u);
    // While the loader shows, the grids offer no add button: a second file
    // or a new folder cannot be asked for (and one that came anyway is
    // ignored); closing the loader offers them again.
    EXPECT_FALSE(documents(novels)->adding_offered);
    EXPECT_FALSE(folders(novels)->adding_offered);
    novels->on_add_document("/books/other.epub");
    drain();
    EXPECT_EQ(loader_paths.size(), 1u);
    loader->on_close();
    drain();
    EXPECT_FALSE(novels->find_child("doc_loader"));
    EXPECT_TRUE(documents(novels)->adding_offered);
    EXPECT_TRUE(folders(novels)->adding_offered);
    screens.clear();
    drain();

    // In another folder: a second entry once the cover is shown.
    auto* poems = open_screen(library_view("poems"));
    poems->on_add_document(next_import.file_path);
    drain();
    loader = child<loader_double>(poems, "doc_loader");
    ASSERT_TRUE(loader);
    completions.back()();
    drain();
    ASSERT_TRUE(loader->cover_ready);
    EXPECT_TRUE(list("poems", "documents")->empty());
    loader->cover_ready();
    drain();
    ASSERT_EQ(list("poems", "documents")->size(), 1u);
    const auto added = list("poems", "documents")->front();
    const std::map<std::string, std::string> expected = {
        {"docid", moby_id},   {"title", "Moby"},
        {"author", "Herman"}, {"remote", next_import.remote_path},
        {"format", "epub"},   {"drm", ""}};
    for (const auto& [value, text] : expected) {
        ASSERT_TRUE(added->values.count(value)) << value;
        EXPECT_EQ(vqm::doc::entry_text(*added, value), text) << value;
    }
    EXPECT_EQ(keys(documents(poems)->settings.documents), std::vector<std::string>{added->id});
    EXPECT_NE(loader->status_text().find("was added to your library"), std::string::npos);
}

} // namespace

// The library and the quick desk, the title line of an opened document and
// adding a document opened from the disk to the library, with doubles of the
// screens (actions_stage.h).
#include "shell/workspace/tests/actions_stage.h"

#include "core/itemtree/item_file.h"
#include "shell/frames/message_popup.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace workspace_fixture;

class library_actions : public actions_stage {};

TEST_F(library_actions, TheLibraryAndTheDesk) {
    open_window();
    controller->user_config->last_library_node = "fold";
    window->on_open_library();
    window->on_open_desk();
    ASSERT_EQ(library_screens.size(), 2u);
    struct row {
        const char* name;
        const char* definition;
        std::int32_t flags;
        const char* first_text;
    };
    const row rows[] = {{"$$library_frame$$", "library_view", 3, "fold"},
                        {"$desk_frame$", "desk_view", 5, ""}};
    for (std::size_t i = 0; i < 2; ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.name);
        const auto& p = library_screens[i].params;
        EXPECT_EQ(p.place.name, r.name);
        EXPECT_EQ(p.place.definition, r.definition);
        EXPECT_EQ(p.place.owner, document_box());
        EXPECT_EQ(p.view.flags, r.flags);
        EXPECT_EQ(p.view.first_text, r.first_text);
        EXPECT_EQ(p.view.second_text, "");
        EXPECT_EQ(p.view.library, window->library);
        EXPECT_FALSE(p.view.folder_selected);
        ASSERT_TRUE(p.view.open);
    }
    EXPECT_EQ(window->views, (std::vector<std::string>{"$$library_frame$$", "$desk_frame$"}));
    // A document chosen on the desk opens, and the desk closes by its button.
    library_screens[1].params.view.open(entry("e", other_id, {{"local_file", "/books/o.epub"}}));
    drain();
    ASSERT_EQ(publications.size(), 1u);
    library_screens[1].params.place.close();
    drain();
    EXPECT_FALSE(window->find_child("$desk_frame$"));

    // Without a library there is no desk.
    window->on_close_document("$$library_frame$$");
    window->library.reset();
    window->on_open_desk();
    EXPECT_EQ(library_screens.size(), 2u);
}

// The library and desk buttons work from every screen: a book opened from
// the library covers it, and the library button brings the open library
// back on top (the book stays open below it) instead of doing nothing.
TEST_F(library_actions, TheLibraryButtonShowsTheOpenLibraryOverABookOpenedFromIt) {
    open_window();
    window->on_open_library();
    ASSERT_EQ(library_screens.size(), 1u);
    library_screens[0].params.view.open(entry("e", other_id, {{"local_file", "/books/o.epub"}}));
    drain();
    ASSERT_EQ(publications.size(), 1u);
    auto* book = reading(0);
    ASSERT_TRUE(book);
    const std::string book_name = book->name;
    ASSERT_EQ(window->views, (std::vector<std::string>{"$$library_frame$$", book_name}));
    auto* shown = window->find_optional_child<active>("$$library_frame$$");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->element->tag.suppressed);

    window->on_open_library();
    EXPECT_EQ(library_screens.size(), 1u); // the same library
    EXPECT_EQ(window->views, (std::vector<std::string>{book_name, "$$library_frame$$"}));
    EXPECT_FALSE(shown->element->tag.suppressed);
    EXPECT_TRUE(book->element->tag.suppressed);
    // Pressed again it stays; closed, it uncovers the book.
    window->on_open_library();
    EXPECT_EQ(window->views, (std::vector<std::string>{book_name, "$$library_frame$$"}));
    window->on_close_document("$$library_frame$$");
    EXPECT_EQ(window->views, (std::vector<std::string>{book_name}));
    EXPECT_FALSE(book->element->tag.suppressed);

    // The desk's button does the same.
    window->on_open_desk();
    ASSERT_EQ(library_screens.size(), 2u);
    window->on_open_library();
    EXPECT_EQ(library_screens.size(), 3u);
    window->on_open_desk();
    EXPECT_EQ(library_screens.size(), 3u);
    EXPECT_EQ(window->views.back(), "$desk_frame$");
}

// A document deleted from the library closes wherever it is open, before
// its files go: a frame still opening it from the library, one that shows
// it (opened from the disk) and one reading its entry's local file; a book
// of another document stays.
TEST_F(library_actions, DeletingADocumentClosesEveryFrameShowingItBeforeItsFilesGo) {
    open_window();
    // A server copy opens only for a signed-in reader.
    data->session().set_signed_in(vqm::session_state::verified);
    auto fold = hicl::find_item_recursive(made_library->items, "fold");
    vqm::doc::library::get_item_list(fold, "documents", false)->front()->values["local_file"] =
        hicl::item::value(std::string("/books/kept.epub"));
    window->on_open_library();
    ASSERT_EQ(library_screens.size(), 1u);
    // Still opening: the frame knows no document yet.
    next_document = {};
    next_local_file.clear();
    library_screens[0].params.view.open(entry("kept_entry", kept_id));
    drain();
    ASSERT_EQ(publications.size(), 1u);
    open_from_disk("/books/copy.epub", kept_id, "Kept");
    open_from_disk("/books/other.epub", other_id, "Other");
    next_document = {};
    next_local_file = "/books/kept.epub";
    window->open_selected_file("/books/kept.epub");
    drain();
    ASSERT_EQ(publications.size(), 4u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < publications.size(); ++i)
        names.push_back(reading(i)->name);

    std::vector<std::string> forgotten;
    for (std::size_t i = 0; i < publications.size(); ++i)
        reading(i)->on_forget = [&](const std::string& name) {
            // Still open, and the document still in the library.
            EXPECT_TRUE(window->find_child(name));
            EXPECT_TRUE(window->library->contains_document(kept_id));
            forgotten.push_back(name);
        };
    window->library->delete_document("kept_entry", "fold");
    std::sort(forgotten.begin(), forgotten.end());
    std::vector<std::string> closing{names[0], names[1], names[3]};
    std::sort(closing.begin(), closing.end());
    EXPECT_EQ(forgotten, closing);
    for (std::size_t i : {0u, 1u, 3u}) {
        EXPECT_FALSE(window->find_child(names[i])) << i;
        EXPECT_TRUE(publications[i].frame.expired()) << i;
    }
    EXPECT_TRUE(window->find_child(names[2]));
    EXPECT_EQ(window->views.back(), names[2]);
    drain();
    EXPECT_TRUE(std::any_of(broker->got.begin(), broker->got.end(),
                            [](const auto& r) { return r.tag == "remove_file"; }));
}

// A book deleted on another computer that this computer's library still
// listed when its write was merged: the main window's library lets it go
// here too (whatever shows it closes, its files go) and the user is told
// once, in the client area, in words of the string table. Told before the
// window had its library, it waits for it.
TEST_F(library_actions, ABookDeletedElsewhereLeavesTheLibraryAndTheUserIsToldOnce) {
    open_window();
    // Deleted there a minute ago.
    const vqm::document_deleted deleted{
        std::make_shared<hicl::item>(*entry("their", kept_id, {{"title", "Kept"}})),
        hicl::time_text(boost::posix_time::second_clock::universal_time() -
                        boost::posix_time::minutes(1))};
    ASSERT_TRUE(window->library->contains_document(kept_id));
    const auto library = window->library;
    window->library.reset();
    controller->on_deleted_elsewhere(deleted);
    EXPECT_EQ(controller->deletions_untold.size(), 1u);
    EXPECT_FALSE(window->find_child("message"));
    // The window's library comes: it takes what waited.
    window->take_library(library);
    drain();
    EXPECT_TRUE(controller->deletions_untold.empty());
    EXPECT_FALSE(window->library->contains_document(kept_id));
    auto* box = child<vqm::frame::message>("message");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Kept was deleted from the library on another computer.");
    window->remove_child("message");
    controller->on_deleted_elsewhere(deleted);
    drain();
    EXPECT_FALSE(window->find_child("message"));
}

TEST_F(library_actions, TheTitleLineByWhereTheDocumentCameFrom) {
    open_window();
    data->session().set_signed_in(vqm::session_state::verified);
    const std::string title = "<b>x</b>";
    const std::string link = "<a href=\"#event?act_=goto\">library</a>";
    struct row {
        const char* name;
        bool from_disk;
        bool in_library;
        std::string page;
        const char* follows; // what the title's link opens
    };
    const row rows[] = {
        {"server, in the library", false, true, "&lt;b&gt;x&lt;/b&gt;", "library"},
        {"server, not in the library", false, false,
         "path: &lt;b&gt;x&lt;/b&gt;, add to your " + link, "chooser"},
        {"disk, in the library", true, true, "&lt;b&gt;x&lt;/b&gt; is in your library", "library"},
        {"disk, not in the library", true, false,
         "path: /books/&lt;i&gt;.epub, add to your " + link, "chooser"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        next_document = {r.in_library ? kept_id : other_id, title, "A", "epub"};
        auto values = std::map<std::string, std::string>{{"title", title}};
        if (r.from_disk)
            values["local_file"] = "/books/<i>.epub";
        window->open_library_item(
            [this](const std::string& frame_name, const bat::item_path& path) {
                window->on_document_opened(frame_name, path);
            },
            entry("e", next_document.docid, values));
        auto* frame = reading(publications.size() - 1);
        ASSERT_TRUE(frame);
        const std::string frame_name = frame->name;
        publications.back().params.ready_callback();
        drain();
        EXPECT_EQ(frame->title_page(), r.page);
        const std::size_t screens = library_screens.size(), choosers_before = choosers.size();
        frame->follow_title_link();
        drain();
        if (std::string(r.follows) == "library") {
            // The frame goes and the library comes.
            EXPECT_EQ(library_screens.size(), screens + 1);
            EXPECT_FALSE(window->find_child(frame_name));
            window->on_close_document("$$library_frame$$");
        } else {
            EXPECT_EQ(choosers.size(), choosers_before + 1);
            EXPECT_TRUE(window->find_child(frame_name));
            window->remove_child("folder_selector");
        }
    }
}

TEST_F(library_actions, AnOpenedDocumentGoesToTheRecentList) {
    open_window();
    open_from_disk("/books/new.epub", other_id, "New");
    const auto recent = window->library->get_recent_documents();
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 1u);
    const hicl::item& e = *recent->front();
    EXPECT_EQ(e.type, "document");
    EXPECT_TRUE(vqm::doc::library::is_document_id(e.id));
    EXPECT_EQ(vqm::doc::entry_text(e, "docid"), other_id);
    EXPECT_EQ(vqm::doc::entry_text(e, "title"), "New");
    EXPECT_EQ(vqm::doc::entry_text(e, "author"), "Ann Author");
    EXPECT_EQ(vqm::doc::entry_text(e, "format"), "epub");
    EXPECT_EQ(vqm::doc::entry_text(e, "local_file"), "/books/new.epub");
}

TEST_F(library_actions, AddingADocumentFromTheDisk) {
    use_strings("<string id=\"status:doc_added_library\">%s was added.</string>");
    open_window();
    data->session().set_signed_in(vqm::session_state::verified);
    // Twice: the second time the library has the document already.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto* frame = open_from_disk("/books/new.epub", other_id, "New");
        const std::string frame_name = frame->name;
        // The title's link the first time; the second time the title links to
        // the library, and the adding is asked for all the same.
        if (round == 0)
            frame->follow_title_link();
        else
            window->on_add_document_to_library(frame_name);
        drain();
        ASSERT_EQ(choosers.size(), static_cast<std::size_t>(round + 1));
        const auto& chooser = choosers.back().params;
        EXPECT_EQ(chooser.place.name, "folder_selector");
        EXPECT_EQ(chooser.place.owner, window->client_area);
        EXPECT_EQ(chooser.chooser.flags, 0);
        EXPECT_EQ(chooser.chooser.first_text, "");
        EXPECT_EQ(chooser.chooser.second_text, "folder_selector_bar");
        EXPECT_EQ(chooser.chooser.library, window->library);
        EXPECT_FALSE(chooser.chooser.open);
        // The folder "fold", below the root.
        choosers.back().frame.lock()->folder =
            hicl::find_item_recursive(window->library->items, "fold");
        chooser.chooser.folder_selected();
        drain();
        EXPECT_FALSE(window->find_child("folder_selector"));
        ASSERT_EQ(loaders.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(loaders.back().params.place.name, "doc_loader");
        EXPECT_EQ(loaders.back().params.path, "/books/new.epub");
        EXPECT_TRUE(window->find_child(frame_name)); // still reading while importing

        auto loader = loaders.back().frame.lock();
        loader->what = {"/books/new.epub",
                        "/doc/" + other_id + "/x/document.vqm",
                        other_id,
                        "New",
                        "Ann Author",
                        "epub",
                        ""};
        const std::size_t requests = data->got.size();
        loaders.back().params.completion();
        drain();
        ASSERT_TRUE(loader->cover_ready);
        loader->cover_ready();
        drain();
        // The status, the new entry in "fold", the frame gone, the cache
        // told, and the document again from the library.
        EXPECT_NE(loader->status->page->node->tag.html->find("/books/new.epub was added."),
                  std::string::npos);
        const auto fold = hicl::find_item_recursive(window->library->items, "fold");
        const auto listed = vqm::doc::library::get_item_list(fold, "documents", false);
        ASSERT_EQ(listed->size(), 2u); // once, both rounds
        const hicl::item& added = *listed->back();
        EXPECT_EQ(vqm::doc::entry_text(added, "docid"), other_id);
        EXPECT_EQ(vqm::doc::entry_text(added, "remote"), "/doc/" + other_id + "/x/document.vqm");
        EXPECT_EQ(added.values.count("local_file"), 0u);
        EXPECT_FALSE(window->find_child(frame_name));
        EXPECT_FALSE(window->find_child("doc_loader")) << "the loader that imported stays";
        ASSERT_GT(data->got.size(), requests);
        const request& removal = data->got.back().r;
        EXPECT_EQ(removal.tag, "remove_file");
        EXPECT_EQ(removal.user_id, other_id);
        EXPECT_EQ(removal.path.kind, 1);
        EXPECT_EQ(removal.path.path, "/books/new.epub");
        EXPECT_FALSE(removal.callback);
        const auto& reopened = publications.back().params;
        EXPECT_EQ(reopened.item_path.kind, 1);
        EXPECT_EQ(reopened.item_path.path,
                  data->store().get_doc_paths(other_id).at("doc_public_file"));
        window->remove_child("doc_loader");
        window->on_close_document(publications.back().frame.lock()->name);
    }
}

TEST_F(library_actions, TheAddingFlowToleratesWhatWentMeanwhile) {
    open_window();
    auto* frame = open_from_disk("/books/new.epub", other_id, "New");
    const std::string frame_name = frame->name;
    // No reading frame, no chooser, no loader: nothing happens.
    window->on_add_document_to_library("$$doc_frame$$_gone");
    window->on_add_folder_selected("folder_selector", frame_name);
    window->adding_document_loaded("fold", frame_name, "doc_loader");
    window->adding_document_cover_loaded("fold", frame_name, "doc_loader");
    EXPECT_TRUE(choosers.empty());
    EXPECT_TRUE(loaders.empty());
    // A document missing from the recent list keeps the chooser open.
    window->on_add_document_to_library(frame_name);
    choosers.back().frame.lock()->folder =
        hicl::find_item_recursive(window->library->items, "fold");
    window->library->get_recent_documents()->clear();
    window->on_add_folder_selected("folder_selector", frame_name);
    EXPECT_TRUE(window->find_child("folder_selector"));
    EXPECT_TRUE(loaders.empty());
    const std::string text = log();
    EXPECT_NE(text.find("ERROR  : quarlo:vqm::frame::workspace::on_add_document_to_library"),
              std::string::npos);
    EXPECT_NE(text.find("ERROR  : quarlo:vqm::frame::workspace::on_add_folder_selected: not "
                        "foud:New"),
              std::string::npos);
}

} // namespace

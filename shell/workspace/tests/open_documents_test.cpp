// Opening documents from the main window, with doubles of the screens
// (actions_stage.h): which file a library entry opens, the file dialog, the
// recent-documents popup, the all-notes book and going to a stored location.
#include "shell/workspace/tests/actions_stage.h"

#include "platform/shell/file_dialog.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace workspace_fixture;
namespace fs = std::filesystem;
namespace headless_shell = platform::shell::headless_shell;

// True for "$$doc_frame$$_" followed by 32 lower-case hexadecimal digits.
bool reading_frame_name(const std::string& name) {
    // The prefix test comes first because it guards the substr: a name shorter than the prefix
    // compares unequal, the && stops there, and substr is not asked to start beyond the end of the
    // string. What follows the prefix must then pass the same check as a document id, so
    // "$$doc_frame$$_gone" is refused.
    const std::string prefix = "$$doc_frame$$_";
    return name.compare(0, prefix.size(), prefix) == 0 &&
           vqm::doc::library::is_document_id(name.substr(prefix.size()));
}

class open_documents : public actions_stage {};

TEST_F(open_documents, WhichFileALibraryEntryOpens) {
    open_window();
    // Three of the four rows name no local file and no copy has been put in the store, so without
    // a verified session they would end in the sign-in message instead of a frame.
    data->session().set_signed_in(vqm::session_state::verified);
    // The expected paths are asked of the same store that the window uses, so the rows hold
    // whatever folder the test's store lives in.
    const auto paths = data->store().get_doc_paths(other_id);
    struct row {
        const char* name;
        std::map<std::string, std::string> values;
        int kind;
        std::string path;
    };
    // The rows give the order of choice. A "local_file" wins over everything and is opened as kind
    // 0. Otherwise the path is one from the store, kind 1, and a non-empty "drm" picks the private
    // file. An empty "drm" counts as none, so the third and fourth rows expect the same public
    // file.
    const row rows[] = {
        {"a local file, even with drm",
         {{"local_file", "/books/a.epub"}, {"drm", "yes"}},
         0,
         "/books/a.epub"},
        {"the private copy", {{"drm", "yes"}}, 1, paths.at("doc_private_file")},
        {"the public copy, empty drm", {{"drm", ""}}, 1, paths.at("doc_public_file")},
        {"the public copy", {}, 1, paths.at("doc_public_file")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto values = r.values;
        values["title"] = "Other";
        // Frames pile up from row to row, so the count is taken before each opening; the ASSERT on
        // one more makes sure that back() below is this row's frame and not the one before.
        const std::size_t before = publications.size();
        window->open_library_item(nullptr, entry("e", other_id, values));
        ASSERT_EQ(publications.size(), before + 1);
        const auto& made = publications.back();
        EXPECT_EQ(made.params.item_path.kind, r.kind);
        EXPECT_EQ(made.params.item_path.path, r.path);
        // The local store goes along even for the row that opens "/books/a.epub", since the entry
        // has a document id. A file picked in the dialog has none, and its local_path is empty.
        EXPECT_EQ(made.params.local_path, paths.at("local_store"));
        EXPECT_EQ(made.params.title, "Other");
        auto frame = made.frame.lock();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(reading_frame_name(frame->name)) << frame->name;
        EXPECT_EQ(frame->definition, "document_frame");
        EXPECT_EQ(frame->owner, document_box());
        EXPECT_EQ(window->views.back(), frame->name);
    }
    // Every opening is a frame of its own.
    EXPECT_NE(reading(0)->name, reading(1)->name);
    // Four rows made frames 0 to 3; the first and the last are both still alive, so a later
    // opening did not replace an earlier frame.
    EXPECT_TRUE(reading(0) && reading(3));
}

TEST_F(open_documents, AnEntryWhoseIdIsNoDocumentIdOpensNothing) {
    open_window();
    data->session().set_signed_in(vqm::session_state::verified);
    // The third id has the right length and digits and fails only for its upper-case letters; the
    // others fail by their characters, by being empty or by being too short.
    for (const std::string docid :
         {"../x", "../../../../home/u/.ssh", "0123456789ABCDEF0123456789ABCDEF", "", "abc"}) {
        SCOPED_TRACE(docid);
        // The entry carries a local file, which would otherwise be enough to open it, so it is the
        // id alone that stops it here.
        window->open_library_item(nullptr, entry("e", docid, {{"local_file", "/books/a.epub"}}));
        window->navigate_to_document(entry("e", docid), nullptr);
        drain();
    }
    EXPECT_TRUE(publications.empty());
    // The refusal goes to the log only: the user gets no popup.
    EXPECT_FALSE(window->find_child("message"));
    EXPECT_NE(log().find("ERROR  : quarlo:vqm::frame::workspace::open_library_item: not a "
                         "document id: ../x"),
              std::string::npos);
}

// A forum's "open location" on another reader's book: the reader has no
// copy of it, so she is told so in words and the forum stays; a book she
// opened from a file opens from it.
TEST_F(open_documents, ABookNotInTheLibraryIsNamedInWordsAndTheScreenStays) {
    open_window();
    data->session().set_signed_in(vqm::session_state::verified);
    // Something has to be open already, so that the test can see that a failed opening leaves it
    // in place.
    window->update_views(screen("forum", "forum"));
    // The session is verified and the id is well formed, so neither of those can be the reason for
    // the message; what is missing is an entry for this id in the library.
    window->navigate_to_document(entry("x", other_id), nullptr);
    drain();
    EXPECT_TRUE(publications.empty());
    auto* box = child<vqm::frame::message>("message");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text,
              "This book is not in your library. Add it to your library to open it here.");
    EXPECT_TRUE(window->find_child("forum"));

    // The entry asked for below has no "local_file" of its own, so the path that opens can only
    // come from this one, found among the local documents by its document id.
    made_library->get_local_documents()->push_back(
        entry("local", other_id, {{"local_file", "/books/other.epub"}}));
    window->navigate_to_document(entry("x", other_id), nullptr);
    drain();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].params.item_path.path, "/books/other.epub");
}

TEST_F(open_documents, AServerDocumentWithoutALocalCopyNeedsASignIn) {
    open_window();
    struct row {
        const char* title; // none: no "title" value
        const char* shown;
    };
    // A missing title and an empty one are separate cases, so the first row leaves the key out
    // altogether. The third shows that the title stands in the message as it is, without the
    // escaping that the title line applies.
    for (const row& r : {row{nullptr, "Document isn't found on this machine."},
                         row{"", "Document isn't found"}, row{"<Mine>", "<Mine> isn't found"}}) {
        SCOPED_TRACE(r.shown);
        auto item = entry("e", other_id);
        if (r.title)
            item->values["title"] = hicl::item::value(r.title);
        window->open_library_item(nullptr, item);
        auto* box = child<vqm::frame::message>("message");
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text.find(r.shown), 0u) << box->text;
    }
    EXPECT_TRUE(publications.empty());
    // A local copy is enough, signed out.
    fs::create_directories(data->store().get_doc_paths(other_id).at("local_store"));
    // The entry is the same kind that was refused above and the session has not changed; the
    // existence of the local_store folder, still empty, is what makes the difference.
    window->open_library_item(nullptr, entry("e", other_id));
    EXPECT_EQ(publications.size(), 1u);
}

// A signed-in user whose session is not verified (the server cannot be
// reached) is not asked to sign in: she is told that the server cannot be
// reached now.
TEST_F(open_documents, ASignedInUserOfflineIsToldTheServerCannotBeReached) {
    open_window(true);
    // Both halves of the state are asserted first: a registered user and a session that is not
    // verified. With either one different, another branch would be taken and the texts below would
    // say nothing about being offline.
    ASSERT_TRUE(data->store().is_registered_user());
    ASSERT_NE(data->session().signed_in(), vqm::session_state::verified);
    struct row {
        const char* title; // none: no "title" value
        const char* shown;
    };
    for (const row& r :
         {row{nullptr, "Document isn't found on this machine, and the server cannot be reached "
                       "now. Try again once the connection is back."},
          row{"Moby", "Moby isn't found on this machine, and the server cannot be reached now. "
                      "Try again once the connection is back."}}) {
        SCOPED_TRACE(r.shown);
        auto item = entry("e", other_id);
        if (r.title)
            item->values["title"] = hicl::item::value(r.title);
        window->open_library_item(nullptr, item);
        auto* box = child<vqm::frame::message>("message");
        ASSERT_TRUE(box);
        // The whole text is compared here, as the ending about the server is what sets this case
        // apart from the signed-out one, which starts with the same words.
        EXPECT_EQ(box->text, r.shown);
    }
    EXPECT_TRUE(publications.empty());
}

TEST_F(open_documents, AFrameShowingOnlyItsErrorGivesWayToTheNextOpened) {
    open_window();
    window->open_selected_file("/books/broken.epub");
    window->open_selected_file("/books/good.epub");
    ASSERT_EQ(publications.size(), 2u);
    // The names are copied while both frames exist, because the broken one is gone after the next
    // opening and can no longer be asked.
    const std::string broken = reading(0)->name;
    const std::string good = reading(1)->name;
    // The flag is set only after the second file is open. Set earlier, that second opening would
    // already have removed the frame, and the test could not tell which opening did it.
    reading(0)->open_failed = true;
    window->open_selected_file("/books/other.epub");
    ASSERT_EQ(publications.size(), 3u);
    EXPECT_FALSE(window->find_child(broken));
    // A frame that opened its document stays.
    EXPECT_EQ(window->views, (std::vector<std::string>{good, reading(2)->name}));
}

TEST_F(open_documents, TheFileDialogStartsInTheFolderOfTheLastFile) {
    use_ui_thread();
    open_window();
    std::string answer = "/books/new ones/first.epub";
    headless_shell::clear_dialog_requests();
    // The responder holds a reference to the local answer, so changing the string changes what the
    // next dialog returns. For the same reason it has to be taken out again before the test ends.
    headless_shell::set_dialog_responder(
        [&answer](const platform::shell::file_dialog_request&) { return answer; });
    window->on_open_file();
    run_ui();
    drain();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].params.item_path.kind, 0);
    EXPECT_EQ(publications[0].params.item_path.path, "/books/new ones/first.epub");
    EXPECT_EQ(publications[0].params.local_path, "");
    EXPECT_EQ(publications[0].params.title, "");
    // The folder is the chosen path without its last part: "/books/new ones/first.epub" leaves
    // "/books/new ones", with the space kept.
    EXPECT_EQ(controller->user_config->document_folder, "/books/new ones");

    answer.clear(); // cancelled
    window->on_open_file();
    run_ui();
    drain();
    EXPECT_EQ(publications.size(), 1u);
    const auto asked = headless_shell::dialog_requests();
    // The cancelled dialog was still asked for, so there are two requests but one publication. The
    // second one starts in the folder remembered from the first.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].initial_folder, "");
    EXPECT_EQ(asked[1].initial_folder, "/books/new ones");
    const std::vector<std::pair<std::string, std::string>> filters = {
        {"eBook Files (*.epub)", "*.epub"}, {"All Files (*.*)", "*.*"}};
    EXPECT_EQ(asked[1].filters, filters);
    EXPECT_EQ(asked[1].kind, platform::shell::dialog_kind::open);
    headless_shell::set_dialog_responder(nullptr);
}

TEST_F(open_documents, ButtonsWhoseScreenIsOpenToggleOrDoNothing) {
    open_window();
    // The recent documents: a popup in the document box, closed again.
    window->on_recent_docs();
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents[0].params.place.name, "recent_docs");
    EXPECT_EQ(recents[0].params.place.owner, document_box());
    EXPECT_EQ(recents[0].params.library, window->library);
    ASSERT_TRUE(window->recent_docs_button);
    // The popup is anchored to the button's own node, so the button must exist before it is
    // opened.
    EXPECT_EQ(recents[0].params.anchor_box, window->recent_docs_button->node);
    EXPECT_TRUE(window->find_child("recent_docs"));
    EXPECT_TRUE(window->views.empty());
    window->on_recent_docs();
    EXPECT_FALSE(window->find_child("recent_docs"));
    EXPECT_EQ(recents.size(), 1u);
    // Opening a document from it closes it.
    window->on_recent_docs();
    // Each opening of the popup adds a record, so index 1 is the popup now on screen; record 0
    // belongs to the one closed above.
    recents[1].params.open(entry("e", kept_id, {{"local_file", "/books/k.epub"}}));
    EXPECT_TRUE(window->find_child("recent_docs")); // a turn later
    drain();
    EXPECT_FALSE(window->find_child("recent_docs"));
    ASSERT_EQ(publications.size(), 1u);

    // The notes book, the library and the desk: a second press does nothing.
    for (int press = 0; press < 2; ++press) {
        window->on_open_notes();
        window->on_open_library();
        window->on_open_desk();
    }
    EXPECT_EQ(notes_books.size(), 1u);
    // The library and the desk are recorded in the same list, so two entries after four presses
    // means one of each.
    ASSERT_EQ(library_screens.size(), 2u);
    // The names come in ascending order and not in the order of opening: the notes book was
    // pressed before the library but stands after it.
    EXPECT_EQ(child_names(), (std::vector<std::string>{reading(0)->name, "$$library_frame$$",
                                                       "$$notes_book_frame$$", "$desk_frame$",
                                                       "account_info", "title_bar"}));
}

TEST_F(open_documents, TheNotesBookOpensANoteAtItsPlace) {
    open_window(true);
    auto* panel = child<test_panel>("account_info");
    ASSERT_TRUE(panel);
    // The panel is filled in before the notes book is opened, because the cover image and the
    // author are taken from it at that moment.
    panel->local_image_path = "/pictures/me.png";
    panel->user_name = "Ann";
    window->on_open_notes();
    ASSERT_EQ(notes_books.size(), 1u);
    const auto& p = notes_books[0].params;
    EXPECT_EQ(p.place.name, "$$notes_book_frame$$");
    EXPECT_EQ(p.place.definition, "document_frame");
    EXPECT_EQ(p.place.owner, document_box());
    EXPECT_EQ(p.cover_image, "/pictures/me.png");
    EXPECT_EQ(p.author, "Ann");
    ASSERT_EQ(p.documents.size(), 1u);
    EXPECT_EQ(p.documents[0]->id, "kept_entry");

    // A note: its document opens, and a second after it is in, the note's
    // place.
    data->session().set_signed_in(vqm::session_state::verified);
    // The kept entry has no local file here, so opening it from the note needs the verified
    // session set just above.
    auto note = std::make_shared<hicl::item>("note", "n1");
    p.open_note(p.documents[0], note);
    drain();
    EXPECT_FALSE(window->find_child("$$notes_book_frame$$"));
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].params.title, "Kept");
    auto* frame = reading(0);
    publications[0].params.ready_callback();
    drain();
    // The second is counted from the ready callback, not from the opening: nothing happens at 999
    // ms, and the one more below makes 1000.
    advance(999);
    EXPECT_TRUE(frame->locations.empty());
    advance(1);
    ASSERT_EQ(frame->locations.size(), 1u);
    EXPECT_EQ(frame->locations[0], note);

    // Another frame asks for a document: the library's own entry opens. A
    // frame closed before its second is up is left alone.
    publications[0].params.open_document(entry("x", kept_id), note);
    drain();
    ASSERT_EQ(publications.size(), 2u);
    // The entry passed in had only an id and a document id; the title "Kept" shows that it was
    // swapped for the library's entry.
    EXPECT_EQ(publications[1].params.title, "Kept");
    publications[1].params.ready_callback();
    drain();
    const std::string second = reading(1)->name;
    window->on_close_document(second);
    // The wait started by the ready callback runs out after its frame was closed, so it must cope
    // with finding no frame of that name.
    advance(1000);
    EXPECT_FALSE(window->find_child(second));
    // Without a docid nothing opens.
    auto no_id = std::make_shared<hicl::item>("document", "d");
    window->navigate_to_document(no_id, note);
    EXPECT_EQ(publications.size(), 2u);
}

TEST_F(open_documents, OnlyTheAccountEditorsCloseRefreshesTheAccount) {
    open_window(true);
    // Opening the window may load the panel too, so the test compares with the count at this point
    // instead of a fixed number.
    const int before = panel_loads;
    window->update_views(screen("library", "library_view"));
    window->on_close_document("library");
    EXPECT_EQ(panel_loads, before);
    window->update_views(screen("account_editor", "account_edit_dialog"));
    window->on_close_document("account_editor");
    EXPECT_EQ(panel_loads, before + 1);
    EXPECT_FALSE(window->find_child("account_editor"));
}

TEST_F(open_documents, ScreensNotRegisteredOnlyLog) {
    open_window();
    // The registries are emptied only after the window is open, so the window itself starts as
    // usual and just the three openings below find nothing to make their screens with.
    vqm::frame::publication_registry::set({});
    vqm::frame::notes_book_registry::set({});
    vqm::frame::recent_docs_registry::set({});
    window->open_selected_file("/books/a.epub");
    window->on_open_notes();
    window->on_recent_docs();
    // Only the two children from the start are left, so a failed opening leaves no half-made frame
    // or popup behind.
    EXPECT_EQ(child_names(), (std::vector<std::string>{"account_info", "title_bar"}));
    const std::string text = log();
    for (const char* line : {"open_document_frame: no reading frames", "on_open_notes: no notes",
                             "on_recent_docs: no recent documents"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

} // namespace

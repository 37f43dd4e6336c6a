// The document grid: its page, the cover snapshots read through a scripted
// data manager, and its item menu, confirmation and add dialog.
#include "library/grids/tests/grids_stage.h"

#include "layout/bcf/visibility.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/message_popup.h"

#include <gtest/gtest.h>

namespace {

using namespace grids_test;
using snapshot_entry = library_documents::snapshot_entry;

struct document_grid : stage {};

// ---- Snapshots ----

TEST_F(document_grid, SnapshotsAreReadFromTheCacheFirstThenFromTheServerOneReadAtATime) {
    // What each read is answered: the edition (with its snapshot's server
    // path) or the picture; "fail" answers status 3.
    struct step {
        const char* answer; // "edition", "text_edition", "picture", "picture2", "fail"
        bool cache_only;    // what the read asked
    };
    // One scripted run: the entries' docids, the answers in the order the reads are expected, and
    // the state and path left after the last answer.
    struct snapshot_case {
        const char* name;
        std::vector<std::string> docids;
        std::vector<step> steps;
        std::int32_t state;
        const char* path; // "", "picture", "picture2"
    };
    // A full run has four reads: cached edition, cached picture, server edition, server picture. A
    // failed cached edition, or one whose snapshot value is text, gives no picture to ask for and
    // ends the run after one read. A failed cached picture does not end it, because the server
    // pass is still due.
    const std::vector<snapshot_case> cases = {
        {"the cached edition fails: finished, no server pass",
         {"d1"},
         {{"fail", true}},
         snapshot_entry::finished,
         ""},
        {"the cached snapshot fails: the server pass follows",
         {"d1"},
         {{"edition", true}, {"fail", true}, {"edition", false}, {"picture2", false}},
         snapshot_entry::finished,
         "picture2"},
        {"both succeed: the server's path wins",
         {"d1"},
         {{"edition", true}, {"picture", true}, {"edition", false}, {"picture2", false}},
         snapshot_entry::finished,
         "picture2"},
        {"the server pass fails after a cached hit: emptied",
         {"d1"},
         {{"edition", true}, {"picture", true}, {"edition", false}, {"fail", false}},
         snapshot_entry::finished,
         ""},
        {"one docid in two entries: one resolution",
         {"d1", "d1"},
         {{"edition", true}, {"picture", true}, {"edition", false}, {"picture2", false}},
         snapshot_entry::finished,
         "picture2"},
        {"a snapshot value holding text counts as none",
         {"d1"},
         {{"text_edition", true}},
         snapshot_entry::finished,
         ""},
    };
    // Reads now wait until the test answers them, so it can count what is outstanding and choose
    // each answer.
    hold_reads();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two different files, so that the final path tells whether the cached or the server
        // picture was kept.
        const std::string picture = picture_file(), picture2 = picture_file();
        library_documents::params p(library, false);
        int key = 0;
        // Entry ids differ (e1, e2) even where the docid repeats, which shows that snapshots are
        // shared by docid and not by entry.
        for (const auto& docid : c.docids)
            p.documents.push_back(entry("e" + std::to_string(++key), docid, {{"title", "T"}}));
        auto grid = make_grid(p);
        for (const auto& s : c.steps) {
            // One read at a time: each answer's rebuild asks for the next.
            ASSERT_EQ(held_reads(), 1u);
            EXPECT_EQ(next_read().second, s.cache_only);
            const std::string answer = s.answer;
            if (answer == "fail")
                answer_read(status::failed, "");
            else if (answer == "edition")
                answer_read(status::ok, edition_file("/doc/d1/edition/snap.png"));
            else if (answer == "text_edition")
                answer_read(status::ok, edition_file("/doc/d1/edition/snap.png", true));
            else
                answer_read(status::ok, answer == "picture" ? picture : picture2);
            // The answer's rebuild has already sent the server's edition read, so the state is
            // reading_server (4) and no longer cached_done (1), while the cached path is kept.
            if (answer == "picture" && s.cache_only) {
                // The cached picture shows while the server pass runs.
                EXPECT_EQ(grid->snapshots["d1"].state, snapshot_entry::reading_server);
                EXPECT_EQ(grid->snapshots["d1"].path, picture);
                EXPECT_NE(shown(*grid).find("class=\"lib_doc_tab_snapshot\""), std::string::npos);
            }
        }
        // A finished document asks for nothing more, so no read is left after the last step.
        EXPECT_EQ(held_reads(), 0u);
        // Checked before the entry is read: indexing the map with "d1" would quietly create a
        // missing entry.
        ASSERT_EQ(grid->snapshots.size(), 1u);
        EXPECT_EQ(grid->snapshots["d1"].state, c.state);
        // "picture" selects the first file, any other text that is not empty the second, and ""
        // stands for no picture.
        const std::string expected = std::string(c.path) == "picture" ? picture
                                     : c.path[0]                      ? picture2
                                                                      : "";
        EXPECT_EQ(grid->snapshots["d1"].path, expected);
        const std::string page = shown(*grid);
        // The closing quote is part of the search text; without it the class
        // lib_doc_tab_snapshot_hidden would match too.
        EXPECT_EQ(page.find("class=\"lib_doc_tab_snapshot\"") != std::string::npos,
                  !expected.empty());
        // Held reads are shared by the cases, so this grid goes and its leftovers are cleared;
        // otherwise the next case would not start with exactly one read.
        grids.clear();
        drain();
        data->held.clear();
    }
}

TEST_F(document_grid, TheEditionReadIsTheDocumentsPrivateEditionFile) {
    hold_reads();
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1"), entry("e2", "d2")};
    auto grid = make_grid(p);
    // Two documents need a snapshot, yet one read is out: the second waits for the first answer.
    ASSERT_EQ(held_reads(), 1u);
    EXPECT_EQ(next_read().first,
              data->store().get_doc_paths("d1")["private"] + "edition/default/edition.hcl");
    // The cached pass of every document comes before any server read.
    answer_read(status::failed, "");
    // The failed cached edition finishes d1, so the next read is the edition of d2, again from the
    // cache only.
    EXPECT_EQ(next_read().first,
              data->store().get_doc_paths("d2")["private"] + "edition/default/edition.hcl");
    EXPECT_TRUE(next_read().second);
}

TEST_F(document_grid, ASnapshotGoneFromTheDiskIsHiddenAndNotReadAgain) {
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1")};
    auto grid = make_grid(p);
    // Puts in a finished entry whose picture file does not exist. Since it is finished, the
    // rebuild has no reason to resolve it again and must cope with the missing file while it
    // builds the page.
    grid->snapshots["d1"] = {(dir / "gone.png").string(), snapshot_entry::finished};
    grid->rebuild();
    EXPECT_NE(shown(*grid).find("lib_doc_tab_snapshot_hidden"), std::string::npos);
    EXPECT_NE(log().find("make_document_html: no file"), std::string::npos);
}

// ---- The page ----

TEST_F(document_grid, AnEmptyListShowsExactlyItsEmptyTemplate) {
    // The setups of three creators. This one sets no empty template, so the comparison below also
    // shows that the params start with the default one.
    library_documents::params folder_grid(library, false);
    library_documents::params desk(library, true);
    desk.empty_template =
        "<div class=\"lib_doc_tab_item_box\"><span "
        "class=\"lib_doc_tab_item_name\">[bc:content:no_docs_on_desk]</span></div>";
    desk.show_add_button = false;
    library_documents::params recent(library, false);
    recent.empty_template = recent_docs::empty_template;
    for (const auto& [p, text] : std::vector<std::pair<library_documents::params, std::string>>{
             {folder_grid, "This folder has no documents yet. Click here to add one."},
             {desk, "Your quick desk is empty."},
             {recent, "No recent documents."}}) {
        auto grid = make_grid(p);
        // Compares the markup before the string table's pass, with its markers still in place; the
        // next check looks at the shown page, where the marker has become the text.
        EXPECT_EQ(grid->make_page_html(), std::string(library_documents::page_start) +
                                              p.empty_template + library_documents::page_end);
        EXPECT_NE(shown(*grid).find(text), std::string::npos) << shown(*grid);
        grids.clear();
        drain();
    }
    // Pins the exact markup, because its link must carry the act_ value "add_doc" that on_navigate
    // answers with the open dialog.
    EXPECT_EQ(std::string(library_documents::default_empty_template),
              "<div class=\"lib_doc_tab_item_box\"><a class=\"lib_doc_tab_empty_item\" "
              "href=\"#event?act_=add_doc\">[bc:content:no_docs_in_folder]</a></div>");
}

TEST_F(document_grid, EntriesShowTheirFieldsEscapedAndNoSnapshotClassWithoutDocid) {
    library_documents::params p(library, false);
    // The first entry has an empty docid and the second has one but no title, so one page covers
    // both ways to be without a picture.
    p.documents = {entry("e1", "", {{"title", "<b>&x"}, {"author", "A \"B\""}, {"format", "epub"}}),
                   entry("e2", "d2")};
    // Holding the reads keeps d2 unresolved, so its tile must use the hidden class.
    hold_reads();
    auto grid = make_grid(p);
    const std::string page = shown(*grid);
    // The format follows the title in brackets, and the title is escaped by then: <b>&x with the
    // format epub gives &lt;b&gt;&amp;x (epub).
    EXPECT_NE(page.find("&lt;b&gt;&amp;x (epub)"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>&x"), std::string::npos);
    EXPECT_NE(page.find("A &quot;B&quot;"), std::string::npos);
    // The entry without a docid: the class marker is dropped by the page
    // pass, and it is never resolved.
    EXPECT_NE(page.find("<div class=\"\"><a href=\"#event?act_=goto&id_=e1\">"), std::string::npos)
        << page;
    EXPECT_NE(
        page.find("class=\"lib_doc_tab_snapshot_hidden\"><a href=\"#event?act_=goto&id_=e2\""),
        std::string::npos);
    // Uses count, since indexing the map would create the very entry that must not exist.
    EXPECT_EQ(grid->snapshots.count(""), 0u);
    // The entry without a docid comes first in the list, yet the single read asked for is that of
    // d2.
    ASSERT_EQ(held_reads(), 1u);
    EXPECT_NE(next_read().first.find("/doc/d2/"), std::string::npos);
}

// A book's title and author as the book gives them, markers and markup
// included, show as written once the string table's pass went over the
// page; an entry id that would add a parameter to the link goes in URL-
// escaped, and the links hand back the whole id.
TEST_F(document_grid, TitlesShowAsWrittenAndLinksCarryTheWholeEntryId) {
    std::vector<std::string> opened;
    library_documents::params p(library, false);
    // Put into the link as it stands, this id would end at the ampersand and add a second id_
    // parameter with the value "other x".
    const std::string id = "e1&id_=other x";
    p.documents = {entry(id, "d1",
                         {{"title", "[bc:x] <b>bold</b> & \"q\""},
                          {"author", "Z [bc:content:no_docs_in_folder]"},
                          {"format", "[bc:content:quick_desk]"}})};
    p.on_open = [&opened](const std::string& key) { opened.push_back(key); };
    hold_reads();
    auto grid = make_grid(p);
    const std::string page = shown(*grid);
    // Escaping the opening bracket as &#91; is enough to keep the string table from seeing a
    // marker, so the closing one stays as it is.
    EXPECT_NE(page.find(">&#91;bc:x] &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot; "
                        "(&#91;bc:content:quick_desk])<"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(">Z &#91;bc:content:no_docs_in_folder]<"), std::string::npos) << page;
    // This text and "Quick Desk" are what the two content markers would turn into, so finding
    // either would mean that a book's own words had been expanded.
    EXPECT_EQ(page.find("has no documents yet"), std::string::npos);
    EXPECT_EQ(page.find("Quick Desk"), std::string::npos);
    const std::string link = "href=\"#event?act_=goto&id_=";
    const auto at = page.find(link);
    ASSERT_NE(at, std::string::npos);
    // The 6 skips the characters href=" before the address. The search for the closing quote
    // starts behind the fixed part of the link, where the id begins.
    const std::string address = page.substr(at + 6, page.find('"', at + link.size()) - at - 6);
    // The ampersand becomes %26, the equals sign %3D and the space %20, so the query has one id_
    // parameter again.
    EXPECT_EQ(address, "#event?act_=goto&id_=e1%26id_%3Dother%20x");
    // Feeds the address back as a click would, which proves that parsing undoes the escaping and
    // the creator gets the original id.
    grid->on_navigate(address, {});
    drain();
    EXPECT_EQ(opened, std::vector<std::string>{id});
}

// A tile's picture opens the book as its title does, whether its snapshot
// came or not (a grey box until then).
TEST_F(document_grid, ThePictureOpensTheBookWithOrWithoutItsSnapshot) {
    // With the read held no answer arrives, so the entry changes only where the test changes it.
    hold_reads();
    const std::string picture = picture_file();
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1", {{"title", "T"}})};
    auto grid = make_grid(p);
    for (const bool came : {false, true}) {
        SCOPED_TRACE(came ? "with its snapshot" : "without");
        if (came) {
            // Sets the entry directly instead of answering four reads; only the page built from it
            // matters here.
            grid->snapshots["d1"].path = picture;
            grid->snapshots["d1"].state = snapshot_entry::finished;
        }
        laid_out_page page(grid->make_page_html());
        // The tile starts at the page's padding (8 pixels); its picture is
        // 96 by 128 pixels, 4 pixels in (centred with its button).
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{12, 12}, {60, 70}, {90, 120}})
            EXPECT_EQ(page.link_at(8 + x, 8 + y), "#event?act_=goto&id_=e1") << x << "," << y;
    }
}

TEST_F(document_grid, TheAddButtonGoesIntoTheFooterOnlyWhenAsked) {
    for (const bool wanted : {true, false}) {
        library_documents::params p(library, false);
        p.show_add_button = wanted;
        auto grid = make_grid(p);
        // The footer must be there in both cases; what depends on the setting is the button inside
        // it.
        const auto footer = bat::bc::find_box(grid->browser->node, "footer");
        ASSERT_TRUE(footer);
        EXPECT_EQ(static_cast<bool>(bat::bc::find_box(footer, "_library_add_button")), wanted);
        EXPECT_EQ(static_cast<bool>(grid->add_button), wanted);
        grids.clear();
        drain();
    }
}

// ---- Links and the menu ----

TEST_F(document_grid, TheMenuIsTheLastCopyFormForADocumentInOneFolderOrNone) {
    // Puts "in_one" into one folder and "in_two" into both. The entries shown below have ids of
    // their own (x1 to x4), so the folders are counted by docid and not by entry id.
    fill_library({folder("f1", "one", {entry("a1", "in_one"), entry("b1", "in_two")}),
                  folder("f2", "two", {entry("b2", "in_two")})});
    struct menu_case {
        const char* name;
        hicl::item_pointer shown_entry;
        const char* menu;
    };
    // None or one folder gives the last-copy menu, two give the usual one. An id that is not in
    // the list also gets the usual menu, since there is no document to count folders for.
    for (const auto& c : std::vector<menu_case>{
             {"held by one folder", entry("x1", "in_one"), "popup_library_document_last_copy"},
             {"held by none", entry("x2", "in_none"), "popup_library_document_last_copy"},
             {"without a docid", entry("x3", ""), "popup_library_document_last_copy"},
             {"held by two folders", entry("x4", "in_two"), "popup_library_document"},
             {"a link to an entry not shown", nullptr, "popup_library_document"},
         }) {
        SCOPED_TRACE(c.name);
        library_documents::params p(library, false);
        if (c.shown_entry)
            p.documents = {c.shown_entry};
        auto grid = make_grid(p);
        // The case without an entry leaves the grid empty and uses the id "gone", which matches
        // nothing.
        grid->on_navigate("#event?act_=menu&id_=" + (c.shown_entry ? c.shown_entry->id : "gone"),
                          mouse_fields());
        auto* menu = grid->find_optional_child<vqm::frame::menu_popup>("document_popup_menu");
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->definition, c.menu);
        grids.clear();
        drain();
    }
}

TEST_F(document_grid, ASecondMenuClickOnlyClosesTheMenuAndAClickWithoutPositionDoesNothing) {
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1"), entry("e2", "d2")};
    auto grid = make_grid(p);
    // Without mouse fields there is no place to put a menu, so none may open.
    grid->on_navigate("#event?act_=menu&id_=e1", {});
    EXPECT_FALSE(grid->find_child("document_popup_menu"));
    grid->on_navigate("#event?act_=menu&id_=e1", mouse_fields());
    EXPECT_TRUE(grid->find_child("document_popup_menu"));
    // The click is on another entry, e2, and still only closes the menu of e1; a third click would
    // be needed to open the one for e2.
    grid->on_navigate("#event?act_=menu&id_=e2", mouse_fields());
    EXPECT_FALSE(grid->find_child("document_popup_menu"));
}

TEST_F(document_grid, MenuCommandsPostTheirCallbacksWithTheEntryId) {
    std::vector<std::string> calls;
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1", {{"title", "T"}})};
    // Makes a callback that records its own label with the id it was given, so one list shows
    // which callbacks ran, with what and in which order.
    const auto note = [&calls](const char* what) {
        return [&calls, what](const std::string& id) { calls.push_back(std::string(what) + id); };
    };
    p.on_move = note("move:");
    p.on_copy = note("copy:");
    p.on_put_on_desk = note("desk:");
    p.on_remove_from_desk = note("undesk:");
    p.on_remove = note("remove:");
    auto grid = make_grid(p);
    for (const char* command :
         {"move_document", "copy_document", "put_quick_desk", "desk_remove_document",
          "remove_from_folder", "recents_remove_document", "unknown"}) {
        // The menu is opened anew for each command, because a command closes it and is ignored
        // when no menu is open.
        grid->on_navigate("#event?act_=menu&id_=e1", mouse_fields());
        grid->on_popup_menu("e1", command);
        // Posted, not called inside the handler.
        EXPECT_FALSE(grid->find_child("document_popup_menu")) << command;
    }
    EXPECT_TRUE(calls.empty());
    drain();
    // Seven commands give six calls: remove_from_folder and recents_remove_document both end in
    // on_remove, and "unknown" only closes the menu.
    EXPECT_EQ(calls, (std::vector<std::string>{"move:e1", "copy:e1", "desk:e1", "undesk:e1",
                                               "remove:e1", "remove:e1"}));
    // A command for a menu that is gone does nothing.
    grid->on_popup_menu("e1", "move_document");
    drain();
    EXPECT_EQ(calls.size(), 6u);
}

TEST_F(document_grid, GotoOpensUnlessTheConfirmationShowsAndOnlyOkDeletes) {
    std::vector<std::string> opened, deleted;
    library_documents::params p(library, false);
    p.documents = {entry("e1", "d1", {{"title", "Moby"}})};
    p.on_open = [&opened](const std::string& id) { opened.push_back(id); };
    p.on_delete = [&deleted](const std::string& id) { deleted.push_back(id); };
    auto grid = make_grid(p);
    // Opening an entry needs no mouse position, so the empty fields are enough here, unlike for
    // "menu".
    grid->on_navigate("#event?act_=goto&id_=e1", {});
    drain();
    EXPECT_EQ(opened, std::vector<std::string>{"e1"});

    // Puts an entry into the map so that the checks below can tell whether an answer kept or
    // dropped it.
    grid->snapshots["d1"] = {"", snapshot_entry::finished};
    grid->on_navigate("#event?act_=menu&id_=e1", mouse_fields());
    grid->on_popup_menu("e1", "remove_from_library");
    auto* box = grid->find_optional_child<vqm::frame::message>("message_box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Are you sure you want to delete \"Moby\" from your library?");
    EXPECT_EQ(box->flags, vqm::frame::message::confirmation_kind);
    // Under the confirmation "goto" only closes the menu.
    grid->on_navigate("#event?act_=menu&id_=e1", mouse_fields());
    grid->on_navigate("#event?act_=goto&id_=e1", {});
    drain();
    EXPECT_FALSE(grid->find_child("document_popup_menu"));
    // Still the one opening from before the confirmation: the second "goto" added none.
    EXPECT_EQ(opened.size(), 1u);

    // Any answer but "ok" keeps the document and its snapshot.
    for (const char* answer : {"cancel", ""}) {
        grid->on_popup_menu("e1", "remove_from_library"); // no menu: nothing
        // Neither text equals "ok", so both rounds pass false.
        grid->on_confirm_delete("e1", std::string(answer) == "ok");
        drain();
        EXPECT_TRUE(deleted.empty());
        EXPECT_EQ(grid->snapshots.count("d1"), 1u);
    }
    // Answers through the box's own link, so the whole way is run: the box closes, the creator is
    // asked to delete and the document's snapshot is forgotten.
    box->on_navigate("#event?act_=ok", {});
    drain();
    EXPECT_FALSE(grid->find_child("message_box"));
    EXPECT_EQ(deleted, std::vector<std::string>{"e1"});
    EXPECT_EQ(grid->snapshots.count("d1"), 0u);
}

// The add link and button ask for a file through the open dialog and hand
// the creator its path. While the creator cannot take a file, the button is
// hidden and neither asks for one: no file is chosen to be lost.
TEST_F(document_grid, AddingAsksTheOpenDialogWhileOfferedAndHandsTheCreatorThePath) {
    std::vector<std::string> chosen;
    library_documents::params p(library, false);
    p.on_add_document = [&chosen](const std::string& path) { chosen.push_back(path); };
    // Answers each open dialog at once with the same path, so a test can tell the dialogs apart
    // only by their number.
    platform::shell::headless_shell::set_dialog_responder(
        [](const platform::shell::file_dialog_request&) { return std::string("/books/a.epub"); });
    auto grid = make_grid(p);
    grid->on_navigate("#event?act_=add_doc", {});
    // The dialog is served by the UI side and its answer is posted to the grid's queue, so the UI
    // has to run before the queue is drained.
    run_ui();
    drain();
    const auto asked = platform::shell::headless_shell::dialog_requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].filters, (bat::uiproxy::file_filters{{"eBook Files (*.epub)", "*.epub"},
                                                            {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(chosen, std::vector<std::string>{"/books/a.epub"});

    ASSERT_TRUE(grid->add_button);
    grid->offer_adding(false);
    EXPECT_FALSE(bat::bc::is_visible(grid->add_button->node));
    grid->on_navigate("#event?act_=add_doc", {});
    // Calls the handler directly, so the refusal is tested on its own and not just because the
    // button is hidden.
    grid->add_button->on_click();
    run_ui();
    drain();
    // The list of requests keeps growing over the test, so a count that is still 1 means neither
    // the link nor the button opened a dialog.
    EXPECT_EQ(platform::shell::headless_shell::dialog_requests().size(), 1u);
    EXPECT_EQ(chosen.size(), 1u);

    grid->offer_adding(true);
    EXPECT_TRUE(bat::bc::is_visible(grid->add_button->node));
    grid->add_button->on_click();
    run_ui();
    drain();
    // The second path comes from the button, which shows that it works again after the offer
    // returns and leads to the same callback as the link.
    EXPECT_EQ(chosen, (std::vector<std::string>{"/books/a.epub", "/books/a.epub"}));
}

} // namespace

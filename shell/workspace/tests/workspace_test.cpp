// The main window with doubles (workspace_stage.h): its layout, its views,
// its geometry, its status texts and its account information.
#include "shell/workspace/tests/workspace_stage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace workspace_fixture;

// Every test gets a fresh stage object, so views, counters and the log helper are reached through
// the fixture. Time does not pass by itself: advance() moves the clock by milliseconds, and
// drain() runs what is queued, so a test must call one of them before it looks at delayed or
// posted work.
class workspace_test : public workspace_fixture::stage {};

// set_bcf must both throw the error and log it under its own name. The workspace lives on the
// stack here, since the layout is refused before a window would be of use.
TEST_F(workspace_test, ALayoutWithoutMainOrClientAreaIsRefused) {
    struct row {
        bool client_area;
        bool main;
        const char* error;
    };
    // The first row has a client area but no main frame, the second the reverse, so each error is
    // reached on its own.
    for (const row& r : {row{true, false, "the main frame not found"},
                         row{false, true, "the client frame not found"}}) {
        SCOPED_TRACE(r.error);
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
        controller->user_config = std::make_shared<vqm::user_config>();
        workspace w(*controller, proxy);
        try {
            w.set_bcf(nullptr, "", bat::item_path("", "skin.zip", 0, 1),
                      bcf(main_layout(r.client_area, r.main)), nullptr);
            // Reached only if set_bcf returns normally; without it a layout wrongly accepted would
            // pass the catch block unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.error);
        }
        EXPECT_NE(log().find(std::string("vqm::frame::workspace::set_bcf: ") + r.error),
                  std::string::npos);
    }
}

// The status line stands in for the buttons until the library is loaded: loading removes the one
// and creates the others.
TEST_F(workspace_test, TheResolvedWindowHasItsTitleBarAndTheButtonsComeOnceWithTheLibrary) {
    open();
    ASSERT_TRUE(bar());
    // The window's own buttons; never maximise or the minimal look.
    EXPECT_TRUE(bar()->account_info_button && bar()->close_button && bar()->minimize_button);
    EXPECT_FALSE(bar()->maximize_button || bar()->minimal_ui_button);
    EXPECT_FALSE(account_button_shown());
    EXPECT_TRUE(window->find_child("client_application_status"));
    EXPECT_FALSE(window->notes_button);

    load_library();
    EXPECT_FALSE(window->find_child("client_application_status"));
    // The plain addresses are kept to recognise the same button objects after the second load; the
    // window still owns them.
    const bat::bc::labeled_button* first[] = {
        window->notes_button.get(), window->open_library_button.get(),
        window->open_desk_button.get(), window->open_file_button.get(),
        window->recent_docs_button.get()};
    for (const auto* b : first)
        EXPECT_TRUE(b);
    // A second load keeps the buttons made.
    window->on_load_library();
    EXPECT_EQ(window->notes_button.get(), first[0]);
    EXPECT_EQ(window->recent_docs_button.get(), first[4]);
}

// Follows the stack of views up and down. Home state means the background and the account panel;
// the first screen excludes them, and they come back only when the last screen has gone.
TEST_F(workspace_test, ScreensCoverTheHomeStateAndUncoverItInTurn) {
    open();
    advance(500); // the account panel
    ASSERT_EQ(panels_made, 1);
    auto library = screen("library", "library_view");
    // The local `library` keeps its own hold on the frame, and this pointer gives access to the
    // double's `shown` counter and its element.
    auto* library_frame = static_cast<test_library*>(library.get());
    window->update_views(library);
    EXPECT_TRUE(excluded("background"));
    EXPECT_TRUE(excluded("account_info"));
    EXPECT_TRUE(account_button_shown());
    window->update_views(screen("doc", "document_frame"));
    // Only the top screen is drawn: the library is suppressed while the document covers it, but
    // its name stays in the stack below.
    EXPECT_TRUE(library_frame->element->tag.suppressed);
    EXPECT_EQ(window->views, (std::vector<std::string>{"library", "doc"}));

    window->remove_child("doc");
    EXPECT_FALSE(library_frame->element->tag.suppressed);
    EXPECT_EQ(library_frame->shown, 1);
    // One screen is still left, so the account button stays and the background remains excluded.
    EXPECT_TRUE(account_button_shown());
    EXPECT_TRUE(excluded("background"));

    window->remove_child("library");
    EXPECT_TRUE(window->views.empty());
    EXPECT_FALSE(excluded("background"));
    EXPECT_FALSE(excluded("account_info"));
    EXPECT_FALSE(account_button_shown());
}

// The panel comes half a second after the layout: a screen opened before
// then covers it as well, and uncovers it as it goes.
TEST_F(workspace_test, APanelMadeUnderAScreenStaysCoveredUntilTheScreenGoes) {
    open();
    window->update_views(screen("library", "library_view"));
    // The panel is created with the library already in the stack. No change of views follows, so
    // the panel has to take on the covered state as it is made.
    advance(500);
    ASSERT_EQ(panels_made, 1);
    EXPECT_TRUE(excluded("account_info"));
    window->remove_child("library");
    EXPECT_FALSE(excluded("account_info"));
}

// The top view alone decides about the account button, not the number of views: sign-in hides it,
// the forum above it shows it, and removing the forum hides it again.
TEST_F(workspace_test, AccountDialogsHideTheAccountButtonOtherScreensShowIt) {
    open();
    window->update_views(screen("signin", "signin_dialog"));
    EXPECT_FALSE(account_button_shown());
    window->update_views(screen("forum", "forum"));
    EXPECT_TRUE(account_button_shown());
    window->remove_child("forum");
    EXPECT_FALSE(account_button_shown()); // the sign-in dialog is on top again
}

// A popup is found as a child but gets no entry in `views`, so neither its coming nor its going
// may change what the library covers.
TEST_F(workspace_test, APopupIsRegisteredAndRemovedWithoutTouchingTheViews) {
    open();
    window->update_views(screen("library", "library_view"));
    count_redraws();
    window->update_views(screen("menu", "some_popup"));
    EXPECT_TRUE(window->find_child("menu"));
    EXPECT_EQ(window->views, std::vector<std::string>{"library"});
    // The redraw is queued, so the queue has to run before the count is read. At least one is
    // asked for, as the exact number is not part of the rule.
    drain();
    EXPECT_GE(redraws, 1);
    count_redraws();
    window->remove_child("menu");
    drain();
    EXPECT_GE(redraws, 1);
    EXPECT_EQ(window->views, std::vector<std::string>{"library"});
    EXPECT_TRUE(excluded("background"));
}

TEST_F(workspace_test, AScreenThatWentAnotherWayDoesNotLeaveTheWindowCovered) {
    open();
    window->update_views(screen("library", "library_view"));
    window->update_views(screen("doc", "document_frame"));
    // The library's entry went without its name leaving the stack.
    window->children.erase("library");
    count_redraws();
    window->remove_child("doc");
    drain();
    EXPECT_TRUE(window->views.empty());
    EXPECT_FALSE(excluded("background"));
    EXPECT_GE(redraws, 1);
}

TEST_F(workspace_test, CompositionsInOneHandlerHandTheTreeToTheUiSideOnce) {
    open();
    // Whatever opening the window left queued must run first, or its composition would be counted
    // with those below.
    drain();
    // The copies handed over, told apart by their roots.
    std::vector<pui::box_variant> handed;
    // Replaces the window's "updated" handler with one that calls it and then looks at the newest
    // waiting copy. A root equal to the last one recorded is the same copy seen again and is not
    // added.
    window->controller->events["updated"] = [this, &handed] {
        window->on_updated();
        const auto waiting = proxy.pending.lock();
        if (!waiting->empty() && (handed.empty() || !(handed.back() == waiting->back().root)))
            handed.push_back(waiting->back().root);
    };
    // All three updates are made before the queue runs, so they must end in a single copy:
    // `handed` has one entry, not three.
    for (int i = 0; i < 3; ++i)
        window->controller->update(bat::update_info{}, true);
    drain();
    ASSERT_EQ(handed.size(), 1u);
    // What is composed later goes over too.
    window->controller->update(bat::update_info{}, true);
    drain();
    EXPECT_EQ(handed.size(), 2u);
}

// Checks the conversions between fractions, client pixels and window pixels against the client
// rectangle, whose size depends on the layout and is therefore read and not written as numbers.
TEST_F(workspace_test, GeometryOfTheComposedWindow) {
    open();
    const pui::world_params client = window->get_client_params();
    EXPECT_GT(client.width, 0.f);
    EXPECT_GT(client.height, 0.f);
    const pui::world_point half = window->map_from_relative({0.5f, 0.25f});
    EXPECT_FLOAT_EQ(half.x, client.width * 0.5f);
    EXPECT_FLOAT_EQ(half.y, client.height * 0.25f);
    const std::string client_id = window->client_area->tag.id;
    const pui::world_point p{3.f, 4.f};
    // An unknown box as the source in the first pair, as the target in the second: either way the
    // point comes back unchanged.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"/nothing", client_id}, {client_id, "/nothing"}}) {
        const pui::world_point same = window->map_to_window(from, to, p);
        EXPECT_FLOAT_EQ(same.x, 3.f);
        EXPECT_FLOAT_EQ(same.y, 4.f);
    }
    // An empty target name means the root, so the client area's own offset is added: (3, 4)
    // becomes (client.x + 3, client.y + 4).
    const pui::world_point to_root = window->map_to_window(client_id, "", p);
    EXPECT_FLOAT_EQ(to_root.x, client.x + 3.f);
    EXPECT_FLOAT_EQ(to_root.y, client.y + 4.f);
    const pui::world_point corner = window->fraction_to_pixels(client_id, {1.f, 0.f});
    EXPECT_FLOAT_EQ(corner.x, client.width);
    EXPECT_FLOAT_EQ(corner.y, 0.f);
    // Nothing composed: the point, or zeros.
    window->controller.reset();
    EXPECT_FLOAT_EQ(window->map_to_window(client_id, "", p).x, 3.f);
    EXPECT_FLOAT_EQ(window->get_client_params().width, 0.f);
    EXPECT_FLOAT_EQ(window->map_from_relative({0.5f, 0.5f}).x, 0.f);
}

// For an anonymous account the text is about the missing sign-in whatever the connection does. For
// a registered one it is the status text, and an empty status suppresses the line.
TEST_F(workspace_test, TheTitleBarTextByAccountAndStatus) {
    struct row {
        bool registered;
        bool connection_lost;
        const char* shown; // null: the text is left out
    };
    const row rows[] = {
        {false, false, "you are not signed-in"},
        {false, true, "you are not signed-in"},
        {true, false, nullptr},
        {true, true, "working offline..."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.registered ? "registered" : "anonymous") +
                     (r.connection_lost ? ", offline" : ""));
        open(r.registered);
        // Clears the "connecting..." a registered user starts with, so that only
        // on_connection_lost can put a text there.
        window->on_signed(); // the status text empty
        if (r.connection_lost)
            window->on_connection_lost();
        const auto& line = bar()->info->node;
        if (r.shown) {
            EXPECT_FALSE(line->tag.suppressed);
            EXPECT_NE(info_page().find(r.shown), std::string::npos) << info_page();
        } else {
            EXPECT_TRUE(line->tag.suppressed);
        }
        // Takes this row's window down before the next open(): first the controller, then the
        // data, then the work still queued.
        controller.reset();
        data.reset();
        drain();
    }
}

// A user who signs in is connecting until the sign-in; the anonymous account
// never signs in, and its panel says nothing of a connection.
TEST_F(workspace_test, OnlyAUserWhoSignsInIsShownConnecting) {
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "registered" : "anonymous");
        open(registered);
        // The panel is made half a second after the layout, so before this there would be no child
        // to read the text from.
        advance(500);
        auto* panel = window->find_optional_child<test_panel>("account_info");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->status_text, registered ? "connecting..." : "");
        controller.reset();
        data.reset();
        drain();
    }
}

// The panel is loaded again on a change, not on every call: two lost connections leave the count
// at 1, the expired session makes it 2 and the sign-in 3.
TEST_F(workspace_test, EqualNotificationsRefreshTheAccountInformationOnce) {
    open(true);
    advance(500);
    ASSERT_EQ(panels_made, 1);
    window->on_connection_lost();
    window->on_connection_lost();
    EXPECT_EQ(panel_loads, 1);
    EXPECT_EQ(window->status_text, "working offline...");
    window->on_session_expired();
    EXPECT_EQ(panel_loads, 2);
    window->on_signed();
    EXPECT_EQ(panel_loads, 3);
    EXPECT_EQ(window->status_text, "");
}

// The status text is the translated format with the error put in, or the English sentence when
// there is no translation or it does not fit. The second row has two placeholders for one value,
// so it falls back.
TEST_F(workspace_test, UploadErrorTexts) {
    struct row {
        const char* table; // the table's "error:upload_error", or none
        const char* error;
        const char* status;
    };
    const row rows[] = {
        {nullptr, "quota", "File upload error, quota."},
        // A translation whose placeholders do not fit: the English text.
        {"Upload %s failed: %s", "quota", "File upload error, quota."},
        {"Upload error (%s)", "a<b", "Upload error (a<b)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.status);
        // The string table is shared by all rows; without clearing it, one row's translation would
        // still be there for the next.
        vqm::string_table::clear();
        if (r.table)
            use_strings(std::string("<string id=\"error:upload_error\">") + r.table + "</string>");
        open(true);
        window->on_upload_error(r.error);
        EXPECT_EQ(window->status_text, r.status);
        // The status text keeps the raw "a<b"; escaping belongs to the step that writes the page,
        // so the page must hold "a&lt;b" and never the raw form.
        if (std::string(r.error) == "a<b") {
            // Shown as text in the title bar's page.
            EXPECT_NE(info_page().find("a&lt;b"), std::string::npos) << info_page();
            EXPECT_EQ(info_page().find("a<b"), std::string::npos) << info_page();
        }
        controller.reset();
        data.reset();
        drain();
    }
    EXPECT_TRUE(platform::win::headless::message_boxes().empty());
}

TEST_F(workspace_test, StatusLineTextIsShownAsText) {
    // Reading the XML turns the entities into "Books & <notes>". The page must escape that text
    // once more, or "<notes>" would be taken for a tag.
    use_strings("<string id=\"status:loading_library\">Books &amp; &lt;notes&gt;</string>");
    open();
    auto* line =
        dynamic_cast<vqm::frame::status_frame*>(window->find_child("client_application_status"));
    ASSERT_TRUE(line && line->status && line->status->page);
    const auto& html = line->status->page->node->tag.html;
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("Books &amp; &lt;notes&gt;"), std::string::npos) << *html;
}

// A write of the user's files that did not take is an error of the status
// line, as text, and stays there when the library has loaded; no message box.
TEST_F(workspace_test, AWriteThatDidNotTakeIsShownOnTheStatusLineAndStays) {
    use_strings("<string id=\"status:loading_library\">Loading</string>");
    open();
    // Looks the line up anew on each call, as the window may have replaced or removed it in
    // between. A missing part gives an empty text, which fails the comparison instead of crashing
    // the test.
    const auto line_page = [this] {
        auto* line = dynamic_cast<vqm::frame::status_frame*>(
            window->find_child("client_application_status"));
        return line && line->status && line->status->page && line->status->page->node->tag.html
                   ? *line->status->page->node->tag.html
                   : std::string();
    };
    window->on_data_unsaved("Not saved to <notes.hcl>");
    drain();
    EXPECT_NE(line_page().find("Not saved to &lt;notes.hcl&gt;"), std::string::npos) << line_page();
    // Both steps would normally change the line: a new status replaces its text, and loading the
    // library removes it. The error has to outlast both.
    window->show_status("status:loading_library");
    load_library();
    EXPECT_NE(line_page().find("Not saved to"), std::string::npos) << line_page();
    EXPECT_TRUE(platform::win::headless::message_boxes().empty());
    EXPECT_FALSE(window->find_child("message"));
}

// Closing drops every child but the wallpaper, even the open screen, and uncovers the background.
// The closing text follows only after 700 ms, as the steps of 699 and 1 show.
TEST_F(workspace_test, ClosingKeepsOnlyTheHomePageAndSaysSoLater) {
    use_strings("<string id=\"msg:closing\">Closing...</string>");
    open();
    advance(500);
    window->update_views(screen("library", "library_view"));
    window->on_closing();
    ASSERT_EQ(window->children.size(), 1u);
    EXPECT_EQ(window->children.begin()->first, "wallpaper");
    EXPECT_FALSE(excluded("background"));
    drain();
    advance(699);
    EXPECT_FALSE(window->find_child("client_application_status"));
    advance(1);
    auto* line =
        dynamic_cast<vqm::frame::status_frame*>(window->find_child("client_application_status"));
    ASSERT_TRUE(line);
    EXPECT_NE(line->status->page->node->tag.html->find("Closing..."), std::string::npos);
}

// Goes through the popup's life: made hidden, placed and shown once its panel reports a size,
// replaced on a status change, and closed by a second press of the button.
TEST_F(workspace_test, TheAccountPopupTogglesAndIsRecreatedOnARefresh) {
    open(true);
    window->on_account_info();
    auto* first =
        dynamic_cast<vqm::frame::account_info_popup*>(window->find_child("account_info_popup"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->find_child(vqm::frame::account_info_popup::panel_name));
    EXPECT_EQ(first->anchor_node, bar()->account_info_button->node);
    EXPECT_FALSE(bat::bc::is_visible(first->element)); // until the panel's size is known
    auto* panel =
        dynamic_cast<test_panel*>(first->find_child(vqm::frame::account_info_popup::panel_name));
    ASSERT_TRUE(panel && panel->links.extent);
    pui::extent_info extent;
    extent.content_height = 77;
    // Plays the panel's part by calling the callback the popup gave it; the height of 77 ends up
    // as the "y" of the popup's "top-right" corner.
    panel->links.extent(extent);
    drain(); // placed at the account button, and shown
    EXPECT_TRUE(bat::bc::is_visible(first->element));
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y",
                                         bat::bc::find_box(first->element, "body_extent"))
                  ->text(),
              "77");

    // A status change while it is open: a fresh popup.
    const auto before = window->children.at("account_info_popup").held;
    // The name stays the same after the refresh, so what the entry holds is compared to tell a new
    // popup from the old one.
    window->on_connection_lost();
    ASSERT_TRUE(window->find_child("account_info_popup"));
    EXPECT_NE(window->children.at("account_info_popup").held, before);
    // The button again: closed.
    window->on_account_info();
    EXPECT_FALSE(window->find_child("account_info_popup"));
}

// The reported height goes straight into the layout's "account_info_extent" box. The clock has not
// moved here, so this does not depend on the panel having been made.
TEST_F(workspace_test, ThePanelsExtentSizesItsPlace) {
    open(true);
    pui::extent_info extent;
    extent.content_height = 123;
    window->on_account_info_extent(extent);
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y",
                                         bat::bc::find_box(layout, "account_info_extent"))
                  ->text(),
              "123");
}

TEST_F(workspace_test, AccountInformationWaitsForTheResolvedLayout) {
    controller = std::make_unique<vqm::central>(nullptr, nullptr, central, proxy);
    controller->user_config = std::make_shared<vqm::user_config>();
    controller->workspace = std::make_unique<workspace>(*controller, proxy);
    window = static_cast<workspace*>(controller->workspace.get());
    // The layout is bound but not resolved, so there is no place for a panel yet. The update must
    // still record the status text.
    bind(main_layout());
    window->update_account_info(true);
    EXPECT_EQ(panels_made, 0);
    EXPECT_EQ(window->status_text, "connecting...");
}

} // namespace

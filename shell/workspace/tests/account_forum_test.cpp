// The account panel's actions, the forums and the feedback dialog of the
// main window, with doubles of the screens (actions_stage.h).
#include "shell/workspace/tests/actions_stage.h"

#include "core/itemtree/item_file.h"
#include "platform/shell/launcher.h"
#include "shell/frames/message_popup.h"
#include "shell/workspace/wall.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace workspace_fixture;

// The feedback form of the default skin, and the home page's box.
const std::string feedback_form =
    box("_feedback_dialog",
        "<content>" +
            box("html",
                "<source>&lt;form method=\"post\"&gt;&lt;textarea name=\"feedback\"&gt;"
                "[bc:feedback_content]&lt;/textarea&gt;&lt;/form&gt;</source>",
                "web") +
            "</content>",
        "p");
// The web box stays empty because the test hands its links straight to the wall's on_navigate, so
// no page has to load first.
const std::string home_page =
    box("wallpaper", "<content>" + box("html_wall", "", "web") + "</content>");

class account_forum : public actions_stage {
protected:
    // A main window whose controller records user switches.
    void open_switching(bool registered) {
        open_window(registered);
        // Each switch is kept as user, slash, password: "ann" with "pw" gives "ann/pw", and a
        // switch with both empty still leaves the record "/".
        controller->new_user_callback = [this](const std::string& user,
                                               const std::string& password) {
            switches.push_back(user + "/" + password);
        };
    }
    // The account popup's panel, as the account button opens it.
    test_panel* popup_panel() {
        // Null when the popup did not open or its panel is not the test's double, so callers
        // assert on the result before using it.
        window->on_account_info();
        auto* popup = child<vqm::frame::account_info_popup>("account_info_popup");
        return popup ? dynamic_cast<test_panel*>(
                           popup->find_child(vqm::frame::account_info_popup::panel_name))
                     : nullptr;
    }
    // The dialog's name ends in a fresh id, so it can only be found by its prefix; an empty result
    // means that no feedback dialog is open.
    std::string feedback_dialog_name() const {
        for (const auto& [name, entry] : window->children)
            if (name.rfind("$$feedback_frame$$_", 0) == 0)
                return name;
        return std::string();
    }
    // The dialog's page posts its form, as the UI side reports it.
    void post_feedback(const std::string& dialog_name, const vqm::frame::dialog::fields& fields) {
        auto* form = child<vqm::frame::dialog>(dialog_name);
        // A fatal assertion in a helper leaves only the helper: the calling test carries on with
        // its next statement.
        ASSERT_TRUE(form);
        const auto html = bat::bc::find_box(form->get_box(), "html");
        // Calls the navigate callback that sits on the dialog's web box. The fields stand for the
        // posted inputs and include the button pressed, such as "send" or "cancel".
        std::get<bat::node_state::navigate_slot>(html->tag.callbacks)("about:blank", fields);
        drain();
    }

    std::vector<std::string> switches;
};

// The first round opens the sign-in screen and the second finds it still open, so two presses must
// leave a single record in signins while the popup goes away in each round.
TEST_F(account_forum, SigningInTwiceOpensOneDialogAndClosesThePopupBothTimes) {
    open_switching(true);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        test_panel* panel = popup_panel();
        ASSERT_TRUE(panel && panel->links.signin);
        panel->links.signin(); // from inside the popup: acted on a turn later
        // The link's function belongs to a panel inside the popup, so the popup has to outlive the
        // call; it may go only once the queue is drained.
        EXPECT_TRUE(window->find_child("account_info_popup"));
        drain();
        EXPECT_FALSE(window->find_child("account_info_popup"));
    }
    ASSERT_EQ(signins.size(), 1u);
    const auto& p = signins[0].params;
    EXPECT_EQ(p.place.name, "signin");
    EXPECT_EQ(p.place.definition, "signin_dialog");
    EXPECT_EQ(p.place.owner, window->client_area);
    EXPECT_EQ(window->views.back(), "signin");
    EXPECT_FALSE(account_button_shown());
    // A verified sign-in switches the user through the controller.
    ASSERT_TRUE(p.new_user);
    p.new_user("ann", "pw");
    EXPECT_EQ(switches, std::vector<std::string>{"ann/pw"});
    // Closing the dialog does not refresh the account.
    const int loads = panel_loads;
    // place.close is the callback the window gave the screen; the child is looked for only after a
    // drain, when queued work has run.
    p.place.close();
    drain();
    EXPECT_FALSE(window->find_child("signin"));
    EXPECT_EQ(panel_loads, loads);
}

// The second call must neither make another screen nor fill the form again.
TEST_F(account_forum, SignUpStartsWithAnEmptyForm) {
    open_switching(false);
    window->signup();
    window->signup();
    ASSERT_EQ(signups.size(), 1u);
    EXPECT_EQ(signups[0].params.method, "quarlo.signup");
    EXPECT_EQ(signups[0].params.place.name, "signup");
    EXPECT_EQ(signups[0].params.place.definition, "signup_dialog");
    // The expected value is a list holding one empty map: fill_form was called exactly once, with
    // no fields. An empty list would mean it was never called.
    EXPECT_EQ(signups[0].frame.lock()->forms,
              (std::vector<std::map<std::string, std::string>>{{}}));
}

TEST_F(account_forum, TheAccountEditorGetsThePictureAndItsCloseRefreshesTheAccount) {
    open_switching(true);
    auto* panel = child<test_panel>("account_info");
    ASSERT_TRUE(panel);
    // Set before the editor opens, because the maker records the parameters as they are at that
    // moment.
    panel->local_image_path = "/pictures/me.png";
    window->user_account();
    window->user_account();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0].params.image_path, "/pictures/me.png");
    EXPECT_EQ(editors[0].params.place.definition, "account_edit_dialog");
    const int loads = panel_loads;
    editors[0].params.place.close();
    drain();
    EXPECT_FALSE(window->find_child("account_editor"));
    // One more load than before the close, unlike the sign-in dialog, whose close leaves the count
    // alone.
    EXPECT_EQ(panel_loads, loads + 1);
}

// The popup goes at once, but the switch must wait for the queue, so that the user is not changed
// while the handler is still running.
TEST_F(account_forum, SigningOutSwitchesAfterTheHandler) {
    open_switching(true);
    test_panel* panel = popup_panel();
    ASSERT_TRUE(panel);
    window->signout();
    EXPECT_FALSE(window->find_child("account_info_popup"));
    EXPECT_TRUE(switches.empty());
    drain();
    // Signing out is a switch with empty user and empty password, which the recorder writes as
    // "/".
    EXPECT_EQ(switches, std::vector<std::string>{"/"});
}

TEST_F(account_forum, TheForgottenPasswordPageOpensInTheBrowser) {
    use_ui_thread();
    open_switching(false);
    // The launch record is static and so shared by the whole process; without clearing it,
    // launches of earlier tests would upset the count below.
    platform::shell::headless_shell::clear_launches();
    window->forgot_password();
    run_ui();
    const auto launched = platform::shell::headless_shell::launches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].back(), "http://site.example/forgotpassword");
}

// Unlike the sign-in and account screens, a second request opens a second forum, so each needs a
// distinct name to be found among the window's children.
TEST_F(account_forum, EachForumFrameHasANameOfItsOwn) {
    open_window();
    window->show_forum();
    window->show_forum();
    ASSERT_EQ(forums.size(), 2u);
    std::vector<std::string> names;
    for (const auto& made : forums) {
        const auto& p = made.params;
        EXPECT_EQ(p.place.name.rfind("$$forum_frame$$_", 0), 0u);
        // The prefix "$$forum_frame$$_" is 16 characters long; what follows it must be a document
        // id.
        EXPECT_TRUE(vqm::doc::library::is_document_id(p.place.name.substr(16)));
        EXPECT_EQ(p.place.definition, "forum");
        EXPECT_EQ(p.place.owner, document_box());
        EXPECT_TRUE(p.books.empty());
        EXPECT_TRUE(window->find_child(p.place.name));
        names.push_back(p.place.name);
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(window->views, names);
    // A message's document opens at its place.
    data->session().set_signed_in(vqm::session_state::verified);
    // The entry passed carries only a docid. The title "Kept" expected below stands in the
    // library's own entry for that id, which the stage puts into its folder "fold".
    forums[0].params.open_location(entry("e", kept_id), std::make_shared<hicl::item>("m", "m1"));
    drain();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].params.title, "Kept");
}

TEST_F(account_forum, TheHomePagesLinksOpenTheForumsAndTheFeedback) {
    open(false, main_layout(true, true, home_page, feedback_form));
    window->show_wall();
    auto* home = child<vqm::frame::wall>("wallpaper");
    ASSERT_TRUE(home);
    // Both links are given without posted fields, and the screens are looked for only after the
    // drain.
    home->on_navigate("#quarlo_event?act_=forums", {});
    home->on_navigate("#quarlo_event?act_=feedback", {});
    drain();
    EXPECT_EQ(forums.size(), 1u);
    const std::string dialog_name = feedback_dialog_name();
    ASSERT_FALSE(dialog_name.empty());
    // The prefix "$$feedback_frame$$_" is 19 characters long, and the rest is the id.
    EXPECT_TRUE(vqm::doc::library::is_document_id(dialog_name.substr(19)));
    auto* form = child<vqm::frame::dialog>(dialog_name);
    EXPECT_EQ(form->owner, document_box());
    // A dialog is no screen of the views.
    EXPECT_EQ(window->views.size(), 1u);
}

TEST_F(account_forum, FeedbackIsWrittenUnderTheUserKeyAndThanked) {
    use_strings("<string id=\"msg:feedback_thanks\">Thanks for your feedback!</string>");
    open(false, main_layout(true, true, "", feedback_form));
    window->show_feedback();
    const std::string dialog_name = feedback_dialog_name();
    ASSERT_FALSE(dialog_name.empty());
    const auto source = bat::bc::find_box(child<vqm::frame::dialog>(dialog_name)->get_box(), "html")
                            ->find_child(bat::bc::bcf_name("source"));
    // The marker [bc:feedback_content] in the form's source must be replaced by nothing, so the
    // user starts with an empty text area.
    EXPECT_EQ(source->text(),
              "<form method=\"post\"><textarea name=\"feedback\"></textarea></form>");

    // The dialog is removed inside its own answer.
    post_feedback(dialog_name, {{"feedback", " \t hi \n "}, {"send", "Send"}});
    EXPECT_FALSE(window->find_child(dialog_name));
    const auto writes = data->of("write_file");
    ASSERT_EQ(writes.size(), 1u);
    const request& w = writes[0];
    EXPECT_EQ(w.user_id, "feedback");
    EXPECT_EQ(w.path.kind, bat::data_manager::request_path::server);
    // The write carries no callback, so its result is not reported back; the thanks appear
    // although the broker double never answers.
    EXPECT_FALSE(w.callback);
    EXPECT_EQ(w.params.at("auto_create"), "");
    const std::string key = data->user_key();
    EXPECT_EQ(key, data->settings().anonymous.key);
    const std::string prefix = "/user/feedback/" + key + "_";
    ASSERT_EQ(w.path.path.rfind(prefix, 0), 0u) << w.path.path;
    // The path is the prefix, a 32-character id and ".hcl"; the same id must name the item inside
    // the file.
    const std::string id = w.path.path.substr(prefix.size(), 32);
    EXPECT_EQ(w.path.path, prefix + id + ".hcl");
    EXPECT_TRUE(vqm::doc::library::is_document_id(id));
    hicl::collection items;
    std::istringstream text(w.params.at("local_text"));
    EXPECT_TRUE(hicl::read(items, text));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->type, "feedback");
    EXPECT_EQ(items[0]->id, id);
    // Only "user" and "text" are stored; the posted "send" button must not end up in the file.
    EXPECT_EQ(items[0]->values.size(), 2u);
    EXPECT_EQ(vqm::doc::entry_text(*items[0], "user"), key);
    // The posted text " \t hi \n " loses its surrounding blanks, tabs and line breaks.
    EXPECT_EQ(vqm::doc::entry_text(*items[0], "text"), "hi");
    auto* thanks = child<vqm::frame::message>("message");
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->text, "Thanks for your feedback!");
}

TEST_F(account_forum, BlankOrCancelledFeedbackWritesNothing) {
    open(false, main_layout(true, true, "", feedback_form));
    struct row {
        const char* name;
        vqm::frame::dialog::fields fields;
    };
    // Every row must close the dialog without a write; the third shows that "cancel" wins even
    // when there is a text.
    const row rows[] = {
        {"spaces only", {{"feedback", "  \t\n "}}},
        {"empty", {{"feedback", ""}}},
        {"cancelled with a text", {{"feedback", "hi"}, {"cancel", "Cancel"}}},
        {"no feedback field", {{"send", "Send"}}},
    };
    // All rows share one window, so each dialog must be gone before the next opens, or the search
    // by prefix could find the old one.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        window->show_feedback();
        const std::string dialog_name = feedback_dialog_name();
        post_feedback(dialog_name, r.fields);
        EXPECT_FALSE(window->find_child(dialog_name));
    }
    EXPECT_TRUE(data->of("write_file").empty());
    EXPECT_FALSE(window->find_child("message"));
    // Looked for once after all rows, so a failure here does not tell which row should have logged
    // the error.
    EXPECT_NE(log().find("ERROR  : quarlo:vqm::frame::workspace::on_feedback_done\n"),
              std::string::npos);
}

} // namespace

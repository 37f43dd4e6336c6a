// The sign-in dialog: what a submission checks, sends and shows, and the
// user switch after the server verified the account.
#include "community/account/tests/account_stage.h"

#include "community/account/signin.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace account_test;
using vqm::frame::signin;

// Posts forms into the sign-in dialog's page and answers its server call by hand. Each test builds
// a dialog with make, submits through follow, answers request 0 if one was sent, and then reads
// the error and status lines. The callback given to the dialog stands at the end of a successful
// sign-in: it records the user and password it receives and whether the cookie file was already
// gone. The fixture's count of closes shows when the dialog asked to be closed.
class signin_dialog : public account_stage {
protected:
    std::shared_ptr<signin> make() {
        const auto p = place("signin", "signin_dialog");
        auto made = std::make_shared<signin>(
            p.close, p.updater, p.controller, p.name, p.definition,
            [this](const std::string& user, const std::string& password) {
                switched.push_back(user + "/" + password);
                // Checked inside the callback because the order matters: a look at the file after
                // the test's steps could not tell whether it went before or after the switch.
                cookie_gone_then = !std::filesystem::exists(cookie);
            },
            p.model, p.owner);
        drain();
        return made;
    }
    layout_pointer html_of(const signin& s) { return bat::bc::find_box(s.element, "html"); }

    std::vector<std::string> switched;
    std::string cookie;
    // Starts false, so a switch that never happens fails the check too.
    bool cookie_gone_then = false;
};

TEST_F(signin_dialog, submissions_and_answers) {
    struct row {
        const char* what;
        fields posted;
        bool sent;
        std::int32_t status = reply_status::ok; // of the answer, when sent
        std::string answer;
        std::string error;       // shown at the end
        std::string logged = ""; // an ERROR line
        int closes = 0;
    };
    // A cancel field wins over filled ones and closes the dialog without sending. A field missing
    // from the form is only logged, the password being looked for before the user name, while a
    // field that is present but empty shows a message to the user.
    const std::vector<row> rows = {
        {"cancel with filled fields",
         {{"username", "jane"}, {"password", "pw"}, {"cancel", ""}},
         false,
         0,
         "",
         "",
         "",
         1},
        {"no field at all: the password is missed first",
         {},
         false,
         0,
         "",
         "",
         "vqm::frame::signin::on_navigate: undefined: password"},
        {"no user name",
         {{"password", "pw"}},
         false,
         0,
         "",
         "",
         "vqm::frame::signin::on_navigate: undefined: username"},
        {"an empty user name",
         {{"username", ""}, {"password", "pw"}},
         false,
         0,
         "",
         "All fields are required."},
        {"an empty password",
         {{"username", "jane"}, {"password", ""}},
         false,
         0,
         "",
         "All fields are required."},
        {"refused with a message",
         {{"username", "jane"}, {"password", "bad"}},
         true,
         reply_status::ok,
         reply_refused("<message>Wrong user name or password.</message>"),
         "Wrong user name or password.",
         "message=Wrong user name or password."},
        {"refused without a message",
         {{"username", "jane"}, {"password", "bad"}},
         true,
         reply_status::ok,
         reply_refused(""),
         "Server error",
         "message=Server error"},
        {"a transport failure",
         {{"username", "jane"}, {"password", "pw"}},
         true,
         reply_status::failed,
         "",
         "Server error."},
        // What the data manager itself knows of the server.
        {"offline",
         {{"username", "jane"}, {"password", "pw"}},
         true,
         reply_status::offline,
         "",
         "The server cannot be reached."},
        {"the call not authorized",
         {{"username", "jane"}, {"password", "pw"}},
         true,
         reply_status::not_authorized,
         "",
         "The server answered with an error."},
    };
    open_account(false);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // All rows share one window and data manager, so the requests and the close count start
        // afresh for each dialog.
        data->got.clear();
        closes = 0;
        auto s = make();
        log();
        follow(html_of(*s), "about:blank", r.posted);
        // Stops the test on a wrong count, since the lines below read the first request.
        ASSERT_EQ(sent().size(), r.sent ? 1u : 0u);
        if (r.sent) {
            const request q = sent()[0];
            EXPECT_EQ(q.tag, "netapi");
            EXPECT_EQ(q.user_id, "signin");
            // Compares the whole map, so a parameter too many fails as well as a missing or
            // changed one.
            EXPECT_EQ(q.params,
                      (std::map<std::string, std::string>{{"username", r.posted.at("username")},
                                                          {"password", r.posted.at("password")},
                                                          {"method", "quarlo.verify_account"},
                                                          {"locale", "en-us"}}));
            // While the call is under way the form is hidden and the status line shows the working
            // text. Every answer in this table is a failure, so afterwards the form must return
            // for another try and the status line must be empty.
            EXPECT_FALSE(bat::bc::is_visible(html_of(*s)));
            EXPECT_NE(line_of(s->element, "text_status").find("status:working"), std::string::npos);
            answer(0, r.status, r.answer);
            EXPECT_TRUE(bat::bc::is_visible(html_of(*s)));
            EXPECT_EQ(line_of(s->element, "text_status"), "");
        }
        const std::string shown = line_of(s->element, "text_error");
        if (r.error.empty()) {
            EXPECT_EQ(shown, "");
        } else {
            // The angle brackets make the match cover the element's whole text: "Server error"
            // from a refusal without a message does not pass for "Server error." from a failed
            // transport.
            EXPECT_NE(shown.find(">" + r.error + "<"), std::string::npos) << shown;
        }
        if (!r.logged.empty()) {
            EXPECT_NE(log().find(r.logged), std::string::npos);
        }
        drain();
        EXPECT_EQ(closes, r.closes);
        // The list is not cleared between rows, because no row verifies an account and a switch in
        // any of them is an error.
        EXPECT_TRUE(switched.empty());
    }
}

TEST_F(signin_dialog, a_verified_account_clears_the_cookies_then_switches_to_the_typed_user) {
    open_account(false);
    cookie = data->store().cookie_path();
    // Puts a real file at the store's cookie path, so that its removal can be seen.
    std::ofstream(cookie) << "cookie";
    auto s = make();
    // The spaces around and inside the values are deliberate: both must reach the switch exactly
    // as typed, untrimmed.
    follow(html_of(*s), "about:blank", {{"username", " jane "}, {"password", " pw x "}});
    answer(0, reply_status::ok, reply_ok("<verified>1</verified>"));
    EXPECT_EQ(switched, std::vector<std::string>{" jane / pw x "});
    EXPECT_TRUE(cookie_gone_then);
    // After a refusal the form comes back, but after a verified account it stays hidden.
    EXPECT_FALSE(bat::bc::is_visible(html_of(*s)));
    EXPECT_EQ(line_of(s->element, "text_error"), "");
    // No password in the log.
    EXPECT_EQ(log().find("pw x"), std::string::npos);
}

TEST_F(signin_dialog, the_servers_words_are_shown_as_text) {
    open_account(false);
    auto s = make();
    follow(html_of(*s), "about:blank", {{"username", "jane"}, {"password", "pw"}});
    // Parsing the reply turns the escaped tags into real ones, so the dialog must escape the
    // message again before putting it in its error line.
    answer(0, reply_status::ok, reply_refused("<message>&lt;b&gt;no&lt;/b&gt;</message>"));
    EXPECT_NE(line_of(s->element, "text_error").find("&lt;b&gt;no"), std::string::npos);
}

TEST_F(signin_dialog, a_dialog_closed_meanwhile_drops_its_answer) {
    open_account(false);
    auto s = make();
    follow(html_of(*s), "about:blank", {{"username", "jane"}, {"password", "pw"}});
    // Drops the test's reference while the request is still unanswered. The data manager keeps its
    // record of the request, so the answer below arrives after the dialog was let go and must not
    // cause a switch.
    s.reset();
    drain();
    answer(0, reply_status::ok, reply_ok(""));
    EXPECT_TRUE(switched.empty());
}

} // namespace

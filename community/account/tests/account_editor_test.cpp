// The account details dialog: the server's information filling the form,
// its delayed busy status, the picture sent, removed or left alone, and the
// password dialog inside it.
#include "community/account/tests/account_stage.h"

#include "community/account/account_editor.h"
#include "community/account/change_password.h"

#include <gtest/gtest.h>

namespace {

using namespace account_test;
using vqm::frame::account_editor;

// The picture address that info() reports; the tests expect the same one in the download and in
// the clearing of the page cache.
const std::string address = "http://s/avatar/jane";

// The server's account information. "anonymous_avatar" is the inverse of `own_picture`: 0 means
// that the user has a picture, though the address is there in both cases.
std::string info(bool own_picture) {
    return "<name>Jane D</name><email>jane@example.com</email><anonymous_avatar>" +
           std::string(own_picture ? "0" : "1") + "</anonymous_avatar><avatar>" + address +
           "</avatar>";
}

class editor : public account_stage {
protected:
    // Opens an editor and drains the queue, so that its first request is already among the sent
    // ones when this returns.
    std::shared_ptr<account_editor> make(const std::string& picture = std::string()) {
        const auto p = place("account_editor", "account_edit_dialog");
        auto made = std::make_shared<account_editor>(p.name, picture, p.controller, p.updater,
                                                     p.close, p.model, p.owner);
        drain();
        return made;
    }
    // An editor whose form shows the user's information and picture.
    std::shared_ptr<account_editor> filled_editor() {
        // Cleared before and after: answer() and answer_path() pick requests by index, here 0 for
        // the information and 1 for the picture, and the test that follows can count its own from
        // 0.
        data->got.clear();
        auto e = make();
        answer(0, reply_status::ok, reply_ok(info(true)));
        answer_path(1, reply_status::ok, picture);
        data->got.clear();
        return e;
    }
    std::string status_line(const account_editor& e) { return line_of(e.element, "text_status"); }
    // Posts the form as its done button does, which is told by the "done" key. The default values
    // pass every check.
    void submit(account_editor& e,
                fields posted = {{"name", "Jane D"}, {"email", "jane@example.com"}}) {
        posted["done"] = "";
        follow(e.form_box(), "about:blank", posted);
    }

    // The file handed over as the downloaded picture; a test has to set it before it calls
    // filled_editor().
    std::string picture;
};

// The busy status appears once 700 ms have passed without an answer, so the two rounds sit on
// either side of that limit.
TEST_F(editor, a_quick_answer_shows_no_status_a_slow_one_does) {
    open_account(true);
    for (const int ms : {699, 700}) {
        SCOPED_TRACE(ms);
        data->got.clear();
        auto e = make();
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].tag, "netapi");
        EXPECT_EQ(sent()[0].user_id, "get_info");
        EXPECT_EQ(sent()[0].params,
                  (std::map<std::string, std::string>{{"method", "quarlo.get_my_info"}}));
        advance(ms);
        EXPECT_EQ(status_line(*e).empty(), ms < 700);
        answer(0, reply_status::ok, reply_ok(info(false)));
        // Far beyond the limit: in the 699 ms round this shows that the answer also called off the
        // status that was still due.
        advance(1000);
        // A status that showed stays while the user edits.
        EXPECT_EQ(status_line(*e).empty(), ms < 700);
        EXPECT_TRUE(bat::bc::is_visible(e->form_box()));
    }
}

// The editor starts with a picture from its creator, but the server's word that the user has none
// wins: the path is cleared, the page shows the stock picture, and no second request goes out.
TEST_F(editor, no_picture_of_their_own_downloads_nothing) {
    open_account(true);
    auto e = make("/old/picture.png");
    EXPECT_EQ(e->picture_path, "/old/picture.png");
    answer(0, reply_status::ok, reply_ok(info(false)));
    EXPECT_EQ(sent().size(), 1u);
    const std::string page = page_of(e->form_box());
    EXPECT_NE(page.find("name=\"name\" value=\"Jane D\""), std::string::npos) << page;
    EXPECT_NE(page.find("value=\"jane@example.com\""), std::string::npos);
    EXPECT_NE(page.find("src=\"media/no_user.png\""), std::string::npos);
    EXPECT_NE(page.find("<span>hidden</span>"), std::string::npos);
    EXPECT_TRUE(e->picture_path.empty());
    EXPECT_TRUE(e->current_picture.empty());
}

// A user with a picture costs a second request, for the address given in the information. The page
// is read only after that one is answered too.
TEST_F(editor, the_users_picture_is_downloaded_into_the_form) {
    open_account(true);
    picture = picture_file("jane.png", 20, 20);
    auto e = make();
    answer(0, reply_status::ok, reply_ok(info(true)));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].tag, "page");
    EXPECT_EQ(sent()[1].user_id, "avatar.img");
    EXPECT_EQ(sent()[1].path.path, address);
    answer_path(1, reply_status::ok, picture);
    const std::string page = page_of(e->form_box());
    EXPECT_NE(page.find("src=\"" + picture + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("<span>visible</span>"), std::string::npos);
}

// With no information to show, the form is never created. A failed request leaves an error line,
// while a refusal by the server opens a message box with its words.
TEST_F(editor, failures_and_refusals_of_the_information) {
    open_account(true);
    {
        auto e = make();
        answer(0, reply_status::failed);
        EXPECT_NE(line_of(e->element, "text_error").find("Server error."), std::string::npos);
        EXPECT_FALSE(e->form_control);
    }
    data->got.clear();
    {
        // A data manager that never tried the server says it could not.
        auto e = make();
        answer(0, reply_status::offline);
        EXPECT_NE(line_of(e->element, "text_error").find(">The server cannot be reached.<"),
                  std::string::npos);
        EXPECT_FALSE(e->form_control);
    }
    data->got.clear();
    auto e = make();
    answer(0, reply_status::ok, reply_refused("<message>You are not signed in.</message>"));
    ASSERT_TRUE(message_of(*e));
    EXPECT_EQ(message_of(*e)->text, "You are not signed in.");
    EXPECT_FALSE(e->form_control);
}

// The picture has three outcomes on submission, and each must send its own fields and no others.
TEST_F(editor, the_three_ways_of_done) {
    open_account(true);
    const std::string chosen = picture_file("new.png");
    picture = picture_file("jane.png", 20, 20);
    // `before` is what the user does to the picture ahead of submitting, `picture_fields` what
    // this adds to the request, and `file` whether "avatar" goes as a file.
    struct row {
        const char* what;
        std::function<void(account_editor&)> before;
        bool cache_cleared;
        std::map<std::string, std::string> picture_fields;
        bool file;
    };
    const std::vector<row> rows = {
        {"the picture left as it was", [](account_editor&) {}, false, {}, false},
        {"the picture removed",
         [](account_editor& e) { e.remove_profile_picture({}); },
         true,
         {{"remove_avatar", "1"}},
         false},
        {"a new picture",
         [&chosen](account_editor& e) { e.on_select_picture_file(chosen, {}); },
         false,
         {{"avatar", "file:" + chosen}},
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto e = filled_editor();
        r.before(*e);
        submit(*e);
        // Index of the account request: 0 as a rule, 1 when clearing the cached picture comes
        // first.
        std::size_t next = 0;
        if (r.cache_cleared) {
            ASSERT_GE(sent().size(), 1u);
            EXPECT_EQ(sent()[0].tag, "clear_page_cache");
            EXPECT_EQ(sent()[0].path.path, address);
            next = 1;
        }
        // Exactly one request beyond the optional clearing, so nothing else may slip out with the
        // submission.
        ASSERT_EQ(sent().size(), next + 1);
        const request q = sent()[next];
        // The whole form travels, so even the empty "done" of the button is expected. The whole
        // maps are compared, which catches a stray "remove_avatar" as well as a missing one.
        std::map<std::string, std::string> expected = {{"name", "Jane D"},
                                                       {"email", "jane@example.com"},
                                                       {"done", ""},
                                                       {"method", "quarlo.update_account_info"},
                                                       {"locale", "en-us"}};
        expected.insert(r.picture_fields.begin(), r.picture_fields.end());
        EXPECT_EQ(q.params, expected);
        EXPECT_EQ(q.is_file_param("avatar"), r.file);
    }
}

// The downloaded picture is still the form's after two failed attempts, so the third submission
// must neither remove it nor upload it again.
TEST_F(editor, a_turned_down_submission_does_not_count_as_removing_the_picture) {
    open_account(true);
    picture = picture_file("jane.png", 20, 20);
    auto e = filled_editor();
    // A check fails, then the server refuses: the picture stays the form's.
    submit(*e, {{"name", "Jane D"}, {"email", "bad"}});
    // The bad address is caught by the form's own checks, so no request is made.
    EXPECT_TRUE(sent().empty());
    submit(*e);
    ASSERT_EQ(sent().size(), 1u);
    answer(0, reply_status::ok, reply_refused("<message>No.</message>"));
    // Forgets the refused request, so that index 0 below is the new submission.
    data->got.clear();
    submit(*e);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].tag, "netapi");
    EXPECT_FALSE(sent()[0].params.count("remove_avatar"));
    EXPECT_FALSE(sent()[0].params.count("avatar"));
    EXPECT_EQ(e->picture_path, picture);
}

// Follows the password dialog through its whole life: it opens in the editor's content box, hides
// the editor's form, sends its own request, and gives the form back when its message is confirmed.
TEST_F(editor, the_password_dialog_opens_inside_and_gives_the_form_back) {
    open_account(true);
    picture = picture_file("jane.png", 20, 20);
    auto e = filled_editor();
    // The "change_psw" key makes this a request for the dialog rather than a submission of the
    // account form.
    follow(e->form_box(), "about:blank",
           {{"name", "Jane D"}, {"email", "jane@example.com"}, {"change_psw", ""}});
    auto* dialog = e->find_child<vqm::frame::change_password>("change_psw");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->element->parent, e->element->find_child(bat::bc::bcf_name("content")).get());
    EXPECT_TRUE(e->form_box()->tag.suppressed);
    EXPECT_EQ(dialog->form_fields(),
              (std::vector<std::string>{"current_password", "password", "password2"}));
    // Its submission: the three fields and the method.
    follow(dialog->form_box(), "about:blank",
           {{"current_password", "old-pw"},
            {"password", "new-pw1"},
            {"password2", "new-pw1"},
            {"done", ""}});
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].params.at("method"), "quarlo.change_password");
    EXPECT_EQ(sent()[0].params.at("current_password"), "old-pw");
    // The editor's picture must not leak into the password request, although both dialogs share
    // the submission code.
    EXPECT_FALSE(sent()[0].params.count("avatar"));
    answer(
        0, reply_status::ok,
        reply_ok("<message_code>msg:password_changed</message_code><message>Changed.</message>"));
    ASSERT_TRUE(message_of(*dialog));
    EXPECT_EQ(message_of(*dialog)->text, "Changed.");
    // Stands for pressing "ok" in the message box. The close it causes is queued, so the dialog
    // goes only as the queue is drained.
    message_of(*dialog)->on_navigate("#event?act_=ok", {});
    drain();
    drain();
    EXPECT_FALSE(e->find_child("change_psw"));
    EXPECT_FALSE(e->form_box()->tag.suppressed);
    // Only the inner dialog closed; the editor's own close callback was never called.
    EXPECT_EQ(closes, 0);
}

} // namespace

// The account form: its checks, what a submission sends (the chosen
// picture alone as a file), the page filled again after a picture change,
// the links that are not the form, and the server's answers.
#include "community/account/tests/account_stage.h"

#include "community/account/account_editor.h"
#include "community/account/change_password.h"
#include "community/account/signin.h"
#include "community/account/signup.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "layout/bcf/layout_file.h"
#include "platform/html/document/html_document.h"
#include "platform/shell/launcher.h"

#include "tests/fixtures/camera_photo.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace account_test;
using vqm::frame::signup;

// A registration form that passes every check.
fields filled() {
    // The baseline the tests alter: both passwords match, and there is no current_password field,
    // so a test that wants that rule checked has to add the field itself.
    return {{"name", "Jane D"},      {"username", "jane"},     {"email", "jane@example.com"},
            {"password", "secret1"}, {"password2", "secret1"}, {"done", ""}};
}

// Fixture for the registration form on the account stage. The tests call open_account() before
// make() or place(), and reach the form's page through form_of().
class signup_form : public account_stage {
protected:
    // Builds the form the way the dialog opens: fill_form({}) writes the page with no posted
    // values, and drain() runs the work this queued, so that a test starts from a settled form.
    std::shared_ptr<signup> make() {
        const auto p = place("signup", "signup_dialog");
        auto made = std::make_shared<signup>(p.close, p.updater, p.controller, p.name, p.definition,
                                             "quarlo.signup", p.model, p.owner);
        made->fill_form({});
        drain();
        return made;
    }
    layout_pointer form_of(const signup& s) { return s.form_box(); }
};

// Repeats a whole string, which std::string(count, char) cannot do for a character of several
// bytes: "\xC3\xA9" taken 128 times gives 256 bytes but 128 characters.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each row changes a few fields of filled() and names the exact text check_fields() must return,
// "" meaning that every rule passed. Rows with two bad fields pin the order of the rules: with
// both names empty, the user name's message is the one expected.
TEST(signup_checks, the_first_failing_rule_wins) {
    const std::string bad =
        "The user name cannot have spaces or any of these characters: / * \\ ; : , \"";
    struct row {
        const char* what;
        fields changed; // over filled(); a value "-" removes the field
        std::string shown;
    };
    // The limits are 128 characters for the display name and the passwords, 64 for the user name
    // and 254 for the e-mail. The row at the limit has an e-mail of 250 + 4 = 254 characters and a
    // display name of 256 bytes in 128 characters, so counting bytes would fail it. The rows of
    // 10,000 characters also break a later rule, spaces or e-mail format, and so show that length
    // is checked first.
    const std::vector<row> rows = {
        {"all well", {}, ""},
        {"empty display and user names: rule 1",
         {{"name", ""}, {"username", ""}},
         "Enter your username."},
        {"empty user name", {{"username", ""}}, "Enter your username."},
        {"a user name with a space: rule 3", {{"username", "jane "}}, bad},
        {"a user name with a double quote", {{"username", "ja\"ne"}}, bad},
        {"an empty current password", {{"current_password", ""}}, "Enter your current password"},
        {"an empty e-mail", {{"email", ""}}, "e-mail is required"},
        {"a bad e-mail", {{"email", "jane@"}}, "The email format isn't right."},
        {"5 characters fail rule 7 before rule 9",
         {{"password", "abcde"}, {"password2", "x"}},
         "The password must be at least 6 characters long."},
        {"6 characters with a space: rule 8",
         {{"password", "abc de"}, {"password2", "abc de"}},
         "The password cannot have spaces."},
        {"different passwords", {{"password2", "secret2"}}, "The passwords don't match."},
        {"no password2: rule 9 never runs", {{"password2", "-"}}, ""},
        {"no e-mail field: rules 5 and 6 never run", {{"email", "-"}}, ""},
        {"values are not trimmed", {{"password", " secret1"}}, "The password cannot have spaces."},
        // Each field's length, in characters, up to its limit and one over.
        {"every field at its limit",
         {{"name", repeat("\xC3\xA9", 128)},
          {"username", std::string(64, 'j')},
          {"email", std::string(250, 'j') + "@x.c"},
          {"current_password", std::string(128, 'c')},
          {"password", std::string(128, 'p')},
          {"password2", std::string(128, 'p')}},
         ""},
        {"a display name of 10,000 characters",
         {{"name", std::string(10000, 'n')}},
         "The display name can have at most 128 characters."},
        {"a display name one character too long",
         {{"name", repeat("\xC3\xA9", 129)}},
         "The display name can have at most 128 characters."},
        {"a user name of 10,000 characters, spaces and all",
         {{"username", std::string(10000, ' ')}},
         "The user name can have at most 64 characters."},
        {"an e-mail of 10,000 characters, before its format",
         {{"email", std::string(10000, 'e')}},
         "The e-mail address can have at most 254 characters."},
        {"a current password too long",
         {{"current_password", std::string(129, 'c')}},
         "The current password can have at most 128 characters."},
        {"a new password too long",
         {{"password", std::string(129, 'p')}, {"password2", std::string(129, 'p')}},
         "The password can have at most 128 characters."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fields posted = filled();
        // A removed field is not the same as an empty one: a rule is skipped when its field is
        // absent, while "" is checked and refused. No row can therefore post a literal "-".
        for (const auto& [k, v] : r.changed) {
            if (v == "-")
                posted.erase(k);
            else
                posted[k] = v;
        }
        EXPECT_EQ(signup::check_fields(posted), r.shown);
    }
}

// Each dialog names itself in its title line (the raw marker when nothing
// filled it).
TEST_F(signup_form, each_account_dialog_has_its_own_title) {
    open_account(true);
    // The definition is left empty because p.definition is not used here: signin and signup are
    // given their dialog names directly, and the other two constructors are passed none.
    const auto p = place("dialog", "");
    // Looks for "html" inside "frame_title" and not in the whole frame, because a dialog's form
    // can have the same name: the sign-in form's box is called "html" too.
    const auto title = [](const vqm::frame::active& frame) {
        return page_of(bat::bc::find_box(bat::bc::find_box(frame.element, "frame_title"), "html"));
    };
    const auto in = std::make_shared<vqm::frame::signin>(
        p.close, p.updater, p.controller, p.name, "signin_dialog",
        [](const std::string&, const std::string&) {}, p.model, p.owner);
    EXPECT_EQ(title(*in), "Sign in");
    const auto up = std::make_shared<signup>(p.close, p.updater, p.controller, p.name,
                                             "signup_dialog", "quarlo.signup", p.model, p.owner);
    EXPECT_EQ(title(*up), "Sign up");
    const auto details = std::make_shared<vqm::frame::account_editor>(
        p.name, std::string(), p.controller, p.updater, p.close, p.model, p.owner);
    EXPECT_EQ(title(*details), "Account Details");
    const auto password = std::make_shared<vqm::frame::change_password>(
        p.close, p.name, p.controller, p.updater, p.model, p.owner);
    EXPECT_EQ(title(*password), "New Password");
    // Runs the work the four frames queued while they are all still in scope.
    drain();
}

namespace {

// The relative luminance of a colour "#rrggbb" and the contrast of two, as
// the web's accessibility guidelines measure them (1 to 21).
double luminance(const std::string& colour) {
    // Reads the two hex digits at an offset, 1, 3 or 5 after the "#", scales them to 0..1 and
    // undoes the sRGB curve. The text has to be "#rrggbb": std::stoi throws when it finds no hex
    // digit.
    const auto channel = [&colour](int at) {
        const double c =
            std::stoi(colour.substr(static_cast<std::size_t>(at), 2), nullptr, 16) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so "#FFFFFF" gives 1.0 and "#000000" gives 0.
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

// The lighter colour goes on top, so the order of the arguments does not matter. White and black
// give (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
double contrast(const std::string& a, const std::string& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Brings hex colours to one letter case, so that "#ffffff" and "#FFFFFF" compare equal. The cast
// to unsigned char is needed because std::toupper is undefined for negative values.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The element a page shows at a point, laid out with the shipped skin's
// style sheet.
platform::html::element shown_at(platform::html::document& d, const std::string& page, int x,
                                 int y) {
    // The size and the style sheet are set before the page is loaded, and the points the callers
    // ask for lie inside these 480 by 60 pixels. The document belongs to the caller, who goes on
    // to ask it and the returned element for their styles.
    d.set_viewport(480, 60);
    d.set_host_css(test_fixtures::read_file(std::string(test_paths::source_dir()) +
                                            "/resources/skins/default/common.css"));
    d.load_html(page, "");
    return d.element_from_point(x, y);
}

} // namespace

// An account dialog's error line reads on the dialog: in the shipped skin its
// text stands on the dialog's face (the line's white keyed out) at a
// contrast of at least 4.5 to 1, as large as the dialog's labels.
TEST_F(signup_form, each_account_dialogs_error_line_reads_on_its_face) {
    open_account(true);
    const auto p = place("dialog", "");
    // The frames below are built on the model from place(), while the face colour, the key colour
    // and the label's page are read from this shipped layout.
    const auto layout = bat::bc::load_bcf_file(std::string(test_paths::source_dir()) +
                                               "/resources/skins/default/layout.bcf");
    ASSERT_TRUE(layout);
    // Pairs each definition in the shipped layout with the name of its form box, "html" for
    // sign-in and "html_form" for the rest, and with a live frame. The common base pointer lets
    // one loop call show_error() on all of them.
    const struct {
        const char* definition;
        const char* form_box;
        std::shared_ptr<vqm::frame::document> frame;
    } dialogs[] = {
        {"_signin_dialog", "html",
         std::make_shared<vqm::frame::signin>(
             p.close, p.updater, p.controller, p.name, "signin_dialog",
             [](const std::string&, const std::string&) {}, p.model, p.owner)},
        {"_signup_dialog", "html_form",
         std::make_shared<signup>(p.close, p.updater, p.controller, p.name, "signup_dialog",
                                  "quarlo.signup", p.model, p.owner)},
        {"_account_edit_dialog", "html_form",
         std::make_shared<vqm::frame::account_editor>(p.name, std::string(), p.controller,
                                                      p.updater, p.close, p.model, p.owner)},
        {"_change_password", "html_form",
         std::make_shared<vqm::frame::change_password>(p.close, p.name, p.controller, p.updater,
                                                       p.model, p.owner)},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.definition);
        const auto definition = bat::bc::find_box(layout, d.definition);
        ASSERT_TRUE(definition);
        const std::string face =
            upper(bat::bc::get_attribute_or(bat::bc::find_box(definition, "face"), "color", ""));
        // A missing face box or colour ends up as "" and stops here. luminance() cuts the text at
        // fixed places, so it must be "#" and six digits before it gets there.
        ASSERT_EQ(face.size(), 7u);
        // The colour of the error line that is made transparent when the line is drawn over the
        // dialog.
        const std::string keyed = upper(bat::bc::get_attribute_or(
            bat::bc::find_box(bat::bc::find_box(definition, "text_error"), "html"), "key_color",
            ""));

        // The message has to be shown before line_of() reads the line, since the page is probed
        // for its text: x = 240 is the middle of the 480 pixel viewport, and hitting a SPAN proves
        // that the point lies on the message and not on the bare background.
        d.frame->show_error("error:password_short", "");
        platform::html::document line;
        const platform::html::element error =
            shown_at(line, line_of(d.frame->element, "text_error"), 240, 16);
        ASSERT_EQ(error.tag_name(), "SPAN");
        // The page's background must equal the key colour exactly. Otherwise it would stay visible
        // behind the text, and the contrast with the dialog's face, measured next, would say
        // nothing about what the user sees.
        EXPECT_EQ(upper(line.body().current_style("background-color")), keyed);
        const std::string colour = upper(error.current_style("color"));
        EXPECT_GE(contrast(colour, face), 4.5) << colour << " on " << face;

        platform::html::document form;
        // The label comes from the form's source text in the shipped layout, not from the frame's
        // filled page. It is laid out by the same helper as the error line, so the two computed
        // font sizes can be compared as text.
        const platform::html::element label =
            shown_at(form,
                     bat::bc::get_child_text(bat::bc::bcf_name("source"),
                                             bat::bc::find_box(definition, d.form_box), ""),
                     20, 19);
        ASSERT_EQ(label.tag_name(), "LABEL");
        EXPECT_EQ(error.current_style("font-size"), label.current_style("font-size"));
    }
    drain();
}

// One forbidden space in the user name must stop the submission before any request is made and
// leave the form on screen to be corrected. The text looked for ends in a double quote, so the
// line has to hold that character unescaped.
TEST_F(signup_form, a_failed_rule_shows_its_text_and_sends_nothing) {
    open_account(false);
    auto s = make();
    fields posted = filled();
    posted["username"] = "a b";
    follow(form_of(*s), "about:blank", posted);
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(line_of(s->element, "text_error")
                  .find("cannot have spaces or any of these characters: / * \\ ; : , \""),
              std::string::npos)
        << line_of(s->element, "text_error");
    EXPECT_TRUE(bat::bc::is_visible(form_of(*s)));
}

// Every row makes a fresh form, so a picture chosen in one cannot reach the next. The typed
// "file:" row expects the same kind of avatar text as a chosen picture, and only is_file_param()
// tells the two apart.
TEST_F(signup_form, requests_with_and_without_a_picture) {
    open_account(false);
    const std::string picture = picture_file("me.png");
    const std::string typed_file = file("secret.txt", "not to be sent");
    struct row {
        const char* what;
        bool picture;
        fields extra;
        std::map<std::string, std::string> expected; // over filled()
        bool avatar_is_file;
    };
    // An empty remove_avatar field is expected to go out as "1" when no picture is chosen, while a
    // "0" posted along with a chosen picture stays "0".
    const std::vector<row> rows = {
        {"a chosen picture", true, {}, {{"avatar", "file:" + picture}}, true},
        {"a chosen picture keeps the page's remove_avatar",
         true,
         {{"remove_avatar", "0"}},
         {{"avatar", "file:" + picture}, {"remove_avatar", "0"}},
         true},
        {"no picture, a remove_avatar field",
         false,
         {{"remove_avatar", ""}},
         {{"remove_avatar", "1"}},
         false},
        {"no picture", false, {}, {}, false},
        {"a typed file: value travels as text",
         false,
         {{"avatar", "file:" + typed_file}},
         {{"avatar", "file:" + typed_file}},
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Forgets the requests of the row before, so that exactly one request can be expected from
        // this one.
        data->got.clear();
        auto s = make();
        if (r.picture)
            s->on_select_picture_file(picture, {});
        fields posted = filled();
        // insert() leaves keys that already exist untouched. The extra fields work because
        // filled() has neither avatar nor remove_avatar; a row meant to change an existing field
        // would need an assignment.
        posted.insert(r.extra.begin(), r.extra.end());
        follow(form_of(*s), "about:blank", posted);
        ASSERT_EQ(sent().size(), 1u);
        const request q = sent()[0];
        EXPECT_EQ(q.tag, "netapi");
        EXPECT_EQ(q.user_id, "signup");
        // The whole parameter map is compared, so a parameter too many fails as surely as a
        // missing one. All posted fields are expected to go out as they are, password2 and done
        // included.
        std::map<std::string, std::string> expected = filled();
        expected["method"] = "quarlo.signup";
        expected["locale"] = "en-us";
        for (const auto& [k, v] : r.expected)
            expected[k] = v;
        EXPECT_EQ(q.params, expected);
        EXPECT_EQ(q.is_file_param("avatar"), r.avatar_is_file);
        EXPECT_EQ(q.file_params.size(), r.avatar_is_file ? 1u : 0u);
        // Once the request is out the form is hidden, and the address is kept in the frame:
        // answers_of_the_server expects to find it in the text about the verification mail.
        EXPECT_FALSE(bat::bc::is_visible(form_of(*s)));
        EXPECT_EQ(s->email, "jane@example.com");
    }
}

// A chosen file is read before anything is sent: one that is no picture is
// refused with a message, and a large picture goes as a copy scaled down
// to the panel's square.
TEST_F(signup_form, a_chosen_file_is_refused_unless_a_picture_and_sent_small) {
    open_account(false);
    auto s = make();
    const std::string fake = file("fake.png", "this is not a picture");
    s->on_select_picture_file(fake, filled());
    EXPECT_TRUE(s->picture_path.empty());
    EXPECT_NE(line_of(s->element, "text_error").find("is not a picture"), std::string::npos)
        << line_of(s->element, "text_error");

    struct row {
        unsigned width, height;
        unsigned sent_width, sent_height;
        bool itself;
    };
    // A large picture is scaled until its shorter side is 64: 400x200 becomes 400 * 64 / 200 = 128
    // by 64, and 1000x1000 becomes 64x64. A picture of 64x30 is not enlarged and goes as the
    // chosen file itself.
    for (const row& r : {row{64, 30, 64, 30, true}, row{1000, 1000, 64, 64, false},
                         row{400, 200, 128, 64, false}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        const std::string chosen = picture_file("me.jpg", r.width, r.height);
        s->on_select_picture_file(chosen, filled());
        ASSERT_FALSE(s->picture_path.empty());
        EXPECT_EQ(s->picture_path == chosen, r.itself);
        const auto sent = pui::load_image(s->picture_path);
        EXPECT_EQ(sent->width(), r.sent_width);
        EXPECT_EQ(sent->height(), r.sent_height);
        // The first row comes right after the refused file, so this also shows that a good choice
        // clears the message the bad one left.
        EXPECT_EQ(line_of(s->element, "text_error"), "");
    }
    // A fake chosen after a picture leaves the picture chosen.
    const std::string kept = s->picture_path;
    s->on_select_picture_file(fake, filled());
    EXPECT_EQ(s->picture_path, kept);
    data->got.clear();
    follow(form_of(*s), "about:blank", filled());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].params.at("avatar"), "file:" + kept);
}

// A phone's photograph (24 M pixels) chosen as the account's picture goes
// as the panel's small copy: decoded at about that size, where decoded
// whole the picture helper's limits would end it and refuse it as no
// picture.
TEST_F(signup_form, a_camera_photo_chosen_as_the_picture_is_sent_small) {
    open_account(false);
    auto s = make();
    const std::string photo = (dir / "photo.jpg").string();
    test_fixtures::write_camera_photo(photo);
    // Made after the photo is written and kept as a named local, so it lasts while the photo is
    // chosen and until the test ends.
    test_fixtures::camera_photo_limits limits;
    s->on_select_picture_file(photo, filled());
    ASSERT_FALSE(s->picture_path.empty()) << line_of(s->element, "text_error");
    EXPECT_NE(s->picture_path, photo);
    const auto sent = pui::load_image(s->picture_path);
    // 96 by 64 has the shorter side at 64, the same result the smaller pictures give: 64 * 3 / 2 =
    // 96 for a photo with sides of 3 to 2.
    EXPECT_EQ(sent->width(), 96u);
    EXPECT_EQ(sent->height(), 64u);
    EXPECT_EQ(line_of(s->element, "text_error"), "");
}

TEST_F(signup_form, typed_values_survive_a_picture_change_as_typed) {
    open_account(false);
    auto s = make();
    const std::string picture = picture_file("me.png");
    // Six characters without a space, so it is valid as a password too. Written into the page
    // unescaped, the quote would end the value attribute and the "<" could start a tag; the page
    // must hold a&quot;b&lt;c1 instead.
    const std::string typed = "a\"b<c1";
    fields posted = filled();
    posted["name"] = typed;
    posted["password"] = typed;
    s->on_select_picture_file(picture, posted);
    std::string page = page_of(form_of(*s));
    EXPECT_NE(page.find("name=\"name\" value=\"a&quot;b&lt;c1\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"password\" value=\"a&quot;b&lt;c1\""), std::string::npos);
    EXPECT_NE(page.find("src=\"" + file_url_from_path(picture) + "\""), std::string::npos);
    EXPECT_NE(page.find("<span>visible</span>"), std::string::npos);
    // The picture is small enough to be used itself, so the path is the chosen one and not that of
    // a copy. Its folder is remembered in the user's settings.
    EXPECT_EQ(s->picture_path, picture);
    EXPECT_EQ(controller->user_config->image_folder, dir.string());
    // Removed again: the default picture, the removal hidden.
    s->remove_profile_picture(posted);
    page = page_of(form_of(*s));
    EXPECT_NE(page.find("src=\"media/no_user.png\""), std::string::npos);
    EXPECT_NE(page.find("<span>hidden</span>"), std::string::npos);
    EXPECT_NE(page.find("value=\"a&quot;b&lt;c1\""), std::string::npos);
    EXPECT_TRUE(s->picture_path.empty());
    // A cancelled picker changes nothing.
    s->on_select_picture_file(std::string(), {});
    EXPECT_TRUE(s->picture_path.empty());
}

TEST_F(signup_form, links_outside_the_form_leave_the_program_only_for_the_web_or_mail) {
    // Comes before the account is opened. Launches are counted only after run_ui() has run what
    // was posted to this thread.
    use_ui_thread();
    open_account(false);
    auto s = make();
    // A page of the program's own data folder, which the desktop would open.
    const std::filesystem::path own = data->store().user_folder();
    // The file really exists, so a launch that does not happen cannot be put down to a missing
    // page. The temporary stream closes at the end of the statement, which puts the content on
    // disk before the link is followed.
    std::ofstream(own / "page.html") << "<p>x</p>";
    const std::string own_page = file_url_from_path((own / "page.html").string());
    for (const std::string& url :
         {std::string("http://site.example/terms"), std::string("mailto:help@site.example"),
          own_page, std::string("#somewhere"), std::string("javascript:x()")}) {
        SCOPED_TRACE(url);
        platform::shell::headless_shell::clear_launches();
        follow(form_of(*s), url, {{"username", "x"}});
        run_ui();
        // rfind(text, 0) == 0 asks whether the address starts with the text. Of the five addresses
        // the first two do; the local page, the fragment and the script must launch nothing.
        const bool web = url.rfind("http", 0) == 0 || url.rfind("mailto", 0) == 0;
        EXPECT_EQ(platform::shell::headless_shell::launches().size(), web ? 1u : 0u);
        // The fields posted along with such a link must not be taken for a submission.
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(signup_form, answers_of_the_server) {
    const std::string mail = "<string id=\"msg:verification_email\">Mail sent to %s.</string>";
    // Two places for one address: this text cannot be filled in, which forces the fallback to the
    // server's own message.
    const std::string misfit = "<string id=\"msg:verification_email\">%s and %s</string>";
    struct row {
        const char* what;
        std::int32_t status;
        std::string body;
        std::string error;   // in the error line, the form back
        std::string message; // in a message box, the form hidden
        std::string strings = "";
    };
    // The order of choice for an accepted answer: the string table's text for the code, then the
    // server's message, then the fixed sentence. The address replaces %s in either of the first
    // two. A refusal shows the server's message, or "Server error." without one.
    const std::vector<row> rows = {
        {"refused with a message", reply_status::ok,
         reply_refused("<message>Name taken.</message>"), "Name taken.", ""},
        {"refused without one", reply_status::ok, reply_refused(""), "Server error.", ""},
        {"offline", reply_status::offline, "", "The server cannot be reached.", ""},
        {"accepted without a code", reply_status::ok, reply_ok(""), "",
         "Registration completed, you can sign into your account now."},
        {"the server's message when the table lacks the code", reply_status::ok,
         reply_ok("<message_code>msg:unknown</message_code><message>Welcome!</message>"), "",
         "Welcome!"},
        {"a verification mail names the address", reply_status::ok,
         reply_ok("<message_code>msg:verification_email</message_code><message>m</message>"), "",
         "Mail sent to jane@example.com.", mail},
        {"a table text that does not fit the address: the server's message", reply_status::ok,
         reply_ok(
             "<message_code>msg:verification_email</message_code><message>Sent to %s.</message>"),
         "", "Sent to jane@example.com.", misfit},
    };
    open_account(false);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The table is shared by the whole process, so the strings of one row would otherwise
        // decide the text of the next.
        vqm::string_table::clear();
        if (!r.strings.empty())
            use_strings(r.strings);
        data->got.clear();
        closes = 0;
        auto s = make();
        follow(form_of(*s), "about:blank", filled());
        // Index 0 is this row's own request, because the list was emptied before the form was
        // submitted.
        answer(0, r.status, r.body);
        auto* box = message_of(*s);
        if (r.message.empty()) {
            EXPECT_FALSE(box);
            EXPECT_TRUE(bat::bc::is_visible(form_of(*s)));
            // The ">" and "<" around the text require it to be the entire content of an element: a
            // longer message that merely contains "Name taken." does not match.
            EXPECT_NE(line_of(s->element, "text_error").find(">" + r.error + "<"),
                      std::string::npos)
                << line_of(s->element, "text_error");
            continue;
        }
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text, r.message);
        EXPECT_FALSE(bat::bc::is_visible(form_of(*s)));
        // Stands for a press on the box's OK button.
        box->on_navigate("#event?act_=ok", {});
        drain();
        // A second round runs work that the first one may have queued, so that the close has been
        // counted by the time it is checked.
        drain();
        // Exactly one close: the dialog must neither stay open after OK nor be closed twice.
        EXPECT_EQ(closes, 1);
    }
}

} // namespace

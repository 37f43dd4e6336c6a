// Accounts as a new user meets them: the program's real entry, controller,
// main window and default skin in a child process, with a fresh data folder
// on the headless desktop, against quarlo-server on loopback. A script
// thread in the child follows the links of the pages as the page control
// reports them (the account panel's links, the dialogs' forms), and the
// picture dialog answers with a picture file:
// - the anonymous panel's "Sign up"; a password too short shows its rule;
//   a picture is chosen; the registration is accepted and "ok" closes it;
// - "Sign in" with a wrong password shows the server's words; the right
//   one starts the program again as that user, whose panel shows name and
//   picture; a book opened (the file dialog answers with moby-dick.epub),
//   a click on the title bar's account button shows the same panel in the
//   account popup under the button, over the book; the book is closed;
// - "Edit account": a new name, the picture removed, and a new password,
//   whose message shows above the dialog and closes it with a click on its
//   "OK";
// - "Sign out", and "Sign in" again with the new password.
// The child saves the screen with the anonymous panel, with the sign-up form
// and its rule message, with the user's panel, with the account popup over
// the book and with the password's message (once it is shown as the
// expected picture, or when the wait gives up), and reports what it saw (the
// panel's page: name, picture, links); the parent compares the pictures and
// looks for the passwords in every file the program wrote and in the
// server's log.
#include "windowing/app/entry.h"

#include "community/account/account.h"
#include "community/account/account_editor.h"
#include "community/account/signin.h"
#include "community/account/signup.h"
#include "community/register_community.h"
#include "community/tests/page_post.h"
#include "community/tests/panel_steps.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/book_frame.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_script.h"
#include "server/testing/server_process.h"
#include "shell/controller/central.h"
#include "shell/frames/message_popup.h"
#include "shell/workspace/account_info_popup.h"
#include "shell/workspace/title_bar.h"
#include "shell/workspace/workspace.h"
#include "tests/fixtures/default_deployment.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;
using community_test::fields;
using community_test::follow_panel_link;
using community_test::panel_page;
using community_test::post;
using program_script::click;
using program_script::on_main_window;
using program_script::on_ui;
using vqm::frame::workspace;

const char* const role_name = "new_account";
const char* const user_name = "newreader";
const char* const first_password = "first-pass1";
const char* const second_password = "second-pass2";

using test_fixtures::report;
using test_fixtures::report_folder;

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "community" / "tests" / "fixtures";
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;

using program_script::screen;
using program_script::wait_until;

// Saves the screen as `name` once it shows the expected picture of that name
// (bounded against a hang: the screen as it is then); false when it never
// did. While the pictures are made anew (QUARLO_UPDATE_GOLDEN), saves the
// screen once it has stayed the same for a second.
bool save_screen(const std::string& name) {
    platform::image::bitmap expected;
    const bool compare = !std::getenv("QUARLO_UPDATE_GOLDEN");
    if (compare && platform::image::load_file((fixtures() / name).string(), expected) !=
                       platform::image::status::ok) {
        report("no expected picture " + name);
        return false;
    }
    headless::image shot = screen();
    bool shown = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int same = 0; !shown && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        headless::image now = screen();
        same = now.bgra == shot.bgra ? same + 1 : 0;
        shown = compare ? screen_test::screen_matches(now, expected, screen_test::match::text)
                        : same >= 10;
        shot = std::move(now);
    }
    headless::save_png(shot, (report_folder() / name).string());
    if (!shown)
        report("never shown as expected: " + name);
    return shown;
}

// The book the file dialog answers with (the picture dialog gets the
// picture), at a fixed place: the reading frame's title line shows it.
std::string book_path() {
    return program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) / "epub" /
                                              "moby-dick.epub");
}

vqm::frame::book* reading(workspace& window) {
    for (const auto& [name, frame] : window.children)
        if (auto* b = dynamic_cast<vqm::frame::book*>(frame.get()))
            return b;
    return nullptr;
}

// The screen pixel at (`fx`, `fy`) of `node`'s box (0 its left or top
// edge, 1 its right or bottom one) as the main window's layout is composed
// now; none while it is not composed or not shown.
std::optional<w::point> point_on_screen(workspace& window, const jj::xml::layout_pointer& node,
                                        float fx, float fy) {
    const auto layer = window.owner.root_layer();
    const pui::element* top = layer.valid ? pui::element_of(layer.root_box) : nullptr;
    const pui::element* e = node && top ? pui::find_element(top, node->tag.id) : nullptr;
    if (!e || !bat::bc::is_visible(node))
        return std::nullopt;
    const pui::world_params p = pui::get_world_params(layer.root_box, e);
    const pui::pixel_point at =
        pui::to_pixel_point({p.x + p.width * fx, p.y + p.height * fy},
                            pui::find_window_geometry(layer.root_box, node->tag.id), layer.scale);
    return w::point{at.x, at.y};
}

// The screen pixel in the middle of `node`'s box; none while it is not
// composed or not shown.
std::optional<w::point> middle_on_screen(workspace& window, const jj::xml::layout_pointer& node) {
    return point_on_screen(window, node, 0.5f, 0.5f);
}

// Waits until the box that `find` gives on the main window is shown, then
// clicks its middle as a user does.
bool click_box(const std::function<jj::xml::layout_pointer(workspace&)>& find,
               const std::string& what) {
    std::optional<w::point> at;
    if (!wait_until(
            [&](workspace& window) {
                at = middle_on_screen(window, find(window));
                return at.has_value();
            },
            what))
        return false;
    click(*at);
    return true;
}

// The screen pixels of the top-left and bottom-right corners of `node`'s
// box as the main window's layout is composed now; none while it is not
// composed or not shown.
std::optional<std::pair<w::point, w::point>>
corners_on_screen(workspace& window, const jj::xml::layout_pointer& node) {
    const auto a = point_on_screen(window, node, 0.f, 0.f);
    const auto b = point_on_screen(window, node, 1.f, 1.f);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(w::point{std::min(a->x, b->x), std::min(a->y, b->y)},
                          w::point{std::max(a->x, b->x), std::max(a->y, b->y)});
}

jj::xml::layout_pointer account_button(workspace& window) {
    const vqm::frame::title_bar* bar = window.find_title_bar();
    return bar && bar->account_info_button ? bar->account_info_button->node
                                           : jj::xml::layout_pointer();
}

bool popup_shown(workspace& window) {
    auto* popup = window.find_optional_child<vqm::frame::active>("account_info_popup");
    return popup && bat::bc::is_visible(popup->element);
}

// The text of a frame's error line while it shows.
std::string error_line(const vqm::frame::active& frame) {
    const auto line = bat::bc::find_box(frame.element, "text_error");
    const auto html = bat::bc::find_box(line, "html");
    return html && html->tag.html && bat::bc::is_visible(line) ? *html->tag.html : std::string();
}

template <class Frame> Frame* child(workspace& window, const std::string& name) {
    return window.find_optional_child<Frame>(name);
}

// The account editor once its form shows. The editor asks the server for the
// account and its picture first: a form posted before that goes nowhere, and
// the picture's arrival would undo a removal made before it.
vqm::frame::account_editor* account_form(workspace& window) {
    auto* editor = child<vqm::frame::account_editor>(window, "account_editor");
    return editor && editor->form_control ? editor : nullptr;
}

// Posts `posted` to the form of the child frame at `path` (names from the
// main window down).
template <class Frame>
void post_form(const std::vector<std::string>& path, const char* box_id, const fields& posted) {
    on_main_window([path, box_id, posted](workspace& window) {
        vqm::frame::base* at = &window;
        for (const std::string& name : path)
            at = at ? at->find_child(name) : nullptr;
        if (auto* frame = dynamic_cast<Frame*>(at))
            post(*frame, box_id, "about:blank", posted);
    });
}

vqm::frame::base* frame_at(workspace& window, const std::vector<std::string>& path) {
    vqm::frame::base* at = &window;
    for (const std::string& name : path)
        at = at ? at->find_child(name) : nullptr;
    return at;
}

vqm::frame::message* message_of(workspace& window, const std::vector<std::string>& path) {
    vqm::frame::base* at = frame_at(window, path);
    return at ? dynamic_cast<vqm::frame::message*>(at->find_child("message_box")) : nullptr;
}

// Waits for the message box of the frame at `path`, reports its text and
// answers "ok".
bool answer_message(const std::vector<std::string>& path, const std::string& what) {
    if (!wait_until([path](workspace& window) { return message_of(window, path) != nullptr; },
                    what))
        return false;
    on_main_window([path, what](workspace& window) {
        auto* box = message_of(window, path);
        report(what + ": " + box->text);
        box->on_navigate("#event?act_=ok", {});
    });
    return true;
}

void play() {
    if (!program_script::wait_for(program_script::main_buttons_ready)) {
        report("no main window");
        return;
    }
    if (!community_test::anonymous_panel())
        return;
    save_screen("account_anonymous_panel.png");

    // Registration: a rule first, then a picture, then the whole form.
    follow_panel_link("signup");
    if (!wait_until([](workspace& window) { return child<vqm::frame::signup>(window, "signup"); },
                    "the sign-up form"))
        return;
    fields form = {
        {"name", "New Reader"}, {"username", user_name}, {"email", "newreader@example.com"},
        {"password", "abc"},    {"password2", "abc"},    {"done", ""}};
    post_form<vqm::frame::signup>({"signup"}, "html_form", form);
    if (!wait_until(
            [](workspace& window) {
                auto* s = child<vqm::frame::signup>(window, "signup");
                return s && error_line(*s).find("at least 6 characters") != std::string::npos;
            },
            "the password rule"))
        return;
    report("the password rule shows");
    save_screen("account_signup_rule.png");
    fields choose = form;
    choose.erase("done");
    choose["select_image"] = "";
    post_form<vqm::frame::signup>({"signup"}, "html_form", choose);
    if (!wait_until(
            [](workspace& window) {
                auto* s = child<vqm::frame::signup>(window, "signup");
                return s && !s->picture_path.empty();
            },
            "the chosen picture"))
        return;
    form["password"] = form["password2"] = first_password;
    post_form<vqm::frame::signup>({"signup"}, "html_form", form);
    if (!answer_message({"signup"}, "signed up") ||
        !wait_until([](workspace& window) { return !window.find_child("signup"); },
                    "the sign-up form closed"))
        return;

    // Sign-in: the server's words for a wrong password, then the user.
    if (!community_test::open_sign_in_dialog())
        return;
    community_test::post_sign_in(user_name, "wrong-pass");
    std::string refusal;
    if (!wait_until(
            [&refusal](workspace& window) {
                auto* s = child<vqm::frame::signin>(window, "signin");
                refusal = s ? error_line(*s) : std::string();
                return refusal.find("Wrong user name or password.") != std::string::npos;
            },
            "the refusal"))
        return;
    report("a wrong password is refused");
    community_test::post_sign_in(user_name, first_password);
    if (!community_test::panel_signed_in("New Reader"))
        return;
    report("signed in as New Reader");
    if (wait_until(
            [](workspace& window) {
                return panel_page(window).find("avatar.img") != std::string::npos;
            },
            "the user's picture on the panel"))
        report("the panel shows the chosen picture");
    save_screen("account_user_panel.png");

    // Over an open book the panel is covered and the title bar shows the
    // account button: a click on it shows the same panel in the popup, at
    // the height of its page, under the button; a second click closes it.
    on_main_window([](workspace& window) { window.on_open_file(); });
    if (!wait_until(
            [](workspace& window) {
                auto* b = reading(window);
                return b && b->document && b->document->files[vqm::doc::book::edition_file].loaded;
            },
            "the book"))
        return;
    if (!click_box(account_button, "the account button over the book"))
        return;
    if (wait_until(
            [](workspace& window) {
                auto* popup = window.find_optional_child<vqm::frame::active>("account_info_popup");
                auto* inside = popup ? dynamic_cast<vqm::frame::account*>(popup->find_child(
                                           vqm::frame::account_info_popup::panel_name))
                                     : nullptr;
                return popup_shown(window) && inside && inside->user_name == "New Reader" &&
                       inside->local_image_path.find("avatar.img") != std::string::npos;
            },
            "the account popup with name and picture"))
        report("the account popup shows name and picture over the book");
    save_screen("account_user_popup_over_book.png");
    if (!click_box(account_button, "the account button again") ||
        !wait_until([](workspace& window) { return !window.find_child("account_info_popup"); },
                    "the account popup closed"))
        return;
    if (!click_box(
            [](workspace& window) {
                auto* b = reading(window);
                return b ? bat::bc::find_box(b->element, "close_button")
                         : jj::xml::layout_pointer();
            },
            "the book's close button") ||
        !wait_until([](workspace& window) { return !reading(window); }, "the book closed"))
        return;

    // The account: a new name, no picture, a new password.
    follow_panel_link("user_account");
    if (!wait_until(
            [](workspace& window) {
                auto* e = account_form(window);
                return e && !e->picture_path.empty();
            },
            "the account form with the picture"))
        return;
    post_form<vqm::frame::account_editor>(
        {"account_editor"}, "html_form",
        {{"name", "New Reader"}, {"email", "newreader@example.com"}, {"remove_image", ""}});
    if (!wait_until(
            [](workspace& window) {
                auto* e = child<vqm::frame::account_editor>(window, "account_editor");
                return e && e->picture_path.empty();
            },
            "the picture removed"))
        return;
    post_form<vqm::frame::account_editor>(
        {"account_editor"}, "html_form",
        {{"name", "Renamed Reader"}, {"email", "newreader@example.com"}, {"done", ""}});
    if (!answer_message({"account_editor"}, "account saved") ||
        !wait_until([](workspace& window) { return !window.find_child("account_editor"); },
                    "the account form closed"))
        return;
    follow_panel_link("user_account");
    if (!wait_until([](workspace& window) { return account_form(window) != nullptr; },
                    "the account form"))
        return;
    post_form<vqm::frame::account_editor>(
        {"account_editor"}, "html_form",
        {{"name", "Renamed Reader"}, {"email", "newreader@example.com"}, {"change_psw", ""}});
    if (!wait_until(
            [](workspace& window) {
                return frame_at(window, {"account_editor", "change_psw"}) != nullptr;
            },
            "the password form"))
        return;
    post_form<vqm::frame::signup>({"account_editor", "change_psw"}, "html_form",
                                  {{"current_password", first_password},
                                   {"password", second_password},
                                   {"password2", second_password},
                                   {"done", ""}});
    if (!wait_until(
            [](workspace& window) {
                return message_of(window, {"account_editor", "change_psw"}) != nullptr;
            },
            "the password message"))
        return;
    // The message shows above the dialog, and a click on its "OK" (the
    // second line of its page, at its left) closes it with the dialog.
    save_screen("account_password_changed.png");
    std::optional<std::pair<w::point, w::point>> box_at;
    on_main_window([&box_at](workspace& window) {
        auto* box = message_of(window, {"account_editor", "change_psw"});
        if (!box)
            return;
        report("password changed: " + box->text);
        box_at = corners_on_screen(window, bat::bc::find_box(box->element, "html_message"));
    });
    if (!box_at) {
        report("the password message is not on the screen");
        return;
    }
    click({box_at->first.x + 13, box_at->second.y - 12});
    if (!wait_until(
            [](workspace& window) {
                return frame_at(window, {"account_editor", "change_psw"}) == nullptr;
            },
            "the password dialog closed by the message's OK"))
        return;
    post_form<vqm::frame::account_editor>({"account_editor"}, "html_form", {{"cancel", ""}});
    if (!wait_until([](workspace& window) { return !window.find_child("account_editor"); },
                    "the account form closed"))
        return;

    // Out, and in again with the new password.
    follow_panel_link("signout");
    if (!community_test::anonymous_panel("the anonymous panel again"))
        return;
    report("signed out");
    // Without a picture the panel still names the user by the display name.
    if (community_test::sign_in(user_name, second_password, "Renamed Reader"))
        report("signed in again, shown as Renamed Reader");
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        if (test_fixtures::running_role() != role_name || report_folder().empty())
            return;
        // What the program registers at its start.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        vqm::register_community();
        const std::string picture =
            (fs::path(test_paths::source_dir()) / "library/grids/tests/fixtures/cover_red.png")
                .string();
        platform::shell::headless_shell::set_dialog_responder(
            [picture](const platform::shell::file_dialog_request& request) {
                for (const auto& [description, pattern] : request.filters)
                    if (pattern.find("epub") != std::string::npos)
                        return book_path();
                return picture;
            });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); }, play);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

// The files below `folder` that hold `text`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() &&
            test_fixtures::read_file(e.path()).find(text) != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

TEST(account_program, ANewUserSignsUpSignsInEditsTheAccountChangesThePasswordAndSignsInAgain) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_account_program_");
    fs::create_directories(root / "served");
    quarlo_server::testing::server_process server(
        test_fixtures::default_deployment((root / "served").string()));
    const pid_t pid =
        test_fixtures::spawn_headless_role(role_name, root, root / "data", server.url());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::vector<std::string> lines = test_fixtures::report_lines(root);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "the password rule shows",
                         "signed up: Registration completed, you can sign into your account now.",
                         "a wrong password is refused", "signed in as New Reader",
                         "the panel shows the chosen picture",
                         "the account popup shows name and picture over the book",
                         "account saved: Your account details were saved.",
                         "password changed: Your password was changed.", "signed out",
                         "signed in again, shown as Renamed Reader", "exit 0"}));
    // The server keeps the new name and no picture.
    const auto info = server.stored_file("/user/public/newreader/info.hcl");
    ASSERT_TRUE(info);
    EXPECT_NE(info->content.find("Renamed Reader"), std::string::npos) << info->content;
    EXPECT_EQ(info->content.find("avatar"), std::string::npos) << info->content;

    // No password in the clear: not in the server's log, not in any file
    // the program wrote.
    const auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    for (const auto& r : requests)
        for (const char* password : {first_password, second_password, "wrong-pass"}) {
            EXPECT_EQ(r.body.find(password), std::string::npos) << r.target;
            for (const auto& [name, value] : r.fields)
                EXPECT_EQ(value.find(password), std::string::npos) << r.target << " " << name;
        }
    for (const char* password : {first_password, second_password, "wrong-pass"})
        EXPECT_EQ(files_holding(root / "data", password), std::vector<std::string>{}) << password;
    for (const char* name :
         {"account_anonymous_panel.png", "account_signup_rule.png", "account_user_panel.png",
          "account_user_popup_over_book.png", "account_password_changed.png"}) {
        const headless::image saved = screen_test::load_screen(root / name);
        EXPECT_GT(saved.width, 0) << name;
        if (saved.width > 0)
            screen_test::expect_screen(saved, fixtures(), name, screen_test::match::text);
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace

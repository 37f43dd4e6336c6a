// What the community program tests do on the main window's account panel,
// from a script thread: read the page it shows, follow its links and sign
// in through its sign-in dialog as a user does.
#pragma once

#include "community/account/account.h"
#include "community/account/signin.h"
#include "community/tests/page_post.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "reading/tests/program_script.h"
#include "shell/workspace/workspace.h"

#include "tests/fixtures/child_program.h"

#include <string>

namespace community_test {

// The page a web box shows now.
inline std::string page_of(const jj::xml::layout_pointer& html) {
    return html ? bat::bc::get_child_text(bat::bc::bcf_name("source"), html, "") : std::string();
}

// The main window's account panel, or null.
inline vqm::frame::account* panel(vqm::frame::workspace& window) {
    return window.find_optional_child<vqm::frame::account>("account_info");
}

// The page the account panel shows now.
inline std::string panel_page(vqm::frame::workspace& window) {
    auto* p = panel(window);
    return p ? page_of(bat::bc::find_box(p->element, "html")) : std::string();
}

// Follows the panel's link `link` ("signin", "signup", "signout").
inline void follow_panel_link(const std::string& link) {
    program_script::on_main_window([link](vqm::frame::workspace& window) {
        if (auto* p = panel(window))
            post(*p, "html", "about:blank#" + link, {});
    });
}

// Waits until the panel shows its page for a user not signed in; else
// reports "never: " and `what`.
inline bool anonymous_panel(const std::string& what = "the anonymous panel") {
    return program_script::wait_until(
        [](vqm::frame::workspace& window) {
            return panel_page(window).find("Sign up") != std::string::npos;
        },
        what);
}

// Follows the panel's "signin" link and waits for the sign-in dialog.
inline bool open_sign_in_dialog() {
    follow_panel_link("signin");
    return program_script::wait_until(
        [](vqm::frame::workspace& window) {
            return window.find_optional_child<vqm::frame::signin>("signin") != nullptr;
        },
        "the sign-in dialog");
}

// Posts `user` and `password` in the sign-in dialog's form.
inline void post_sign_in(const std::string& user, const std::string& password) {
    program_script::on_main_window([user, password](vqm::frame::workspace& window) {
        if (auto* s = window.find_optional_child<vqm::frame::signin>("signin"))
            post(*s, "html", "about:blank", {{"username", user}, {"password", password}});
    });
}

// Waits until the panel shows a signed-in user's page naming `shown`, and
// the server has verified the session (which the panel alone does not
// tell); else reports what the panel shows.
inline bool panel_signed_in(const std::string& shown) {
    if (program_script::wait_until(
            [shown](vqm::frame::workspace& window) {
                const std::string page = panel_page(window);
                return page.find(shown) != std::string::npos &&
                       page.find("Edit account") != std::string::npos && window.owner.signed_in();
            },
            "the panel of " + shown))
        return true;
    program_script::on_main_window([](vqm::frame::workspace& window) {
        test_fixtures::report("the panel shows " + panel_page(window));
    });
    return false;
}

// Signs `user` in with `password` through the panel's sign-in dialog, as a
// user does; true once the panel shows `shown` signed in.
inline bool sign_in(const std::string& user, const std::string& password,
                    const std::string& shown) {
    if (!open_sign_in_dialog())
        return false;
    post_sign_in(user, password);
    return panel_signed_in(shown);
}

} // namespace community_test

/*
 * Takes a name and a password, has the server check them and hands them to on_new_user when it
 * accepts. on_navigate checks the fields, hides the page and sends the request; on_reply takes the
 * busy status down and either posts the callback or brings the page back with an error. user_name
 * and password keep the pair in between, since on_reply does not read them from the answer.
 */
#include "community/account/signin.h"

#include "community/account/account_log.h"
#include "community/account/server_failure.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "platform/html/common/markup_escape.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/uiproxy.h"

#include <utility>

namespace vqm::frame {

signin::signin(close_callback close, bat::update_callback updater, vqm::central* c,
               const std::string& frame_name, const std::string& definition,
               new_user_callback new_user, jj::xml::layout_pointer layout,
               jj::xml::layout_pointer owner_node)
    : document(std::move(close), std::move(updater), c, frame_name, definition, std::move(layout),
               std::move(owner_node)),
      controller(c), on_new_user(std::move(new_user)) {
    set_title(string_table::lookup("content:signin", "Sign in"), nullptr);
    // The error line stands on the dialog's face, not on the paper.
    error_look = "account_error_line";
    const auto html = bat::bc::find_box(element, "html");
    if (!html)
        return;
    // The handler sits in the layout node, not in a member of the dialog, so the destructor has to
    // take it out again.
    std::get<bat::node_state::navigate_slot>(html->tag.callbacks) = bat::uiproxy::relay_navigate(
        queue_reference(),
        [this](const std::string& url, const fields& params) { on_navigate(url, params); });
    bat::bc::set_visible(true, html);
    refresh(false);
    if (controller->current_data)
        connection =
            bat::data_manager::connection::create(controller->current_data.get(), "signin");
}

signin::~signin() {
    log_account_line("vqm::frame::signin::~signin", name);
    if (connection)
        std::exchange(connection, nullptr)->close();
    // The handler captures this, and the node may outlive the dialog.
    if (const auto html = bat::bc::find_box(element, "html"))
        std::get<bat::node_state::navigate_slot>(html->tag.callbacks) = nullptr;
    // The typed password goes with the dialog.
    password.assign(password.size(), '\0');
    on_new_user = nullptr;
}

void signin::show_page_(bool shown) {
    if (const auto html = bat::bc::find_box(element, "html"))
        bat::bc::set_visible(shown, html);
}

void signin::on_navigate(const std::string&, const fields& params) {
    log_account_line("vqm::frame::signin::on_navigate", name);
    // Cancel comes before the field checks, so it works with empty or missing fields.
    if (params.count("cancel")) {
        queue.post(on_close);
        return;
    }
    // A missing field is the page's fault and is only logged, by name; an empty one is the user's
    // and gets a message below.
    for (const char* key : {"password", "username"})
        if (!params.count(key)) {
            log_account_line("vqm::frame::signin::on_navigate", std::string("undefined: ") + key,
                             true);
            return;
        }
    const std::string& typed_name = params.at("username");
    const std::string& typed_password = params.at("password");
    if (typed_name.empty() || typed_password.empty()) {
        show_error(string_table::lookup("error:all_fields_required", "All fields are required."),
                   std::string());
        return;
    }
    // With the page hidden, the form cannot be sent again while the answer is pending. The failing
    // branches of on_reply show it again.
    show_page_(false);
    hide_error();
    auto to_frame = queue_reference();
    bat::data_manager::request r("signin", "netapi",
                                 [this, to_frame](const bat::data_manager::reply& answer) {
                                     to_frame->post([this, answer] { on_reply(answer); });
                                 });
    user_name = typed_name;
    password = typed_password;
    r.params["username"] = user_name;
    r.params["password"] = password;
    r.params["method"] = "quarlo.verify_account";
    r.params["locale"] =
        controller->current_data ? controller->current_data->store().get_locale() : "en-us";
    if (connection)
        connection->send(r);
    // Still ahead of on_reply even if the answer is quick, because the callback only posts it to
    // this queue.
    show_status("status:working", std::string(), true);
}

void signin::on_reply(const bat::data_manager::reply& r) {
    log_account_line("vqm::frame::signin::on_reply", name);
    // The busy status goes first, whatever the outcome, so that it does not stand beside an error.
    status_enabled = false;
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    refresh(false);
    // A reply with status ok but no data counts as unanswered and takes the failure path at the
    // end.
    const bool answered = r.status == bat::data_manager::reply_status::ok && r.data;
    if (answered) {
        const auto parsed = online_session::parse_reply(*r.data);
        // The server answered but turned the sign-in down; without a "message" element the text is
        // "Server error".
        if (parsed.status != 0) {
            show_page_(true);
            const std::string message =
                jj::xml::get_child_string(parsed.node, "message", std::string("Server error"));
            log_account_line("vqm::frame::signin::on_reply", "message=" + message, true);
            // The server's words are shown as text.
            show_error(platform::html::markup_escaped(message, false), std::string());
            return;
        }
        // Done before the callback is posted, so that what it starts does not carry the earlier
        // session's cookies.
        if (controller->current_data)
            controller->current_data->session().clear_cookies();
        // The callback, name and password are captured as copies: the callback may close this
        // dialog, whose destructor overwrites the password and drops on_new_user. The page stays
        // hidden on this path.
        queue.post([callback = on_new_user, user = user_name, secret = password] {
            if (callback)
                callback(user, secret);
        });
        return;
    }
    log_account_line("vqm::frame::signin::on_reply", r.data ? r.data->str() : std::string(), true);
    show_page_(true);
    show_error(server_failure_text(r), std::string());
}

} // namespace vqm::frame

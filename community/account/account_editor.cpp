/*
 * Fills the account form in two round trips and turns its submission into a removal, an upload or
 * neither. The constructor asks for the details, on_info_reply reads them and may ask for the
 * picture, and on_avatar_reply then fills the form. current_picture is the picture the user
 * already has and picture_path the one the form holds; on_navigate compares them at "done". Empty
 * means removal, equal means unchanged, and a different path goes on to signup as a new picture.
 */
#include "community/account/account_editor.h"

#include "community/account/account_log.h"
#include "community/account/change_password.h"
#include "community/account/server_failure.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"

#include <filesystem>
#include <utility>

namespace vqm::frame {

account_editor::account_editor(const std::string& frame_name, const std::string& picture,
                               vqm::central* c, bat::update_callback updater, close_callback close,
                               jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : signup(std::move(close), std::move(updater), c, frame_name, "account_edit_dialog",
             "quarlo.update_account_info", std::move(layout), std::move(owner_node)),
      current_picture(picture) {
    log_account_line("vqm::frame::account_editor::account_editor", name);
    set_title(string_table::lookup("content:account_details", "Account Details"), nullptr);
    // Both paths start out equal, which on_navigate reads as an unchanged picture.
    if (!current_picture.empty())
        picture_path = current_picture;
    // The answer is handled in a later turn of the dialog's queue, not inside the data manager's
    // callback.
    auto to_frame = queue_reference();
    bat::data_manager::request r("get_info", "netapi",
                                 [this, to_frame](const bat::data_manager::reply& answer) {
                                     to_frame->post([this, answer] { on_info_reply(answer); });
                                 });
    r.params["method"] = "quarlo.get_my_info";
    if (connection)
        connection->send(r);
    status_token = delayed.add();
    queue.post_delayed({status_delay_ms,
                        [this] { show_status("status:working", std::string(), true); },
                        status_token});
}

account_editor::~account_editor() {
    log_account_line("vqm::frame::account_editor::~account_editor", name);
}

std::vector<std::string> account_editor::form_fields() const {
    // The same names key the values that on_info_reply collects for fill_form.
    return {"email", "name"};
}

void account_editor::on_info_reply(const bat::data_manager::reply& r) {
    const char* const here = "vqm::frame::account_editor::on_info_reply";
    log_account_line(here, name);
    // Done ahead of every branch, so that the busy status cannot come up after the answer has been
    // dealt with.
    if (status_token) {
        queue.cancel_delayed(status_token);
        delayed.release(std::exchange(status_token, tb::owner_token{}));
    }
    if (r.status != bat::data_manager::reply_status::ok || !r.data) {
        log_account_line(here, r.data ? r.data->str() : std::string(), true);
        show_error(server_failure_text(r), std::string());
        return;
    }
    const auto parsed = online_session::parse_reply(*r.data);
    // The call itself succeeded, but the server's document carries its own status; anything but 0
    // is a refusal, shown with the server's reply.
    if (parsed.status != 0) {
        show_reply(parsed.node, *this, "error:server_error", "Server error.");
        log_account_line(here, "message=", true);
        return;
    }
    fields values;
    // A missing element is logged and its key left out; the form is still filled with the other
    // value.
    for (const char* key : {"name", "email"}) {
        if (const auto child = parsed.node->find_child(key))
            values[key] = child->text();
        else
            log_account_line(here, std::string("missing ") + key, true);
    }
    // The user has no picture of their own, so the local file given to the constructor must not go
    // on standing for one. An absent element reads as 0.
    if (jj::xml::get_child_int(parsed.node, "anonymous_avatar", 0) != 0) {
        picture_path.clear();
        current_picture.clear();
        fill_form(values);
        return;
    }
    const auto avatar = parsed.node->find_child("avatar");
    // Without an address both paths keep what the constructor set.
    if (!avatar) {
        fill_form(values);
        return;
    }
    picture_address = avatar->text();
    if (!connection) {
        fill_form(values);
        return;
    }
    using where = bat::data_manager::request_path;
    auto to_frame = queue_reference();
    // The values travel in the callback, so that the form is filled once, after the picture's
    // reply, whether or not the picture came.
    connection->send(bat::data_manager::request(
        where{where::server, picture_address}, "avatar.img", "page",
        [this, to_frame, values](const bat::data_manager::reply& answer) {
            to_frame->post([this, values, answer] { on_avatar_reply(values, answer); });
        }));
}

void account_editor::on_avatar_reply(const fields& values, const bat::data_manager::reply& r) {
    if (r.status == bat::data_manager::reply_status::ok && !r.path.empty()) {
        // Set together to keep them equal: a picture just fetched must not look like a newly
        // chosen one. A failed reply changes neither.
        current_picture = r.path;
        picture_path = r.path;
    }
    fill_form(values);
}

void account_editor::on_navigate(const std::string& url, const fields& params) {
    const char* const here = "vqm::frame::account_editor::on_navigate";
    // Checked before "done", so parameters that hold both only open the password dialog.
    if (params.count("change_psw")) {
        auto dialog = std::make_shared<change_password>(
            // Closed from inside its own call: the editor removes it a turn
            // later.
            [this] { queue.post([this] { on_change_password_closed("change_psw"); }); },
            "change_psw", controller, on_update, model, get_box());
        children["change_psw"] = dialog;
        dialog->fill_form({});
        // The form gives way to the password dialog; on_change_password_closed must undo this, or
        // the form stays suppressed.
        if (const auto box = form_box())
            box->tag.suppressed = true;
        refresh(false);
        return;
    }
    if (params.count("done")) {
        if (picture_path.empty()) {
            log_account_line(here, "remove avatar");
            if (connection) {
                using where = bat::data_manager::request_path;
                // Uses the address and the name "avatar.img" under which on_info_reply fetched the
                // picture. No reply is awaited.
                connection->send(bat::data_manager::request(where{where::server, picture_address},
                                                            "avatar.img", "clear_page_cache",
                                                            nullptr));
            }
            // A copy, because the parameters are const and the removal is told to the server form
            // by one more field.
            fields removal = params;
            removal["remove_avatar"] = "1";
            signup::on_navigate(url, removal);
            return;
        }
        // Compared as paths, not as strings, so that a doubled separator makes no difference:
        // "a//b.png" equals "a/b.png".
        if (std::filesystem::path(picture_path) == std::filesystem::path(current_picture)) {
            // The unchanged picture is not uploaded again. It stays the
            // form's picture: a submission that a check or the server turns
            // down must not count as its removal the next time.
            const std::string kept = std::exchange(picture_path, std::string());
            signup::on_navigate(url, params);
            picture_path = kept;
            return;
        }
    }
    // Reached with a new picture in picture_path, and for every submission that is neither
    // "change_psw" nor "done".
    signup::on_navigate(url, params);
}

void account_editor::on_change_password_closed(const std::string& child_name) {
    // The form is freed and the child removed before the single refresh, so that one redraw shows
    // both changes.
    if (const auto box = form_box())
        box->tag.suppressed = false;
    remove_child(child_name);
    refresh(false);
}

} // namespace vqm::frame

/*
 * Takes an account form from its first page to the server's answer. fill_form creates the hosted
 * page, whose links all land in on_navigate; that sorts them into cancel, picture choice, picture
 * removal, stray link or submission. A submission passes check_fields, hides the form and goes out
 * as one request, and its reply is posted to the frame's queue for on_reply. An acceptance ends in
 * a message box that can close the dialog, while a refusal or failure brings the form back with an
 * error line. The picture handlers and the submission share picture_path, and show_form_ does
 * nothing until fill_form has made form_control.
 */
#include "community/account/signup.h"

#include "community/account/account_log.h"
#include "community/account/server_failure.h"
#include "community/users/user_info.h"
#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/text_checks.h"
#include "core/text/user_name_rules.h"
#include "core/xml/dom_search.h"
#include "documents/book/cover_files.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "platform/html/common/markup_escape.h"
#include "shell/controller/central.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/image.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

namespace vqm::frame {

namespace {

// The characters a user name may not hold but the space (which the rule's
// text names), one blank between two, so that each is seen.
std::string shown_bad_characters_() {
    std::string shown;
    for (const char* c = user_name_bad_characters; *c; ++c)
        if (*c != ' ')
            shown += (shown.empty() ? "" : " ") + std::string(1, *c);
    return shown;
}

// The characters (code points) of UTF-8 text.
std::size_t chars_(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. An "é" is the two bytes
    // C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the result is 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The text of a field's length limit, with the limit in it.
std::string limit_text_(const char* key, const char* default_text, unsigned limit) {
    // The limit goes in as a string because the texts hold it as %s.
    return string_table::lookup_format(key, default_text, std::to_string(limit));
}

// The fallback stands in only for an absent key; a key present with an empty value gives the empty
// value.
std::string get_(const signup::fields& values, const char* key, const std::string& fallback) {
    const auto it = values.find(key);
    return it != values.end() ? it->second : fallback;
}

} // namespace

// Sets the frame up but shows no form yet: form_control stays null until fill_form runs.
signup::signup(close_callback close, bat::update_callback updater, vqm::central* c,
               const std::string& frame_name, const std::string& definition,
               const std::string& method, jj::xml::layout_pointer layout,
               jj::xml::layout_pointer owner_node)
    : signup_frame(std::move(close), std::move(updater), c, frame_name, definition,
                   std::move(layout), std::move(owner_node)),
      controller(c), submit_method(method) {
    // Without current data there is no connection to make; the member stays null, so each use of
    // it has to test for that.
    if (controller->current_data)
        connection =
            bat::data_manager::connection::create(controller->current_data.get(), "signup");
    set_title(string_table::lookup("content:signup", "Sign up"), nullptr);
    // The error line stands on the dialog's face, not on the paper.
    error_look = "account_error_line";
    // The dialog is a window above the main window's picture: the server's
    // answer shows inside it.
    message_owner = element;
}

signup::~signup() {
    log_account_line("vqm::frame::signup::~signup", name);
    // The member is null before close() runs, so nothing reached from there can find a connection
    // that is being closed.
    if (connection)
        std::exchange(connection, nullptr)->close();
    // The control's link callback holds `this`, so the control goes while the rest of the frame is
    // still whole.
    form_control.reset();
}

// Looked up afresh on each call, and null when the skin has no such box, so callers that use the
// box directly check it first.
jj::xml::layout_pointer signup::form_box() const {
    return bat::bc::find_box(element, "html_form");
}

// Builds the page's full value map and a new control to show it in. A value in `values` wins over
// what picture_path would give, and without a form box no control is made.
void signup::fill_form(const fields& values) {
    fields page;
    // Every one of these keys gets an entry, empty when not given, so a page that uses only some
    // of them still finds its own.
    for (const char* key :
         {"name", "username", "email", "password", "password2", "current_password"})
        page[key] = get_(values, key, std::string());
    // The page can offer to remove a picture only when there is one: with picture_path empty this
    // is "hidden", and the picture below falls back to no_user_picture.
    std::string shown = picture_path.empty() ? "hidden" : "visible";
    page["account_image"] =
        get_(values, "account_image",
             picture_path.empty() ? std::string(no_user_picture) : picture_path);
    page["remove_picture_visibility"] = get_(values, "remove_picture_visibility", shown);
    const auto box = form_box();
    if (!box)
        return;
    // A second call replaces the control. Links go through the virtual on_navigate, so a derived
    // dialog's override gets them first.
    form_control = std::make_unique<bat::bc::html>(
        queue, on_update,
        [this](const std::string& url, const fields& params) { on_navigate(url, params); }, nullptr,
        nullptr, nullptr, box);
    form_control->set_visible(true);
    show_form_(page);
}

void signup::show_form_(const fields& params) {
    // Typed values come back into the page: filled in as text.
    if (form_control)
        form_control->set_html(std::string(), std::string(), params, true);
}

// The fields that on_navigate demands of a submission. A derived form with other fields must
// override this, or its submissions would be taken for stray links.
std::vector<std::string> signup::form_fields() const {
    return {"password", "password2", "username", "email", "name"};
}

// Checks only the fields that are present, so one set of rules serves forms with different fields.
// The order decides which error shows when several fields are wrong, since the first failure
// returns.
std::string signup::check_fields(const fields& params) {
    const auto has = [&params](const char* key) { return params.count(key) > 0; };
    // at() throws for an absent key, so each use has to stand behind has().
    const auto value = [&params](const char* key) -> const std::string& { return params.at(key); };
    // A field longer than its limit is named before anything else is
    // checked of it: the server would refuse the whole form unread.
    const auto too_long = [&](const char* key, std::size_t limit) {
        // Limits count characters, not bytes, and a value exactly at its limit passes.
        return has(key) && chars_(value(key)) > limit;
    };
    if (has("name") && value("name").empty())
        return string_table::lookup("error:required_display_name", "Enter your username.");
    if (too_long("name", display_name_max_chars))
        return limit_text_("error:display_name_long",
                           "The display name can have at most %s characters.",
                           display_name_max_chars);
    if (has("username")) {
        if (value("username").empty())
            return string_table::lookup("error:required_username", "Enter your username.");
        if (too_long("username", user_name_max_chars))
            return limit_text_("error:username_long",
                               "The user name can have at most %s characters.",
                               user_name_max_chars);
        // The search includes the space, which shown_bad_characters_ leaves out of the list
        // because the sentence names it already.
        if (value("username").find_first_of(user_name_bad_characters) != std::string::npos)
            return string_table::lookup_format(
                "error:username_bad_char",
                "The user name cannot have spaces or any of these characters: %s",
                shown_bad_characters_());
    }
    if (has("current_password") && value("current_password").empty())
        return string_table::lookup("error:current_password_required",
                                    "Enter your current password");
    if (too_long("current_password", password_max_chars))
        return limit_text_("error:current_password_long",
                           "The current password can have at most %s characters.",
                           password_max_chars);
    if (has("email")) {
        if (value("email").empty())
            return string_table::lookup("error:required_user_email", "e-mail is required");
        if (too_long("email", email_max_chars))
            return limit_text_("error:email_long",
                               "The e-mail address can have at most %s characters.",
                               email_max_chars);
        if (!is_valid_email(value("email").c_str()))
            return string_table::lookup("error:bad_email_format", "The email format isn't right.");
    }
    if (has("password")) {
        if (value("password").size() < 6)
            return string_table::lookup("error:password_short",
                                        "The password must be at least 6 characters long.");
        if (too_long("password", password_max_chars))
            return limit_text_("error:password_long",
                               "The password can have at most %s characters.", password_max_chars);
        if (value("password").find(' ') != std::string::npos)
            return string_table::lookup("error:password_bad_char",
                                        "The password cannot have spaces.");
        // The repetition is compared last, once the password itself has passed, and only on forms
        // that ask for it twice.
        if (has("password2") && value("password2") != value("password"))
            return string_table::lookup("error:password_match", "The passwords don't match.");
    }
    return std::string();
}

// Handles each link and submission of the form page. The buttons are told apart by the key they
// add to `params`, and they are tested before the fields, so cancelling or changing the picture
// works with a half-filled or invalid form.
void signup::on_navigate(const std::string& url, const fields& params) {
    const char* const here = "vqm::frame::signup::on_navigate";
    log_account_line(here, name);
    if (params.count("cancel")) {
        // Posted rather than called, so that this handler, itself running inside the form
        // control's callback, returns before the dialog is closed.
        queue.post(on_close);
        return;
    }
    if (params.count("select_image")) {
        select_profile_picture(params);
        return;
    }
    if (params.count("remove_image")) {
        remove_profile_picture(params);
        return;
    }
    // One missing field is enough to make this an ordinary link. It is then opened outside or only
    // logged, and nothing is sent.
    for (const std::string& field : form_fields())
        if (!params.count(field)) {
            log_account_line(here, "undefined: " + field, true);
            // Skins come over the network: only web and mail links leave
            // the program.
            if (is_web_or_mail_url(url))
                post_ui_call(false, [url] { open_url(url); });
            else
                log_account_line(here, "link not opened: " + url, true);
            return;
        }
    const std::string failed = check_fields(params);
    if (!failed.empty()) {
        show_error(failed, std::string());
        return;
    }
    log_account_line(here, "5");
    // The form stays hidden while the request is out, which keeps it from being submitted twice.
    // on_reply shows it again unless the server accepted.
    if (const auto box = form_box())
        bat::bc::set_visible(false, box);
    hide_error();
    log_account_line(here, "6");
    // The reply callback only posts: the answer is copied into the queued call, and on_reply then
    // runs from the frame's own queue.
    auto to_frame = queue_reference();
    bat::data_manager::request r("signup", "netapi",
                                 [this, to_frame](const bat::data_manager::reply& answer) {
                                     to_frame->post([this, answer] { on_reply(answer); });
                                 });
    // This replaces the whole map, so it has to come before the entries set below. Setting
    // "method" and "locale" afterwards also makes them win over page fields of the same names.
    r.params = params;
    // Remembered for show_reply, which may have to name the address after the form's values are
    // gone.
    if (const auto typed = params.find("email"); typed != params.end())
        email = typed->second;
    r.params["method"] = submit_method;
    // A chosen picture outranks a removal: "remove_avatar" is set to "1" only when there is no
    // file to upload.
    if (!picture_path.empty())
        r.add_file_param("avatar", picture_path);
    else if (params.count("remove_avatar"))
        r.params["remove_avatar"] = "1";
    r.params["locale"] =
        controller->current_data ? controller->current_data->store().get_locale() : "en-us";
    if (connection)
        connection->send(r);
    else
        log_account_line(here, "closed data connection", true);
    show_status("status:working", std::string(), true);
    log_account_line(here, "exit");
}

// Ends the wait that on_navigate began. The busy status goes first, whatever the outcome; then
// come acceptance, the server's refusal, or a failed request.
void signup::on_reply(const bat::data_manager::reply& r) {
    const char* const here = "vqm::frame::signup::on_reply";
    log_account_line(here, name);
    status_enabled = false;
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    refresh(false);
    const auto box = form_box();
    // An ok here says only that an answer arrived. Whether the server accepted is the status
    // inside the document, where 0 means yes.
    if (r.status == bat::data_manager::reply_status::ok && r.data) {
        const auto parsed = online_session::parse_reply(*r.data);
        if (parsed.status == 0) {
            // The form is left hidden: the message box takes over, and confirming it closes the
            // dialog.
            show_reply(parsed.node, *this, "msg:registration_success",
                       "Registration completed, you can sign into your account now.");
            return;
        }
        bat::bc::set_visible(true, box);
        std::string message = jj::xml::get_child_string(parsed.node, "message", std::string());
        if (message.empty())
            message = string_table::lookup("error:server_error", "Server error.");
        log_account_line(here, "message=" + message, true);
        // The server's words are shown as text.
        show_error(platform::html::markup_escaped(message, false), std::string());
        refresh(false);
        return;
    }
    log_account_line(here, r.data ? r.data->str() : std::string(), true);
    bat::bc::set_visible(true, box);
    show_error(server_failure_text(r), std::string());
    refresh(false);
}

// Shows the string table's text for the reply's message code, with the server's own message as the
// default text. A missing code or message, or a null node, is logged and replaced by the caller's
// default.
void signup::show_reply(const reply_node& node, signup& frame, const std::string& default_code,
                        const std::string& default_message) {
    const char* const here = "vqm::frame::signup::show_reply";
    const auto code_node = node ? node->find_child("message_code") : nullptr;
    const auto message_node = node ? node->find_child("message") : nullptr;
    std::string code = default_code;
    if (code_node)
        code = code_node->text();
    else
        log_account_line(here, "code missing:", true);
    std::string message = default_message;
    if (message_node)
        message = message_node->text();
    else
        log_account_line(here, "message missing:", true);
    try {
        // Only this code's text takes an argument, the address that on_navigate remembered from
        // the submission.
        const std::string text = code == "msg:verification_email"
                                     ? string_table::lookup_format(code, message, frame.email)
                                     : string_table::lookup(code, message);
        // The callback holds `frame` by reference, so the frame has to outlive the box.
        frame.message_box(text, 5, false, pui::world_point{-1.f, -1.f},
                          [&frame](bool confirmed) { frame.on_message_result(confirmed); });
    } catch (const std::exception& e) {
        log_caught(here, e);
    }
}

// An unconfirmed box leaves the dialog open.
void signup::on_message_result(bool confirmed) {
    if (confirmed)
        queue.post(on_close);
}

void signup::select_profile_picture(const fields& params) {
    log_account_line("vqm::frame::signup::select_profile_picture", name);
    const std::string start = controller->user_config ? controller->user_config->image_folder : "";
    // The typed values travel with the callback, so that the page can be shown again with them
    // once a file is chosen.
    auto chosen =
        bat::uiproxy::relay_string(queue_reference(), [this, params](const std::string& path) {
            on_select_picture_file(path, params);
        });
    central->ui().select_image_file(name, start, chosen);
}

std::string signup::account_picture_copy(const std::string& path, user_store* store) {
    const char* const here = "vqm::frame::signup::account_picture_copy";
    // Decoded near the size it is used at, a camera's photograph shrinking
    // while it is decoded: in a square sixteen times the panel's, where
    // the shorter side of a picture up to sixteen times as long as it is
    // wide still fills the panel's square.
    std::shared_ptr<pui::image> picture;
    pui::picture_size own;
    try {
        picture = pui::load_outside_image(path, account_decode_box, &own);
    } catch (const std::exception& e) {
        log_account_line(here, std::string(e.what()) + ": " + path, true);
        return std::string();
    }
    unsigned width = picture ? picture->width() : 0;
    unsigned height = picture ? picture->height() : 0;
    // Beyond refusing an empty picture, this keeps the division by the shorter side below from
    // being one by zero.
    if (width == 0 || height == 0)
        return std::string();
    // The picture's own size decides; where it is not told (a kind whose
    // header is not read, decoded to touch its box) what came stands in
    // for it, and a copy is sent.
    const bool told = own.width > 0 && own.height > 0;
    if (told) {
        width = static_cast<unsigned>(own.width);
        height = static_cast<unsigned>(own.height);
    }
    const unsigned shorter = std::min(width, height);
    // A small picture goes out untouched: one of 200 by 50 has a shorter side of 50, within 64, so
    // its own path is returned.
    if (told && shorter <= account_picture_side)
        return path;
    // Scaled so that its shorter side fills the panel's square: every
    // reader of the forum downloads it (never made larger than what came).
    const double factor = std::min(1.0, double(account_picture_side) / shorter);
    const auto new_width = std::max(1u, static_cast<unsigned>(width * factor + 0.5));
    const auto new_height = std::max(1u, static_cast<unsigned>(height * factor + 0.5));
    return doc::save_scaled_copy(*picture, new_width, new_height, store, "avatar.png", here);
}

// Takes the chosen file as the new picture and shows the page again with the values typed so far.
// An empty path changes nothing.
void signup::on_select_picture_file(const std::string& path, const fields& params) {
    log_account_line("vqm::frame::signup::on_select_picture_file", name);
    if (path.empty())
        return;
    // Remembered before the file is judged, so the next choice starts in this folder even if the
    // file is refused.
    if (controller->user_config)
        controller->user_config->image_folder = std::filesystem::path(path).parent_path().string();
    // Only a picture is taken, and a large one as a small copy; a file that
    // is none is refused here, before anything is sent.
    const std::string chosen = account_picture_copy(path, controller->store());
    // On a refusal picture_path and the page stay as they were, so an earlier choice still counts.
    if (chosen.empty()) {
        show_error(string_table::lookup("msg:not_a_picture",
                                        "This file is not a picture that can be used. Choose a "
                                        "PNG, JPEG, GIF or BMP picture."),
                   std::string());
        return;
    }
    hide_error();
    // The upload needs the plain path and the page needs a URL, so the same file is kept in both
    // forms.
    picture_path = chosen;
    fields page = params;
    page["account_image"] = file_url_from_path(chosen);
    page["remove_picture_visibility"] = "visible";
    show_form_(page);
}

// Drops the picture from the form, so the next submission carries no file. The server is not told
// here: on_navigate passes a removal on only when the submission holds "remove_avatar".
void signup::remove_profile_picture(const fields& params) {
    log_account_line("vqm::frame::signup::remove_profile_picture", name);
    picture_path.clear();
    fields page = params;
    page["account_image"] = no_user_picture;
    page["remove_picture_visibility"] = "hidden";
    show_form_(page);
}

} // namespace vqm::frame

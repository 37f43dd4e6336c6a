// The account form shared by registration, the account details and the
// password change: a hosted form filled from a field map, a profile picture
// that can be chosen or removed, one fixed set of checks on the submitted
// fields, and one "netapi" request carrying the whole form with the API
// method the creator chose. The server's answer shows in a message box
// whose "ok" closes the dialog.
//
// Registration ("signup", "signup_dialog", "quarlo.signup") is this frame;
// the account editor and the password dialog derive from it. Values put
// back into the page (typed ones too) are filled in escaped, so that
// quotes and angle brackets come back as typed. Only the chosen picture is
// ever read from the disk: a typed "file:" value travels as text.
//
// Everything runs on the controller's thread.
#pragma once

#include "data/broker/connection.h"
#include "layout/controls/html.h"
#include "shell/workspace/community_screens.h"
#include "windowing/boxes/image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm {
struct central;
struct user_store;
} // namespace vqm

namespace vqm::frame {

struct signup : signup_frame {
    using fields = std::map<std::string, std::string>;

    // The reply node of a server answer (the "result", or the document).
    using reply_node = std::shared_ptr<jj::xml::dom_t<jj::xml::empty>>;

    signup(close_callback close, bat::update_callback updater, vqm::central* controller,
           const std::string& name, const std::string& definition, const std::string& method,
           jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~signup() override;

    void fill_form(const fields& values) override;

    // The names of the form's own fields; a navigation without one of them
    // is no submission of the form.
    virtual std::vector<std::string> form_fields() const;
    virtual void on_reply(const bat::data_manager::reply& r);
    virtual void on_navigate(const std::string& url, const fields& params);

    // The first check `params` fails, as the text to show; empty when none.
    static std::string check_fields(const fields& params);
    // Shows a server's acceptance in a message box on `frame`.
    static void show_reply(const reply_node& node, signup& frame, const std::string& default_code,
                           const std::string& default_message);
    void on_message_result(bool confirmed);

    void select_profile_picture(const fields& params);
    void on_select_picture_file(const std::string& path, const fields& params);
    // The side of the square the account panel shows a picture in (the
    // forum's and the fan page's are smaller).
    static constexpr unsigned account_picture_side = 64;
    // The box a chosen picture is decoded in before it is made that small.
    static constexpr pui::picture_size account_decode_box{int(16 * account_picture_side),
                                                          int(16 * account_picture_side)};
    // The picture to send for the file at `path`: the file itself when its
    // shorter side is no longer than `account_picture_side`, else a PNG copy
    // in `store`'s temporary folder scaled down to it; empty when the file
    // does not decode as a picture or no copy can be made.
    static std::string account_picture_copy(const std::string& path, user_store* store);
    void remove_profile_picture(const fields& params);

    // The "html_form" box; null without one.
    jj::xml::layout_pointer form_box() const;
    // Shows the form page again with `params` as its values.
    void show_form_(const fields& params);

    vqm::central* controller;
    std::unique_ptr<bat::bc::html> form_control;
    std::string submit_method;
    bat::data_manager::connection* connection = nullptr; // "signup"
    std::string email;                                   // of the last submission
    std::string picture_path;                            // the picture to upload; empty: none
};

} // namespace vqm::frame

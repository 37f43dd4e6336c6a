// The sign-in dialog: the user types the name and password of an existing
// account; the server verifies them ("quarlo.verify_account") and, when it
// accepts, the dialog hands both to its creator's `new_user`, which
// replaces the whole controller with one signed in as that user (and so
// removes this dialog too).
//
// The name and password are kept only between a submission and its answer
// and are never written anywhere. Everything runs on the controller's
// thread: page links come through the UI proxy's relay, replies through the
// connection "signin".
#pragma once

#include "data/broker/connection.h"
#include "shell/frames/document_frame.h"

#include <functional>
#include <map>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct signin : document {
    using fields = std::map<std::string, std::string>;
    using new_user_callback = std::function<void(const std::string&, const std::string&)>;

    // From `definition` (the skin's "signin_dialog"); without an "html" box
    // the dialog opens no connection and reacts to no link.
    signin(close_callback close, bat::update_callback updater, vqm::central* controller,
           const std::string& name, const std::string& definition, new_user_callback new_user,
           jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~signin() override;

    void on_navigate(const std::string& url, const fields& params);
    void on_reply(const bat::data_manager::reply& r);

    vqm::central* controller;
    new_user_callback on_new_user;
    bat::data_manager::connection* connection = nullptr; // "signin"
    std::string user_name;
    std::string password;

private:
    void show_page_(bool shown);
};

} // namespace vqm::frame

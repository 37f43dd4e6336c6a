// The account details dialog: it asks the server for the signed-in user's
// display name, e-mail address and picture ("quarlo.get_my_info"), shows
// them in the account form, and sends the changes with
// "quarlo.update_account_info": a new picture, the removal of the picture,
// or neither when the picture was left as it was. Its "change_psw" opens
// the password dialog inside it.
//
// A busy status shows only when the server takes longer than
// `status_delay_ms`. Everything runs on the controller's thread.
#pragma once

#include "community/account/signup.h"

#include <string>
#include <vector>

namespace vqm::frame {

struct account_editor : signup {
    static constexpr std::int64_t status_delay_ms = 700;

    // `picture` is the local file of the user's current picture, as the
    // account panel last showed it (may be empty).
    account_editor(const std::string& name, const std::string& picture, vqm::central* controller,
                   bat::update_callback updater, close_callback close,
                   jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~account_editor() override;

    std::vector<std::string> form_fields() const override;
    void on_navigate(const std::string& url, const fields& params) override;

    void on_info_reply(const bat::data_manager::reply& r);
    void on_avatar_reply(const fields& values, const bat::data_manager::reply& r);
    void on_change_password_closed(const std::string& child_name);

    std::string current_picture; // the local file of the user's picture; empty: none
    std::string picture_address; // the picture's address as the server reported it
    tb::owner_token status_token;
};

} // namespace vqm::frame

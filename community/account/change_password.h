// The password dialog, opened inside the account details dialog: the
// current password and the new one twice, sent with
// "quarlo.change_password". It is the account form with these fields.
#pragma once

#include "community/account/signup.h"

#include <string>
#include <vector>

namespace vqm::frame {

struct change_password : signup {
    change_password(close_callback close, const std::string& name, vqm::central* controller,
                    bat::update_callback updater, jj::xml::layout_pointer model,
                    jj::xml::layout_pointer owner);
    ~change_password() override;

    std::vector<std::string> form_fields() const override;
    void on_navigate(const std::string& url, const fields& params) override;
};

} // namespace vqm::frame

/*
 * Makes the account form into a password form: the constructor gives signup the page definition
 * and the server method, form_fields names the inputs, and the rest is left to signup.
 */
#include "community/account/change_password.h"

#include "core/log/log.h"
#include "core/text/string_table.h"

#include <utility>

namespace vqm::frame {

change_password::change_password(close_callback close, const std::string& frame_name,
                                 vqm::central* c, bat::update_callback updater,
                                 jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : signup(std::move(close), std::move(updater), c, frame_name, "change_password",
             "quarlo.change_password", std::move(layout), std::move(owner_node)) {
    log_info_line("vqm::frame::change_password::change_password: " + name, product_prefix);
    set_title(string_table::lookup("content:new_password", "New Password"), nullptr);
}

change_password::~change_password() {
    log_info_line("vqm::frame::change_password::~change_password: " + name, product_prefix);
}

std::vector<std::string> change_password::form_fields() const {
    return {"current_password", "password", "password2"};
}

// Passes everything on unchanged. The picture handling in account_editor::on_navigate does not
// apply here, as that class is a sibling and not a base.
void change_password::on_navigate(const std::string& url, const fields& params) {
    signup::on_navigate(url, params);
}

} // namespace vqm::frame

// The account panel: a small hosted page that names the user of the
// program, with the user's picture and links to edit the account or sign
// out, or, for the built-in anonymous account, links to sign in or sign up.
//
// The main window places it twice: as "account_info" in the main layout and
// inside the account popup. The panel does no account work itself: every
// link goes back to the main window through the handlers it was given,
// posted to the panel's queue so that they run after the link's call.
//
// A registered user's information file comes through the data manager
// ("read_file" of "my_user_info"), then the picture ("page" of its
// address); a "loading" page shows when the file takes more than
// `loading_delay_ms`. Everything runs on the controller's thread.
#pragma once

#include "core/itemtree/item.h"
#include "data/broker/connection.h"
#include "layout/controls/html.h"
#include "shell/workspace/account_panel.h"

#include <map>
#include <memory>
#include <string>

namespace vqm::frame {

struct account : account_panel {
    using page_values = std::map<std::string, std::string>;

    static constexpr std::int64_t loading_delay_ms = 500;

    // From the definition "registered_user", or "unregistered_user" for the
    // anonymous account, under `p.box`; loads the user's information at
    // once when the definition has its "html" box.
    explicit account(const account_panel_params& p);
    ~account() override;

    void load_user_info() override;
    // The "loading" page, when the information is slow to come.
    void show_loading();
    void on_info(const bat::data_manager::reply& r);
    void on_avatar(const bat::data_manager::reply& r);
    // Fills the page: "name" and "avatar" of `params`, the status text.
    void show_user_info(const page_values& params);
    void on_navigate(const std::string& url, const page_values& fields);

    central* controller;
    handlers links;
    bat::data_manager::connection* connection = nullptr; // "account"
    std::unique_ptr<bat::bc::html> main_html;
    std::unique_ptr<bat::bc::html> loading_html;
    hicl::item user_info; // the last "user_info" item read
    tb::owner_token loading_token;

private:
    // "name" of the page: the user's display name, or the login name when
    // the user has none; no "name" without either.
    page_values named_() const;
    // Shows `user_info`: its picture asked for first when it has one.
    void show_record_();
    // The skin's own default picture (the resolved "account_image" of the
    // anonymous page), else the built-in one.
    std::string default_picture_() const;
    // A page control on `box` whose links and extent come to the panel.
    std::unique_ptr<bat::bc::html> make_page_(const jj::xml::layout_pointer& box);
    void send_(const std::string& user_id, const std::string& tag, const std::string& path,
               void (account::*handler)(const bat::data_manager::reply&));
};

// The panel's skin definition for the controller's current user.
std::string account_definition(const central* controller);

} // namespace vqm::frame

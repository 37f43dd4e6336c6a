// The account panel as the main window sees it.
//
// The panel (a small hosted page naming the user, with links to sign in,
// sign up, edit the account or sign out) belongs to the account screens,
// which sit above the shell: their maker is registered in
// `account_panel_registry` at start-up, and the main window makes its panels
// through it. Without a registration the main window shows no account
// panel. The panel is an active frame placed under a box of the main layout;
// it hands every link back to the main window through the handlers it was
// given.
//
// Factories and panels run on the controller's thread.
#pragma once

#include "shell/frames/active_frame.h"
#include "shell/frames/frame_registry.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct account_panel : active {
    // The panel's links and its content's extent; any may be empty.
    struct handlers {
        std::function<void()> signin;
        std::function<void()> signup;
        std::function<void()> forgot_password;
        std::function<void()> signout;
        std::function<void()> user_account;
        std::function<void(const pui::extent_info&)> extent;
    };

    using active::active;

    // Loads the user's information again and shows it with `status_text`.
    virtual void load_user_info() = 0;

    // Shown in the page; the main window writes it before a reload.
    std::string status_text;
    // The account's picture (a local file) and name, as the panel has
    // loaded them; empty until then.
    std::string local_image_path;
    std::string user_name;
};

// What a panel is made with: its frame name, handlers, the controller, the
// owner's update callback, the status text, the layout and the box it goes
// into.
struct account_panel_params {
    std::string name;
    account_panel::handlers links;
    central* controller = nullptr;
    bat::update_callback updater;
    std::string status_text;
    jj::xml::layout_pointer model;
    jj::xml::layout_pointer box;
};

using account_panel_registry = frame_registry<account_panel, account_panel_params>;

} // namespace vqm::frame

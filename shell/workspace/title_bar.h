// The main window's self-drawn title bar.
//
// The title bar binds the buttons of the skin's box "title_bar" to the
// actions its creator gives ("account_info_button", "app_close_button",
// "minimize_button", "maximize_button", "minimal_ui_button"; a button
// without an action, or without its box, is left out) and shows a line of
// text, the account information, in its web box "info". The account button
// starts hidden: the main window shows it while a screen covers the client
// area.
//
// It runs on its own queue, a child of the main window's; clicks are posted
// there.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/html.h"
#include "shell/frames/frame_base.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct title_bar : base {
    struct handlers {
        central* controller = nullptr;
        bat::update_callback owner_update; // the main window's redraw
        jj::xml::layout_pointer box;       // the layout's "title_bar"
        std::function<void()> account_info;
        std::function<void()> close;
        std::function<void()> minimize;
        std::function<void()> maximize;
        std::function<void()> minimal_ui;
    };

    title_bar(const std::string& name, tb::aqueue& owner, const handlers& record);
    ~title_bar() override;

    // Asks the owner to redraw the whole title bar box. Throws
    // std::bad_function_call without an owner update callback.
    void update_info();

    handlers links;
    std::unique_ptr<bat::bc::button> account_info_button;
    std::unique_ptr<bat::bc::button> close_button;
    std::unique_ptr<bat::bc::button> minimize_button;
    std::unique_ptr<bat::bc::button> maximize_button;
    std::unique_ptr<bat::bc::button> minimal_ui_button;
    std::unique_ptr<bat::bc::html> info;
};

} // namespace vqm::frame

// The account popup: the account panel in a popup under the title bar's
// account button, opened and closed by that button. It shows once its panel
// has reported the height of its content, which sizes the popup's
// "body_extent", and then sits at the button's top-right corner.
#pragma once

#include "shell/frames/popup_frame.h"
#include "shell/workspace/account_panel.h"

#include <string>

namespace vqm::frame {

struct workspace;

struct account_info_popup : popup {
    static constexpr const char* panel_name = "account_info_popup/info";

    // From the definition "account_info_popup", named so, in the client
    // area `owner_box`; hidden. `close` runs for a press outside the popup
    // and its button.
    account_info_popup(workspace& window, bat::update_callback updater,
                       jj::xml::layout_pointer model, jj::xml::layout_pointer owner_box,
                       close_callback close);

    // Makes the panel in the popup's "body" with `links` (its extent report
    // sizes the popup) and `status_text`. Nothing without "body" or without
    // a panel factory.
    void fill(account_panel::handlers links, const std::string& status_text);
    // Shows the popup at the height of its panel's content.
    void on_body_extent(const pui::extent_info& extent);
    // Places the popup at the account button's top-right corner; nothing
    // without the title bar or its button.
    void place();

    workspace& window;
};

} // namespace vqm::frame

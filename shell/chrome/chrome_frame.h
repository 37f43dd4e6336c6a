// The main window as far as the skin's chrome goes: the workspace layout
// resolved from the skin archive and composed by the chrome controller
// (`vqm::bc::workspace`), shown through the UI proxy, moved and sized by
// its title bar and borders, and closed by the window's close. The screens
// inside it come with the full main window, which registers its own
// factory; until then the program shows this.
#pragma once

#include "shell/controller/workspace_frame.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct chrome_frame : workspace_frame {
    chrome_frame(central& owner, bat::uiproxy& ui);

    void set_bcf(std::function<void()> close, const std::string& layout_folder,
                 const bat::item_path& skin, jj::xml::layout_pointer layout,
                 std::shared_ptr<bat::storage> storage) override;
    // Shows the composed layout.
    void on_updated();

    // Nothing of these shows in the chrome.
    void on_closing() override {}
    void on_signed() override {}
    void on_session_expired() override {}
    void on_connection_lost() override {}
    void on_upload_error(const std::string&) override {}

    // The client area is the composed "body", else the whole window.
    pui::world_params get_client_params() override;
    pui::world_point map_from_relative(pui::world_point fractions) override;
    pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                   pui::world_point point) override;
};

} // namespace vqm::frame

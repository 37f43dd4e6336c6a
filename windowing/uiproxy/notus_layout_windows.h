// The shell utilities' view of a layout's windows (the owner of a dialog,
// the main window to minimise), answered from the views of a
// pui::notus_layout. The UI proxy registers it when it is made, so the
// dialogs and the minimising it runs find the layout's windows.
#pragma once

#include "core/shell/layout_windows.h"

namespace bat {

struct notus_layout_windows : layout_windows {
    platform::shell::owner_window dialog_owner(const std::shared_ptr<pui::notus_layout>& layout,
                                               const std::string& element) override;
    void minimize_root(const std::shared_ptr<pui::notus_layout>& layout) override;
};

} // namespace bat

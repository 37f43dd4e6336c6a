// What the shell utilities need to know about a layout's windows. The
// layout lives in the window system, above this library, so the window
// system registers these look-ups at start-up; until then dialogs have no
// owner and nothing is minimised.
#pragma once

#include "platform/shell/file_dialog.h"

#include <memory>
#include <string>

namespace pui {
class notus_layout;
}

struct layout_windows {
    virtual ~layout_windows() = default;
    // The native window of the view showing `element` ("$$root" for the
    // layout's root): the view map's entry when its view is alive, else the
    // view `pui::notus_layout::find_view` gives; null when there is none.
    virtual platform::shell::owner_window
    dialog_owner(const std::shared_ptr<pui::notus_layout>& layout, const std::string& element) = 0;
    // Shows the window of the root's view minimised, when that view is alive.
    virtual void minimize_root(const std::shared_ptr<pui::notus_layout>& layout) = 0;
};

void register_layout_windows(std::shared_ptr<layout_windows> windows);

// Minimises the main window of `layout`. UI thread only.
void minimize_root_window(const std::shared_ptr<pui::notus_layout>& layout);

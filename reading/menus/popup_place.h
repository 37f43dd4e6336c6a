// Where the popups of a page gadget go.
//
// A box is clipped to its parent's area, so a popup built under a page
// gadget's small button would not show. The action menu and the zoom slider
// are built under the main window's root node instead, and their "body" is
// placed at their anchor once the anchor is composed; a press on the anchor
// is not taken as a press outside the popup.
#pragma once

#include "core/xml/layout_dom.h"
#include "shell/frames/popup_frame.h"

namespace vqm::frame {

// The main window's root node, else `anchor` (no main window layout yet).
jj::xml::layout_pointer popup_owner(main_window* window, const jj::xml::layout_pointer& anchor);

// Hides `p` and posts its placement at the bottom-left corner of `anchor`
// (`popup::position_`, which keeps it on the screen). Built under the
// anchor itself, the popup is placed at the anchor's origin.
void show_at_anchor(popup& p, const jj::xml::layout_pointer& anchor);

} // namespace vqm::frame

// What the controls need of a layout: the ids of the boxes each control
// looks up below its own box, and a check that lists the ones a layout
// lacks. Skin authors and tests run it over whole layouts.
#pragma once

#include "core/xml/layout_dom.h"

#include <string>
#include <vector>

namespace bat::bc {

// One box a control looks up. `path` is its id, or ids joined by "/" for a
// box looked up below another one ("vscroll_bar/vscroll": the bar below the
// bar box), which is needed only where the outer box is there. Without a
// `required` box the control is inert; without another one it lacks a part
// (a look, the zoom, the end caps).
struct contract_entry {
    std::string path;
    bool required = false;
};

struct control_contract {
    std::string control; // "browser", "hscroll", "vscroll", "slider", "status", ...
    std::vector<contract_entry> boxes;
};

// The contracts of every control; find_contract gives null for a name that
// is none of them.
const std::vector<control_contract>& control_contracts();
const control_contract* find_contract(const std::string& control);

// The entries of `contract` that have no `box` below `element`, in the
// contract's order.
std::vector<contract_entry> missing_ids(const control_contract& contract,
                                        const jj::xml::layout_pointer& element);

// One box of a layout that lacks a box its control needs.
struct contract_gap {
    std::string box; // the `id` attributes from the layout root down, joined by "/"
    std::string control;
    contract_entry missing;
};

// Checks every box of `document` whose id names the control that layouts
// bind to it: "browser", and the scroll bars and slider that a browser
// pane makes on "hscroll", "vscroll" and "slider".
std::vector<contract_gap> check_layout_contracts(const jj::xml::layout_pointer& document);

} // namespace bat::bc

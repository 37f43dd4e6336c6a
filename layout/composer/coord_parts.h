// The pieces a composer reads box corners with: the codes of a coordinate
// definition (bat::bc::coord_def), a parsed reference, the self references
// of a corner and the frame kind of the point being read.
//
// Coordinates grow to the right and upwards. A definition is measured in a
// frame (the parent, the world, the element itself or another element) from
// one of the frame's edges (its origin) in pixels, absolute layout units or
// fractions of the parent.
#pragma once

#include "core/xml/node_state.h"

#include <array>
#include <string>

namespace bat::bc {

enum coord_frame : int {
    frame_parent = 0,
    frame_world = 1,
    frame_self = 2,
    frame_element = 3, // the box named by the reference's id; the empty id is the root
};

enum coord_origin : int {
    origin_right = 0,
    origin_top = 1,
    origin_center = 2,
    origin_none = 3,
    origin_bottom = 4,
    origin_left = 5,
};

enum coord_units : int {
    units_px = 0,
    units_abs = 1,
    units_frac = 2,
};

// A reference text ("parent:right", ":logo:top", "root") once parsed.
struct coord_ref {
    int frame = frame_parent;
    int origin = origin_none;
    std::string ref_id; // full id of the referenced box for frame_element
};

// A corner coordinate that the element sizes itself (frame self): the
// definition is kept until the element's size is known.
struct self_ref {
    bool present = false;
    coord_def definition;
};

// The self references of one corner, indexed by axis (0 x, 1 y).
using self_ref_pair = std::array<self_ref, 2>;

// The frame kind a point's coordinates have set so far; both coordinates of
// a point must agree.
struct corner_kind {
    int kind = 0; // pui::corner frame: 0 relative, 1 absolute
    bool set = false;
    std::string element_id; // for the message
};

} // namespace bat::bc

// Operations on a tree of boxes: searches by id, deep copies, world
// rectangles and window geometry.
//
// Ids are compared byte for byte. Searches label the root "$$root$$"
// internally and report it to callers as the empty string.
#pragma once

#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"

#include <string>

namespace pui {

// The descendant of `start` with the id: direct children first (in order),
// then each child's subtree in order. `start` itself is not tested. Null when
// there is none; no reference is taken.
element* find_element(const element* start, const std::string& id);

// The entry {id, box} of the element with the id under `root`; an empty id
// and an empty box when there is none.
child_entry find_element_entry(const box_variant& root, const std::string& id);

// The id of the parent of the element with the id; "" for a child of the
// root. Throws std::runtime_error "pui, element parent not found: " + id.
std::string find_parent_id(const box_variant& root, const std::string& id);

// As find_parent_id, with the parent's box (the root's id reported as "").
child_entry find_parent_entry(const box_variant& root, const std::string& id);

// A deep copy: the same kinds, attributes (callbacks included), ids and
// structure; shared key colours stay shared, HTML page records are copied.
box_variant clone_box(const box_variant& box);

// The world rectangle, clip rectangle and offset of `e` in the tree of
// `root`; the root's own for a null element or one without a parent.
world_params get_world_params(const box_variant& root, const element* e);

// The screen position of the window box or base layer that gives the pixel
// origin of the box with the id: a window box or base layer directly under
// the root, else the root when it is one, else all zero.
window_geometry find_window_geometry(const box_variant& root, const std::string& id);

} // namespace pui

// Finding the boxes that coordinate references name in the composed box tree.
//
// Full ids are paths: a box's id is its parent's id, "/" and its own short
// id (ids beginning with '#' stand alone). References in layouts may use the
// short id; it names the nearest box of that name looking outwards from the
// element being composed.
#pragma once

#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"

#include <string>

namespace bat::bc {

// The full id that the short `id` names, seen from the children of the box
// `element` whose full id is `path`: `path` + "/" + `id` when `element` has
// such a child, else the same one level up, and so on; `id` itself once the
// path is empty or the box tree has no parent for it (a DEBUG line then).
std::string find_ref_id(const pui::box_variant& root, std::string path, const pui::element* element,
                        const std::string& id);

// The world rectangle of the box with the full id `ref_id`, searched below
// `parent` first and then below the root; the root box's own rectangle when
// no box has that id, and always for the empty id.
pui::world_params referenced_params(const pui::box_variant& root, const pui::element* parent,
                                    const std::string& ref_id);

} // namespace bat::bc

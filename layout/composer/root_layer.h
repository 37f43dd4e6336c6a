// The root layer of the main window's layout: the live box tree that frames
// and controls look their own elements up in to read world positions.
//
// The layout library cannot see the main window, which lives in the shell
// above it, so the shell registers an accessor at start-up, before any frame
// runs; until then (and after it is removed) current_root_layer gives an
// invalid record.
#pragma once

#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"

#include <functional>

namespace vqm {

namespace bc {

// What a layout controller hands out of its composed layout.
struct root_layer_record {
    pui::box_variant root_box; // empty until a composition succeeded
    pui::scale_function scale; // layout length to pixels
    bool valid = false;        // false until a composition succeeded
};

} // namespace bc

using root_layer_accessor = std::function<bc::root_layer_record()>;

// Installs the accessor that current_root_layer calls; an empty function
// removes it. Called at start-up (and by tests), not while frames run.
void set_root_layer_accessor(root_layer_accessor accessor);

// The record of the current main window's layout, or an invalid record when
// no accessor is registered or the main window has no composed layout yet;
// callers test `valid`.
bc::root_layer_record current_root_layer();

} // namespace vqm

// What the 3D book cover module adds to the program at start-up: the
// implementations of the interfaces that lower modules declare for it.
// The program calls it once at its start (app/registrations.cpp), before
// anything runs.
#pragma once

namespace vqm {

// Registers the cover resources registry as the controller's cover
// resources, the scene loader and mapper that render 3D scenes, and the
// book cover frame that the reading view shows.
void register_cover3d();

} // namespace vqm

// What the 3D book cover module adds to the program at start-up: the
// implementations of the interfaces that lower modules declare for it.
// The program's entry calls it once, before anything runs.
#pragma once

namespace vqm {

// Registers the cover resources registry as the controller's cover
// resources, and the scene loader and mapper that render 3D scenes.
void register_cover3d();

} // namespace vqm

// What the UI side needs of the scene loader: the GL-side objects (models,
// textures, transform, background) of one scene description, reloading only
// what a new description changes.
//
// The window system sits below the 3D module, so it sees the loader through
// this interface only; the 3D module's maker of loaders is registered in
// `scene_loader_registry` at the program's start. Until then no loader can
// be made and nothing is rendered.
// UI thread only, with the tool window's OpenGL context current.
#pragma once

#include "core/tasks/registry.h"
#include "windowing/scene/scene.h"

#include <memory>
#include <stdexcept>

namespace grap {

class scene_loader;

// How the 3D module makes a loader of a scene description.
using scene_loader_registry =
    tb::registry<std::unique_ptr<scene_loader>(const std::shared_ptr<scene>&)>;

class scene_loader {
public:
    virtual ~scene_loader() = default;

    // A new loader that has loaded the scene's models and textures; its
    // owner deletes it. Errors of the loading propagate; without a
    // registered 3D module throws std::runtime_error "grap: no 3D renderer".
    static std::unique_ptr<scene_loader> create(const std::shared_ptr<scene>& description) {
        const scene_loader_registry::factory make = scene_loader_registry::get();
        if (!make)
            throw std::runtime_error("grap: no 3D renderer");
        return make(description);
    }

    // Loads a new description, keeping what it shares with the current one.
    // The description's texture pixels may be dropped once uploaded.
    virtual void load(const std::shared_ptr<scene>& description) = 0;
};

} // namespace grap

// What the UI side needs of the scene loader: the GL-side objects (models,
// textures, transform, background) of one scene description, reloading only
// what a new description changes.
//
// The window system sits below the 3D module, so it sees the loader through
// this interface only; the 3D module registers how loaders are made when it
// starts. Until then no loader can be made and nothing is rendered.
// UI thread only, with the tool window's OpenGL context current.
#pragma once

#include "windowing/scene/scene.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace grap {

class scene_loader {
public:
    using factory = std::function<std::unique_ptr<scene_loader>(const std::shared_ptr<scene>&)>;

    virtual ~scene_loader() = default;

    // A new loader that has loaded the scene's models and textures; its
    // owner deletes it. Errors of the loading propagate; without a
    // registered 3D module throws std::runtime_error "grap: no 3D renderer".
    static std::unique_ptr<scene_loader> create(const std::shared_ptr<scene>& description) {
        const factory& make = factory_slot_();
        if (!make)
            throw std::runtime_error("grap: no 3D renderer");
        return make(description);
    }

    // Loads a new description, keeping what it shares with the current one.
    // The description's texture pixels may be dropped once uploaded.
    virtual void load(const std::shared_ptr<scene>& description) = 0;

    // Set by the 3D module at start-up (empty: none).
    static void set_factory(factory make) { factory_slot_() = std::move(make); }

private:
    static factory& factory_slot_() {
        static factory slot;
        return slot;
    }
};

} // namespace grap

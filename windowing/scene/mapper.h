// What the UI side needs of the off-screen renderer: a framebuffer of one
// size into which a loaded scene is drawn and read back as pixels.
//
// Like the scene loader it is seen through this interface; the 3D module's
// maker of mappers is registered in `mapper_registry`. UI thread only, with the tool window's
// OpenGL context current.
#pragma once

#include "core/tasks/registry.h"
#include "windowing/scene/scene_loader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace grap {

class mapper;

// How the 3D module makes an off-screen renderer of width x height pixels.
using mapper_registry = tb::registry<std::shared_ptr<mapper>(unsigned width, unsigned height)>;

class mapper {
public:
    // Receives width x height x 4 bytes R, G, B, A, bottom row first.
    using completion = std::function<void(const std::vector<std::uint8_t>& pixels, unsigned width,
                                          unsigned height)>;

    virtual ~mapper() = default;

    // An off-screen renderer of width x height pixels. Throws a standard
    // exception when OpenGL 2 or framebuffer objects are missing, and
    // std::runtime_error "grap: no 3D renderer" without a registered 3D
    // module.
    static std::shared_ptr<mapper> make(unsigned width, unsigned height) {
        const mapper_registry::factory create = mapper_registry::get();
        if (!create)
            throw std::runtime_error("grap: no 3D renderer");
        return create(width, height);
    }

    // On the first use remembers the loader and renders; on later uses
    // renders only scenes named "book_cover". When it renders it calls
    // `done` with the pixels before it returns.
    virtual void map(scene_loader& loader, const completion& done) = 0;
};

} // namespace grap

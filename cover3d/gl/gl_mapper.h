// The mapper of the 3D module: renders loaded scenes into pictures of one
// size. Its renderer is made on the first map; later maps draw only the
// book cover's scene ("book_cover"), which is the one scene that changes
// while it is shown.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/book_cover_mapper.h"
#include "windowing/scene/mapper.h"

#include <memory>

namespace grap {

class gl_mapper : public mapper {
public:
    // Checks the current context as the surface does: OpenGL 2.0 and
    // framebuffer objects, else std::runtime_error with the user's text.
    gl_mapper(unsigned width, unsigned height);

    // `loader` must be the 3D module's own loader (std::runtime_error
    // otherwise).
    void map(scene_loader& loader, const completion& done) override;

    unsigned width;
    unsigned height;
    const scene_loader* first_use = nullptr; // the loader of the first map
    std::unique_ptr<mapper_impl> impl;
};

} // namespace grap

#include "cover3d/gl/gl_mapper.h"

#include "windowing/app/grap_surface.h"

#include <stdexcept>

namespace grap {

gl_mapper::gl_mapper(unsigned w, unsigned h) : width(w), height(h) {
    check_gl_support(read_gl_version());
}

void gl_mapper::map(scene_loader& loader, const completion& done) {
    const auto* own = dynamic_cast<const gl_scene_loader*>(&loader);
    if (!own)
        throw std::runtime_error("grap: not a scene loader of the 3D module");
    const bool first = first_use == nullptr;
    if (!first && !(own->current && own->current->name == "book_cover"))
        return;
    first_use = &loader;
    // A renderer that failed to be made is made again by the next map that
    // draws.
    if (!impl)
        impl = std::make_unique<book_cover_mapper>(width, height);
    impl->map(*own, [&done](const std::uint8_t* pixels, unsigned w, unsigned h) {
        done(std::vector<std::uint8_t>(pixels, pixels + std::size_t(w) * h * 4), w, h);
    });
}

} // namespace grap

/*
 * Hands three factories to the interfaces that use them; no resources, loader or mapper are built
 * here, only when a factory is called.
 */
#include "cover3d/register_cover3d.h"

#include "cover3d/cover_resources.h"
#include "cover3d/gl/gl_mapper.h"
#include "cover3d/gl/gl_scene_loader.h"

namespace vqm {

void register_cover3d() {
    set_dynamic_resources_factory(
        [](const dynamic_resources::params& p) -> std::unique_ptr<dynamic_resources> {
            // The parent is dereferenced below, so a request without one gets null instead of a
            // registry.
            if (!p.parent)
                return nullptr;
            return std::make_unique<cover_resources>(p.locale, p.resource_folder, *p.parent,
                                                     p.root_url_enabled, p.backend_root, p.storage);
        });
    grap::scene_loader::set_factory(&grap::gl_scene_loader::create);
    grap::mapper::set_factory([](unsigned width, unsigned height) -> std::shared_ptr<grap::mapper> {
        return std::make_shared<grap::gl_mapper>(width, height);
    });
}

} // namespace vqm

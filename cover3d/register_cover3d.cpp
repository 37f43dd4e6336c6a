#include "cover3d/register_cover3d.h"

#include "cover3d/cover_resources.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/gl/gl_mapper.h"
#include "cover3d/gl/gl_scene_loader.h"
#include "reading/frames/book_cover.h"
#include "shell/controller/central.h"

namespace vqm {

void register_cover3d() {
    dynamic_resources_registry::set(
        [](const dynamic_resources::params& p) -> std::unique_ptr<dynamic_resources> {
            if (!p.parent)
                return nullptr;
            return std::make_unique<cover_resources>(p.locale, p.resource_folder, *p.parent,
                                                     p.root_url_enabled, p.backend_root, p.storage);
        });
    grap::scene_loader_registry::set(&grap::gl_scene_loader::create);
    grap::mapper_registry::set(
        [](unsigned width, unsigned height) -> std::shared_ptr<grap::mapper> {
            return std::make_shared<grap::gl_mapper>(width, height);
        });
    frame::book_cover_registry::set(
        [](const frame::book_cover_params& p) -> std::shared_ptr<frame::document> {
            if (!p.place.controller)
                return nullptr;
            return std::make_shared<frame::book_cover>(
                p.place.close, p.place.updater, p.place.controller, p.place.name,
                p.place.definition, p.document, p.pages, p.mode, p.place.model, p.place.owner,
                p.further);
        });
}

} // namespace vqm

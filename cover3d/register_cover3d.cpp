#include "cover3d/register_cover3d.h"

#include "cover3d/cover_resources.h"

namespace vqm {

void register_cover3d() {
    dynamic_resources_registry::set(
        [](const dynamic_resources::params& p) -> std::unique_ptr<dynamic_resources> {
            if (!p.parent)
                return nullptr;
            return std::make_unique<cover_resources>(p.locale, p.resource_folder, *p.parent,
                                                     p.root_url_enabled, p.backend_root, p.storage);
        });
}

} // namespace vqm

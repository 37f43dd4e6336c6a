// The cover resources: cover models, textures and the like, partly
// downloaded from the back-end host, that the 3D book cover uses. The 3D
// subsystem sits above the shell: its maker is registered in
// `dynamic_resources_registry` at start-up, and until one is registered the
// controller runs without.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/tasks/registry.h"
#include "core/tasks/storage_service.h"

#include <memory>
#include <string>

namespace vqm {

struct dynamic_resources {
    // What the controller hands over when it makes them.
    struct params {
        std::string locale;
        std::string resource_folder;
        tb::aqueue* parent = nullptr; // their queue "dynamic_resources" goes below it
        bool root_url_enabled = true;
        std::string backend_root; // absolute, ends in "/"
        std::shared_ptr<bat::storage> storage;
    };

    virtual ~dynamic_resources() = default; // releases them
};

// New cover resources from the registered maker (`make`); null without one.
using dynamic_resources_registry =
    tb::registry<std::unique_ptr<dynamic_resources>(const dynamic_resources::params&)>;

} // namespace vqm

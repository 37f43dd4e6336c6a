#include "shell/controller/dynamic_resources.h"

#include "core/tasks/guarded.h"

#include <utility>

namespace vqm {

namespace {

tb::guarded<dynamic_resources_factory>& factory_() {
    static auto* factory = new tb::guarded<dynamic_resources_factory>; // to the end of the process
    return *factory;
}

} // namespace

void set_dynamic_resources_factory(dynamic_resources_factory factory) {
    *factory_().lock() = std::move(factory);
}

std::unique_ptr<dynamic_resources> make_dynamic_resources(const dynamic_resources::params& p) {
    const dynamic_resources_factory make = *factory_().lock();
    return make ? make(p) : nullptr;
}

} // namespace vqm

#include "shell/controller/workspace_frame.h"

#include "core/tasks/guarded.h"
#include "shell/controller/central.h"
#include "shell/workspace/workspace.h"

#include <utility>

namespace vqm::frame {

namespace {

tb::guarded<workspace_factory>& factory_() {
    static auto* factory = new tb::guarded<workspace_factory>; // to the end of the process
    return *factory;
}

} // namespace

workspace_frame::workspace_frame(central& creator, bat::uiproxy& proxy)
    : bcf_skin("workspace", creator.own_queue, proxy), owner(creator) {}

void set_workspace_factory(workspace_factory factory) {
    *factory_().lock() = std::move(factory);
}

std::unique_ptr<workspace_frame> make_workspace(central& owner) {
    const workspace_factory make = *factory_().lock();
    if (make)
        return make(owner);
    return std::make_unique<workspace>(owner, owner.proxy);
}

} // namespace vqm::frame

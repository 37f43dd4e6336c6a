/*
 * Keeps one process-wide panel factory behind a lock and makes panels through it.
 */
#include "shell/workspace/account_panel.h"

#include "core/tasks/guarded.h"

#include <utility>

namespace vqm::frame {

namespace {

tb::guarded<account_panel_factory>& factory_() {
    static auto* factory = new tb::guarded<account_panel_factory>; // to the end of the process
    return *factory;
}

} // namespace

void set_account_panel_factory(account_panel_factory factory) {
    *factory_().lock() = std::move(factory);
}

std::shared_ptr<account_panel> make_account_panel(const account_panel_params& params) {
    // Copied so that the lock is released before the factory runs; an empty factory gives null.
    const account_panel_factory make = *factory_().lock();
    return make ? make(params) : nullptr;
}

} // namespace vqm::frame

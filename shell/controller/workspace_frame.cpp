/*
 * Fixes the name "workspace" and the controller's own queue as parent for every main window.
 */
#include "shell/controller/workspace_frame.h"

#include "shell/controller/central.h"

namespace vqm::frame {

workspace_frame::workspace_frame(central& creator, bat::uiproxy& proxy)
    : bcf_skin("workspace", creator.own_queue, proxy), owner(creator) {}

} // namespace vqm::frame

// The start-up screen: a small skinned window, shown while the user's data,
// strings and skin are loading, with an endless progress sweep and an exit
// button revealed by a left press.
//
// The frame is the application controller's, named "startup_screen" below
// its queue; its layout controller is `vqm::bc::startup`
// (startup_screen.h). Every "updated" of the controller hands the composed
// root to the UI proxy, which shows it and routes the window's mouse input.
#pragma once

#include "core/tasks/storage_service.h"
#include "core/xml/layout_dom.h"
#include "shell/frames/bcf_skin.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct startup : bcf_skin {
    startup(const std::string& name, tb::aqueue& parent, central* owner,
            bat::uiproxy& ui = bat::ui_proxy);
    ~startup() override;

    // Once, when the start-up layout has been read: makes the controller,
    // binds its "updated" to on_updated and its "exit" to `exit_request`,
    // and resolves the layout from the whole archive `skin` in `storage`
    // (the layout is composed as its pictures arrive and at the end).
    void setup(std::function<void()> exit_request, const std::string& layout_folder,
               const bat::item_path& skin, jj::xml::layout_pointer layout,
               std::shared_ptr<bat::storage> storage);
    // Shows the controller's composed root; nothing while none is composed.
    void on_updated();

    central* owner; // not owned
};

} // namespace vqm::frame

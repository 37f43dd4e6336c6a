// How the shell makes frames that belong to higher subsystems.
//
// The main window opens screens (the library, the forums, the account
// dialogs, ...) whose code sits above the shell. For each of them the shell
// declares a registry: the higher subsystem registers at start-up how such a
// frame is made (the program does it from app/registrations.cpp), tests
// register doubles, and the main window asks the registry. Without a
// registration nothing is made and the caller goes on without the frame.
//
// `frame_place` is what every such frame is made with: its frame name, its
// skin definition (empty where the frame chooses its own), the controller,
// the owner's update callback, the close callback, the layout and the box it
// goes into. A registry's parameter record carries it with the frame's own
// values.
//
// Registrations may come from any thread; frames are made on the
// controller's thread.
#pragma once

#include "core/tasks/registry.h"
#include "core/xml/layout_dom.h"
#include "layout/controls/control.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct frame_place {
    std::string name;
    std::string definition;
    central* controller = nullptr;
    bat::update_callback updater;
    std::function<void()> close;
    jj::xml::layout_pointer model;
    jj::xml::layout_pointer owner;
};

// The registry of frames of type `Made` made from a `Params` record: one
// process-wide maker (see core/tasks/registry.h). `make` gives null without
// a registration; what the maker throws (a skin without the definition)
// reaches the caller.
template <class Made, class Params>
using frame_registry = tb::registry<std::shared_ptr<Made>(const Params&)>;

} // namespace vqm::frame

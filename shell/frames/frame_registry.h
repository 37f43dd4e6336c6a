// How the shell makes frames that belong to higher subsystems.
//
// The main window opens screens (the library, the forums, the account
// dialogs, ...) whose code sits above the shell. For each of them the shell
// declares a registry: the higher subsystem registers at start-up how such a
// frame is made, tests register doubles, and the main window asks the
// registry. Without a registration nothing is made and the caller goes on
// without the frame.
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

#include "core/tasks/guarded.h"
#include "core/xml/layout_dom.h"
#include "layout/controls/control.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// The registry of frames of type `Made` made from a `Params` record.
template <class Made, class Params> struct frame_registry {
    using factory = std::function<std::shared_ptr<Made>(const Params&)>;

    // Registers the maker (an empty one: none).
    static void set(factory make) { *slot_().lock() = std::move(make); }
    static bool registered() { return static_cast<bool>(*slot_().lock()); }
    // A frame from the registered maker; null without one. What the maker
    // throws (a skin without the definition) reaches the caller.
    static std::shared_ptr<Made> make(const Params& params) {
        const factory made = *slot_().lock();
        return made ? made(params) : nullptr;
    }

private:
    static tb::guarded<factory>& slot_() {
        static auto* slot = new tb::guarded<factory>; // to the end of the process
        return *slot;
    }
};

} // namespace vqm::frame

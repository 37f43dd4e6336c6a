// The main window's status line: a frame built from the skin's definition
// "status_control", placed in the main layout's box "application_status",
// whose status control shows one text with its progress bar running.
#pragma once

#include "layout/controls/status.h"
#include "shell/frames/active_frame.h"

#include <memory>
#include <string>

namespace vqm::frame {

struct status_frame : active {
    static std::string frame_name() { return "client_application_status"; }

    // Throws what the active frame throws for a missing definition.
    status_frame(tb::aqueue& parent, bat::update_callback updater, jj::xml::layout_pointer model,
                 jj::xml::layout_pointer owner_box);
    ~status_frame() override;

    // Shows `text` (as text) in the status page's "status_text" marker.
    void show_text(const std::string& text);

    std::unique_ptr<bat::bc::status> status;
};

} // namespace vqm::frame

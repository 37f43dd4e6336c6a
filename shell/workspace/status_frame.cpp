/*
 * Hosts a status control in an active frame and passes texts to the control's page.
 */
#include "shell/workspace/status_frame.h"

#include <utility>

namespace vqm::frame {

status_frame::status_frame(tb::aqueue& parent, bat::update_callback updater,
                           jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_box)
    : active(nullptr, "status_control", parent, updater, frame_name(), std::move(layout),
             std::move(owner_box)) {
    status = std::make_unique<bat::bc::status>(queue, on_update, true, element);
    status->set_visible(true);
}

status_frame::~status_frame() {
    // The control was given the base frame's queue and element, so it goes while they still exist.
    status.reset();
}

// A text that comes while there is no page is dropped, not kept.
void status_frame::show_text(const std::string& text) {
    if (!status || !status->page)
        return;
    // Server texts reach the status line: they are shown as text.
    status->page->set_html(std::string(), std::string(), {{"status_text", text}}, true);
}

} // namespace vqm::frame

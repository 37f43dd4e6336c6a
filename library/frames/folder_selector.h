// The destination-folder popup: it hosts a library screen in folder-chooser
// mode ("folder_selector" followed by "/frame", definition
// "folder_selector"), in which the user walks the folder tree and follows
// the bar's select link; the creator's select handler then reads the folder
// shown through `get_folder` and closes the popup. The hosted screen is held
// here, not entered as a child.
//
// A press outside the popup, or its close button, calls the creator's close
// callback. Runs on its queue, below the controller's.
#pragma once

#include "library/frames/library_frame.h"
#include "shell/workspace/library_screens.h"

#include <memory>
#include <string>

namespace vqm::frame {

struct folder_selector : folder_selector_frame {
    static constexpr const char* definition_id = "popup_folder_selector";

    // From "popup_folder_selector" under the `content` of `owner`; the
    // chooser over its "document_box" (none, logged, when it lacks one).
    folder_selector(vqm::central* controller, bat::update_callback updater, close_callback close,
                    jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
                    const std::string& name, const library::params& p);
    // Releases the hosted screen (which stops listening), then the popup.
    ~folder_selector() override;

    // Registers the maker of the main window's folder chooser.
    static void register_factory();

    // The folder the chooser shows; null without a chooser.
    hicl::item_pointer get_folder() override;

    std::shared_ptr<library> library_frame;
};

} // namespace vqm::frame

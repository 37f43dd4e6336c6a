// The dialog in which the user types the name of a new folder or the new
// name of a folder: the form of the "folder_name_editor" definition, filled
// from the fields "name" and "dialog_title"; a submission hands the form's
// fields ("name", or "cancel" when cancelled) to the result handler on the
// dialog's queue. The library screen removes it when the result arrives.
#pragma once

#include "shell/frames/dialog_frame.h"

namespace vqm::frame {

struct folder_name_editor : dialog {
    static constexpr const char* frame_name = "folder_name_editor";

    folder_name_editor(const fields& values, bat::update_callback updater, tb::aqueue& parent,
                       jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
                       result_callback result);
    ~folder_name_editor() override;
};

} // namespace vqm::frame

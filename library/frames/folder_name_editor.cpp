/*
 * Hands the caller's values, result handler and layout pointers to the dialog base, with the
 * form's name given twice; the class adds no state or behaviour of its own.
 */
#include "library/frames/folder_name_editor.h"

#include <utility>

namespace vqm::frame {

folder_name_editor::folder_name_editor(const fields& values, bat::update_callback updater,
                                       tb::aqueue& parent, jj::xml::layout_pointer layout,
                                       jj::xml::layout_pointer owner_node, result_callback result)
    : dialog(std::move(updater), parent, nullptr, frame_name, frame_name, values, std::move(result),
             std::move(layout), std::move(owner_node)) {}

folder_name_editor::~folder_name_editor() = default;

} // namespace vqm::frame

/*
 * Hosts a library screen inside the "document_box" of its own layout, and registers the maker that
 * builds such a frame from a chooser's parameters. The constructor places the library before the
 * element is shown and refreshed. Folder queries are passed on to that inner library.
 */
#include "library/frames/folder_selector.h"

#include "core/log/log.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"

#include <utility>

namespace vqm::frame {

folder_selector::folder_selector(vqm::central* ctl, bat::update_callback updater,
                                 close_callback close, jj::xml::layout_pointer layout,
                                 jj::xml::layout_pointer owner_node, const std::string& frame_name,
                                 const library::params& p)
    : folder_selector_frame(ctl, ctl->central_queue(), frame_name, definition_id, std::move(layout),
                            std::move(owner_node), std::move(updater), close, close) {
    // The layout parameter was moved into the base, so the body must use `model` instead. Without
    // the box the frame still opens, only logging the error, and library_frame stays null.
    if (const auto box = bat::bc::find_box(element, "document_box"))
        library_frame = std::make_shared<library>(ctl, on_update, nullptr, model, box,
                                                  name + "/frame", "folder_selector", p);
    else
        log_error_line("vqm::frame::folder_selector::folder_selector: no document_box",
                       product_prefix);
    bat::bc::set_visible(true, element);
    refresh(false);
}

folder_selector::~folder_selector() {
    // Drops this frame's hold on the library while the base, whose element contains its box, is
    // still whole.
    library_frame.reset();
}

void folder_selector::register_factory() {
    folder_selector_registry::set(
        [](const folder_selector_params& p) -> std::shared_ptr<folder_selector_frame> {
            const frame_place& at = p.place;
            // The chooser's texts go by position: first_text is the start folder, second_text the
            // navbar definition.
            library::params record;
            record.flags = static_cast<std::uint32_t>(p.chooser.flags);
            record.start_folder = p.chooser.first_text;
            record.library = p.chooser.library;
            record.navbar_definition = p.chooser.second_text;
            record.on_folder_selected = p.chooser.folder_selected;
            record.on_open_document = p.chooser.open;
            return std::make_shared<folder_selector>(at.controller, at.updater, at.close, at.model,
                                                     at.owner, at.name, record);
        });
}

// Null when the layout had no box for the library.
hicl::item_pointer folder_selector::get_folder() {
    return library_frame ? library_frame->get_current_folder() : nullptr;
}

} // namespace vqm::frame

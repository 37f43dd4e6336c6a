// The selection menu of active frames: a text selected in a page of the
// frame opens the skin's menu "popup_copy" next to the selection, whose
// item "copy" puts the selection's plain text on the clipboard.
#include "core/shell/clipboard.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/main_window.h"
#include "shell/frames/menu_popup.h"
#include "windowing/app/ui_call_queue.h"

#include <memory>
#include <string>

namespace vqm::frame {

namespace {

// One menu per frame, under this name.
const char* const selection_menu = "selection_menu_780345";
const char* const menu_definition = "popup_copy";

// The menu opens a little right of and below the selection's point.
constexpr float menu_offset = 0.01f;

} // namespace

void active::on_selection(const jj::xml::layout_pointer& html_box,
                          const pui::selection& selection) {
    remove_child(selection_menu);
    // A click without a drag reports an empty selection: there is nothing
    // to copy, and a menu would only stand in the way.
    if (selection.text.empty())
        return;
    main_window* window = current_main_window();
    if (!window || !html_box)
        return;
    const auto root = window->root_node();
    pui::world_point at = window->map_to_window(
        html_box->tag.id, root ? root->tag.id : std::string(), selection.rel_pos_);
    at.x += menu_offset;
    at.y -= menu_offset;
    const std::string name = selection_menu;
    auto menu = std::make_shared<menu_popup>(
        window, queue, name, menu_definition, model, root, on_update, nullptr, at,
        [this, name, html_box, selection](const std::string& command) {
            on_selection_command(name, html_box, selection, command);
        });
    children[name] = menu;
}

void active::on_selection_command(const std::string& menu_name,
                                  const jj::xml::layout_pointer& html_box,
                                  const pui::selection& selection, const std::string& command) {
    base* child = find_child(menu_name);
    if (!child)
        return;
    if (const auto* menu = dynamic_cast<const active*>(child); menu && menu->owner)
        on_update(bat::update_info{menu->owner});
    if (html_box) {
        html_box->tag.clear_selection = true;
        on_update(bat::update_info{html_box});
    }
    if (command == "copy")
        post_ui_call(false, [text = selection.text] { set_clipboard_text(text); });
    remove_child(menu_name);
}

} // namespace vqm::frame

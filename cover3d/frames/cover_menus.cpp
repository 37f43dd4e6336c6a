// The menus of the book cover frame: the cover menu behind the menu button
// and the move/rotate menu of a right-button release.
#include "core/log/log.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_popup.h"
#include "shell/controller/central.h"
#include "shell/frames/menu_popup.h"

#include <exception>

namespace vqm::frame {

namespace {

// Shows and takes away two child popups of the cover frame, each held in `children` under a fixed
// name. The cover popup hands its three commands, with the cover chosen, to on_select_custom,
// on_use_default and on_edit_code; the move/rotate menu hands its command to on_popup, which sets
// drag_mode. Work that removes a popup from one of its own callbacks is posted to the frame's
// queue, so the popup is not destroyed while its code still runs.
const char* const cover_menu_name = "cover_popup";
const char* const move_rotate_name = "popup_move_rotate";

} // namespace

void book_cover::on_menu() {
    log_info_line("vqm::frame::book_cover::on_menu", product_prefix);
    show_cover_popup();
}

void book_cover::show_cover_popup() {
    if (auto* open = find_optional_child<cover_popup>(cover_menu_name)) {
        // With the popup open, the menu button steps back one level: from the submenu to the main
        // menu, and from the main menu to closed.
        if (open->main_shown)
            queue.post([this] { close_cover_popup(); });
        else
            open->show_main_menu();
        return;
    }
    // The popup is closed through this frame's queue, never inside one of
    // its own handlers.
    auto close = [this] { queue.post([this] { close_cover_popup(); }); };
    // The cover commands look the popup up by the same text, "cover_popup", so the name has to
    // change in both places. Without a menu button the anchor is null.
    children[cover_menu_name] = std::make_shared<cover_popup>(
        controller, queue, on_update, close, model, element,
        menu_button ? menu_button->node : nullptr,
        [this](std::int32_t type) { on_select_custom(type); },
        [this](std::int32_t type) { on_use_default(type); },
        [this](std::int32_t type) { on_edit_code(type); });
    refresh(false);
}

void book_cover::close_cover_popup() {
    remove_child(cover_menu_name);
}

void book_cover::show_popup(const pui::mouse_event& event) {
    log_debug_line("vqm::frame::book_cover::show_popup: " + name, product_prefix);
    if (popup_shown)
        return;
    // Guards against a second menu under the same name; hide_popup clears it again.
    popup_shown = true;
    try {
        const pui::world_point at =
            controller->map_to_window(event.id, element->tag.id, {event.local_x, event.local_y});
        children[move_rotate_name] = std::make_shared<menu_popup>(
            controller, queue, move_rotate_name, move_rotate_name, model, element, on_update,
            nullptr, at, [this](const std::string& command) {
                // on_popup removes the menu that is calling here, so it runs later from the queue,
                // with its own copy of the command.
                queue.post([this, command] { on_popup(command); });
            });
    } catch (const std::exception& e) {
        log_debug_line(std::string("ERROR: ") + e.what(), product_prefix);
    }
}

void book_cover::hide_popup() {
    if (!popup_shown)
        return;
    log_debug_line("vqm::frame::book_cover::hide_popup: " + name, product_prefix);
    remove_child(move_rotate_name);
    popup_shown = false;
}

void book_cover::on_popup(const std::string& command) {
    log_debug_line("vqm::frame::book_cover::on_popup: " + name + ", command: " + command,
                   product_prefix);
    // The mode stays set for the drags that follow. Another command leaves it as it was, but still
    // closes the menu.
    if (command == "move")
        drag_mode = drag_move;
    else if (command == "rotate")
        drag_mode = drag_rotate;
    hide_popup();
}

} // namespace vqm::frame

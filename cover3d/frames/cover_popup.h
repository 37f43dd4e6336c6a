// The cover menu of the book cover frame: a popup bound to the frame's box
// "cover_menu" whose "body" holds two copies of the book menu's layout. The
// main menu asks which cover to change (front or back); the sub menu then
// offers the cover commands (a custom picture, the default cover, the
// page's code), each called with the cover chosen. The buttons are placed
// as the book menu places its own (`book_menu::add_button`).
#pragma once

#include "shell/frames/popup_frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vqm::frame {

// The front/back choice: "change_front_cover_button" on item1,
// "change_back_cover_button" on item2.
struct main_cover_menu : active {
    main_cover_menu(const std::string& name, tb::aqueue& parent, bat::update_callback updater,
                    jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
                    std::function<void()> on_front, std::function<void()> on_back);
};

// The commands: "select_custom_cover_button", "use_default_cover_button" and
// "edit_cover_code_button" on item1 to item3.
struct sub_cover_menu : active {
    sub_cover_menu(const std::string& name, tb::aqueue& parent, bat::update_callback updater,
                   jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
                   std::function<void()> on_custom, std::function<void()> on_default,
                   std::function<void()> on_code);
};

struct cover_popup : popup {
    using command = std::function<void(std::int32_t)>;

    // Bound to the box "cover_menu" below `frame_box` (throws "frame id not
    // found" without it); the menus are made from `model`'s definitions.
    // `close` is called for the close button and for a press outside.
    cover_popup(main_window* central, tb::aqueue& parent, bat::update_callback updater,
                close_callback close, jj::xml::layout_pointer model,
                jj::xml::layout_pointer frame_box, jj::xml::layout_pointer anchor,
                command select_custom, command use_default, command edit_code);

    void show_submenu();
    void show_main_menu();
    void on_change_front();
    void on_change_back();
    // Post the command with the cover chosen; the popup stays open.
    void on_select_custom();
    void on_use_default();
    void on_edit_code();

    command select_custom;
    command use_default;
    command edit_code;
    std::string main_name = "main";
    std::string submenu_name = "submenu";
    std::int32_t current_type = 0;
    bool main_shown = true;

private:
    void show_(const std::string& child, bool shown);
};

} // namespace vqm::frame

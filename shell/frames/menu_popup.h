// The popup menu: the selection menu of pages and the menus of the library
// screens.
//
// Its items are the web boxes in the `content` of the definition's "body"
// box. Each shows the UI text of "menu:label:" and the item's name, lit
// while the pointer is over it; a left press reports the item's name to the
// creator, a press outside the menu an empty name. The menu grows its body
// as its items report their heights (stacked when the definition's `layout`
// says "vertical", else side by side) and places itself again each time.
#pragma once

#include "shell/frames/popup_frame.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace vqm::frame {

struct menu_popup : popup {
    using item_callback = std::function<void(const std::string&)>;

    // Shown at once at `point` of the owner's element. Throws
    // std::runtime_error "unable to find popup body" or "unable to find
    // popup content" for a definition without them.
    menu_popup(main_window* central, tb::aqueue& parent, const std::string& name,
               const std::string& definition, jj::xml::layout_pointer model,
               jj::xml::layout_pointer owner, bat::update_callback updater, close_callback close,
               pui::world_point point, item_callback on_item);
    ~menu_popup() override;

    // The item's name: its id without one leading '#', then without one
    // leading '_'.
    static std::string item_name(const std::string& id);
    // The item's page for its label, lit or not.
    static std::string item_html(const std::string& name, bool lit);

    void on_item_mouse(const std::string& id, const pui::mouse_event& event);
    void on_item_extent(const std::string& id, const pui::extent_info& extent);

    pui::world_point point;
    item_callback on_item;
    std::int32_t extent = 0; // pixels: the stacked heights, or the tallest item
    std::int32_t item_count = 0;
    std::set<std::string> measured; // ids of the items that reported their height
};

} // namespace vqm::frame

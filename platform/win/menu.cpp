// A small menu model: items with an id, item data and an optional submenu.
#include "platform/win/desktop_state.h"
#include "platform/win/window_api.h"

namespace platform::win {
using namespace internal;

// The new handle serves as the key of the table, which owns the record until destroy_menu erases
// it.
hmenu create_menu() {
    auto h = reinterpret_cast<hmenu>(new_handle_value());
    st().menus[h] = std::make_unique<menu_record>();
    return h;
}

bool destroy_menu(hmenu menu) {
    auto it = st().menus.find(menu);
    if (it == st().menus.end())
        return false;
    // The submenu handles are copied out first, because the erase below frees the items that hold
    // them.
    std::vector<hmenu> subs;
    for (auto& i : it->second->items)
        if (i.submenu)
            subs.push_back(i.submenu);
    // The menu leaves the table before its submenus are destroyed, so one that is reached again
    // through its own submenus is not found and the recursion ends.
    st().menus.erase(it);
    for (hmenu s : subs)
        destroy_menu(s);
    return true;
}

bool append_menu(hmenu menu, unsigned id, std::uintptr_t item_data, hmenu submenu) {
    auto it = st().menus.find(menu);
    if (it == st().menus.end())
        return false;
    it->second->items.push_back(menu_record::item{id, item_data, submenu});
    return true;
}

// An unknown menu gives -1, which tells it from an empty one with 0.
int get_menu_item_count(hmenu menu) {
    auto it = st().menus.find(menu);
    return it == st().menus.end() ? -1 : static_cast<int>(it->second->items.size());
}

namespace {
// The pointer goes into the item vector, so it holds only until the menu gets another item or is
// destroyed.
const menu_record::item* menu_item_(hmenu menu, int position) {
    auto it = st().menus.find(menu);
    if (it == st().menus.end() || position < 0 ||
        position >= static_cast<int>(it->second->items.size()))
        return nullptr;
    return &it->second->items[static_cast<std::size_t>(position)];
}
} // namespace

unsigned get_menu_item_id(hmenu menu, int position) {
    auto* i = menu_item_(menu, position);
    return i ? i->id : 0xFFFFFFFFu;
}

// 0 stands both for a missing item and for an item whose data is 0.
std::uintptr_t get_menu_item_data(hmenu menu, int position) {
    auto* i = menu_item_(menu, position);
    return i ? i->data : 0;
}

hmenu get_sub_menu(hmenu menu, int position) {
    auto* i = menu_item_(menu, position);
    return i ? i->submenu : nullptr;
}

hmenu get_menu(hwnd window) {
    auto* r = desktop::find(window);
    return r ? r->menu : nullptr;
}

// A child window is refused. The menu replaced here is not destroyed and stays in the table.
bool set_menu(hwnd window, hmenu menu) {
    auto* r = desktop::find(window);
    if (!r || r->is_child())
        return false;
    r->menu = menu;
    return true;
}

} // namespace platform::win

/*
 * Chooses the window styles that the view classes pass on when they construct their notus view.
 */
#include "windowing/boxes/box_views.h"

#include "windowing/boxes/notus_layout.h"

namespace pui {

notus::style_list base_layer_styles(bool with_parent) {
    if (with_parent)
        return {notus::layered, notus::app_window};
    return {notus::layered, notus::app_window, notus::minimize_box};
}

notus::style_list window_styles() {
    return {notus::overlapped_window};
}

notus::style_list layered_box_styles(const box_variant& box) {
    notus::style_list s{notus::popup, notus::layered};
    const element* e = element_of(box);
    // A box without an element keeps the default list, so its window does not get the transparent
    // style.
    if (e && !e->attributes.activate)
        s.push_back(notus::transparent);
    return s;
}

} // namespace pui

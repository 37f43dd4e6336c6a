/*
 * Chooses the node a popup is built under and places the popup at its anchor. When the two differ,
 * the placement is a queued step that looks the anchor up by id in the root layer's boxes.
 */
#include "reading/menus/popup_place.h"

#include "layout/bcf/visibility.h"
#include "windowing/boxes/box_tree.h"

#include <string>

namespace vqm::frame {

jj::xml::layout_pointer popup_owner(main_window* window, const jj::xml::layout_pointer& anchor) {
    const auto root = window ? window->root_node() : nullptr;
    return root ? root : anchor;
}

void show_at_anchor(popup& p, const jj::xml::layout_pointer& anchor) {
    p.anchor_node = anchor;
    if (!anchor || p.owner == anchor) {
        p.show(anchor ? anchor->tag.id : std::string(), {0.f, 0.f});
        return;
    }
    bat::bc::set_visible(false, p.element);
    p.refresh(false);
    p.queue.post([&p, id = anchor->tag.id] {
        // The anchor's origin in the root box's units, where the popup's
        // own box lies.
        pui::world_point at{0.f, 0.f};
        const bc::root_layer_record root_layer =
            p.central ? p.central->root_layer() : bc::root_layer_record{};
        // Without a valid root layer, an id or a matching element, `at` keeps 0, 0 and the
        // placement goes ahead from there.
        if (root_layer.valid && !id.empty()) {
            const pui::element* root = pui::element_of(root_layer.root_box);
            if (const pui::element* e = pui::find_element(root, id)) {
                const pui::world_params w = pui::get_world_params(root_layer.root_box, e);
                at = {w.x, w.y};
            }
        }
        p.position_(std::string(), at);
    });
}

} // namespace vqm::frame

/*
 * Resolves a short id to the nearest matching box by walking outwards through the tree, and gives
 * the world rectangle of a referenced box.
 */
#include "layout/composer/box_lookup.h"

#include "core/log/log.h"
#include "windowing/boxes/box_tree.h"

#include <stdexcept>

namespace bat::bc {

std::string find_ref_id(const pui::box_variant& root, std::string path, const pui::element* element,
                        const std::string& id) {
    while (element && !path.empty()) {
        // For path "a/b" and id "c" this tries "a/b/c" first and "a/c" one level up.
        const std::string candidate = path + "/" + id;
        for (const auto& child : element->children)
            if (child.id == candidate)
                return candidate;
        // The element's own parent link is used when it is complete; otherwise the parent is
        // looked up from the root.
        if (element->parent && !element->parent_id.empty()) {
            path = element->parent_id;
            element = element->parent;
            continue;
        }
        try {
            const pui::child_entry up = pui::find_parent_entry(root, path);
            path = up.id;
            element = pui::element_of(up.box);
        } catch (const std::runtime_error&) {
            log_line line("bat");
            line << "find_ref_id"
                 << ": not found, " << path;
            line.flush_debug();
            return id;
        }
    }
    return id;
}

pui::world_params referenced_params(const pui::box_variant& root, const pui::element* parent,
                                    const std::string& ref_id) {
    const pui::element* found = nullptr;
    // An empty id skips both searches, so `found` stays null and get_world_params receives no
    // element.
    if (!ref_id.empty()) {
        found = pui::find_element(parent, ref_id);
        if (!found)
            found = pui::find_element(pui::element_of(root), ref_id);
    }
    return pui::get_world_params(root, found);
}

} // namespace bat::bc

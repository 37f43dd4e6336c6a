/*
 * Sets up composers for the root and for child elements, and picks the element of a document that
 * serves as the root of a screen.
 */
#include "layout/composer/composer.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "windowing/boxes/box_tree.h"

#include <utility>

namespace bat::bc {

composer::composer(jj::xml::layout_pointer node_, pui::scale_function scale_,
                   std::string base_folder_, bool reparse_)
    : node(std::move(node_)), scale(std::move(scale_)), base_folder(std::move(base_folder_)),
      reparse(reparse_) {}

composer composer::composer_for_child(jj::xml::layout_pointer node, pui::element* parent,
                                      bool reparse, pui::scale_function scale,
                                      pui::box_variant root_box, std::string parent_path,
                                      std::string base_folder) {
    composer c(std::move(node), std::move(scale), std::move(base_folder), reparse);
    // The parent is kept as a plain pointer, so it must outlive the composer.
    c.parent = parent;
    c.root_box = std::move(root_box);
    c.parent_path = std::move(parent_path);
    // Read from `c.root_box`, because the parameter has been moved from by now; this line must
    // therefore follow that assignment.
    c.parent_params = pui::get_world_params(c.root_box, parent);
    return c;
}

jj::xml::layout_pointer composer::find_root(const jj::xml::layout_pointer& document) {
    if (!document)
        return nullptr;
    auto content = document->find_child(bcf_name("content"));
    if (!content)
        return nullptr;
    // Dedicated elements win over typed boxes: a `window` child is chosen even when a `box` of
    // type "base" exists too.
    if (auto base = content->find_child(bcf_name("base_layer")))
        return base;
    if (auto window = content->find_child(bcf_name("window")))
        return window;
    if (auto base_box = find_element(content, bcf_name("box"), "type", "base"))
        return base_box;
    return find_element(content, bcf_name("box"), "type", "window");
}

} // namespace bat::bc

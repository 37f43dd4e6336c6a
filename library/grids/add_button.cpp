/*
 * Looks up the pane's footer content and the skin's button definition first, and only then clones
 * the definition into the footer and wraps the clone in a button control, so a null return leaves
 * the pane as it was.
 */
#include "library/grids/add_button.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"

#include <utility>

namespace vqm::frame {

std::unique_ptr<bat::bc::button> make_add_button(tb::aqueue& queue, bat::update_callback on_update,
                                                 const jj::xml::layout_pointer& model,
                                                 const jj::xml::layout_pointer& pane,
                                                 std::function<void()> click) {
    const auto footer = bat::bc::find_box(pane, "footer");
    const auto content = footer ? footer->find_child(bat::bc::bcf_name("content")) : nullptr;
    const auto source = bat::bc::find_box(model, "_library_add_button");
    if (!content || !source)
        return nullptr;
    // The button gets a node of its own, because the definition found in the model stays there for
    // the next grid to copy.
    auto copy = std::make_shared<jj::xml::layout_node>(*source);
    append_child_node(copy, content);
    return std::make_unique<bat::bc::button>(queue, std::move(on_update), std::move(click), false,
                                             copy);
}

} // namespace vqm::frame

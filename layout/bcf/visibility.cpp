/*
 * Shows or hides a layout element by editing its `visible` child, and reads that flag back with
 * visible as the default.
 */
#include "layout/bcf/visibility.h"

#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/node_edit.h"

#include <sstream>

namespace bat::bc {

void set_visible(bool show, const jj::xml::layout_pointer& node) {
    if (!node)
        return;
    const char* text = show ? "yes" : "no";
    if (auto visible = node->find_child(bcf_name("visible"))) {
        vqm::frame::set_node_text(visible, text);
        return;
    }
    // The xmlns puts the parsed element into the bcf namespace; without it the element would
    // belong to none.
    std::istringstream fragment("<?xml version=\"1.0\" encoding=\"UTF-8\"?><visible xmlns=\"" +
                                bcf_namespace + "\">" + text + "</visible>");
    // When parsing gives no element, the node stays as it was.
    if (auto visible = jj::xml::parse_layout(fragment, "bat"))
        vqm::frame::append_child_node(visible, node);
}

bool is_visible(const jj::xml::layout_pointer& node) {
    return get_child_bool(bcf_name("visible"), node, true);
}

} // namespace bat::bc

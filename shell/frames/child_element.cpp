#include "shell/frames/child_element.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/node_edit.h"

namespace vqm::frame {

jj::xml::layout_pointer child_element(const jj::xml::layout_pointer& node,
                                      const std::string& local_name) {
    if (!node)
        return nullptr;
    const std::string name = bat::bc::bcf_name(local_name);
    if (auto found = node->find_child(name))
        return found;
    auto made = std::make_shared<jj::xml::layout_node>(
        jj::xml::event(jj::xml::event::start_element{name, {}}), nullptr);
    append_child_node(made, node);
    return made;
}

} // namespace vqm::frame

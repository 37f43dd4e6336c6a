#include "shell/frames/fragment.h"

#include <utility>

namespace vqm::bc {

fragment::fragment(tb::aqueue& parent, jj::xml::layout_pointer layout, std::string layout_folder)
    : layout_fragment{std::move(layout_folder), {}}, model(std::move(layout)),
      queue("fragment", parent), delayed(&queue) {}

fragment::~fragment() {
    delayed.clear();
}

void fragment::raise_event(const std::string& name) {
    if (name == "updated")
        updated_unseen = true;
    auto it = events.find(name);
    if (it != events.end() && it->second)
        queue.post(it->second);
}

std::shared_ptr<tb::aqueue::safe_reference> fragment::queue_reference() const {
    return queue.get_reference();
}

} // namespace vqm::bc

#include "shell/frames/frame_base.h"

#include "core/log/log.h"

#include <boost/core/demangle.hpp>

#include <utility>

namespace vqm::frame {

namespace {

void log_debug_(const char* function, const std::string& name) {
    log_line line(product_prefix);
    line << function << ": " << name << ": ";
    line.flush_debug();
}

} // namespace

base::base(const std::string& frame_name, tb::aqueue& parent)
    : name(frame_name), queue(frame_name, parent), delayed(&queue) {
    log_debug_("vqm::frame::base::base", name);
}

base::~base() {
    log_debug_("vqm::frame::base::~base", name);
    // Children first, while this queue still exists for theirs to leave; the
    // map is emptied before they die, so none of them finds it half torn.
    std::map<std::string, child> leaving;
    leaving.swap(children);
    leaving.clear();
    controls.clear();
    // The queue goes after this body, and with it whatever is still queued.
    delayed.clear();
}

void base::update(const bat::update_info& info) {
    const std::map<std::string, child> current = children;
    for (const auto& entry : current)
        if (base* f = entry.second.get())
            f->update(info);
}

void base::remove_child(const std::string& child_name) {
    auto it = children.find(child_name);
    if (it == children.end())
        return;
    // Out of the map before it dies: its destructor may look at this frame.
    child leaving = std::move(it->second);
    children.erase(it);
}

base* base::find_child(const std::string& child_name) const {
    auto it = children.find(child_name);
    return it == children.end() ? nullptr : it->second.get();
}

void base::log_wrong_child_(const std::string& child_name, const base* child,
                            const std::type_info& expected) const {
    log_line line(product_prefix);
    line << "vqm::frame::base::find_child: " << name << ": ";
    if (child)
        line << "child \"" << child_name << "\" is a "
             << boost::core::demangle(typeid(*child).name()) << ", not a "
             << boost::core::demangle(expected.name());
    else
        line << "no child \"" << child_name << "\" (a " << boost::core::demangle(expected.name())
             << " expected)";
    line.flush_error();
}

std::shared_ptr<tb::aqueue::safe_reference> base::queue_reference() const {
    return queue.get_reference();
}

} // namespace vqm::frame

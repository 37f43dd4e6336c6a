#include "layout/composer/root_layer.h"

#include <utility>

namespace vqm {

namespace {

root_layer_accessor& accessor_() {
    static auto* accessor = new root_layer_accessor; // lives to the end of the process
    return *accessor;
}

} // namespace

void set_root_layer_accessor(root_layer_accessor accessor) {
    accessor_() = std::move(accessor);
}

bc::root_layer_record current_root_layer() {
    const root_layer_accessor& get = accessor_();
    return get ? get() : bc::root_layer_record{};
}

} // namespace vqm

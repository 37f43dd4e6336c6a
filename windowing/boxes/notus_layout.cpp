/*
 * Ends a layout's life, turns world lengths into whole pixels and reads the window or the composed
 * bitmap out of a view entry.
 */
#include "windowing/boxes/notus_layout.h"

#include "windowing/boxes/composition.h"
#include "windowing/boxes/layout_update.h"

#include <boost/math/special_functions/trunc.hpp>

namespace pui {

layout::~layout() = default;

notus_layout::~notus_layout() {
    forget_pending_update_(this);
    destroy_view("$$root");
}

std::int32_t notus_layout::to_pixels(float length) const {
    // A scaled 2.4 gives 2 and 2.5 gives 3; the sum is cut toward zero, so -1.4 gives 0, not -1.
    return boost::math::itrunc(static_cast<double>(scale(length)) + 0.5);
}

window_frame_ref notus_layout::entry_window(const view_entry& entry) {
    primitive_base* p = entry_primitive(entry);
    return p ? p->window() : window_frame_ref();
}

std::shared_ptr<bmp_cache> notus_layout::entry_bitmap(const view_entry& entry) {
    switch (entry.index()) {
    case image_entry:
    case group_entry:
    case web_entry:
        if (primitive_base* p = entry_primitive(entry))
            return composed_of(*p);
        return {};
    default:
        return {};
    }
}

} // namespace pui

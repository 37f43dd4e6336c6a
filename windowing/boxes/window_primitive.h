// The primitive of a window box: draws nothing. It carries the window box's
// geometry (always that of the whole layout), visibility and callbacks for
// its view and for the mouse routing.
#pragma once

#include "windowing/boxes/primitive.h"

namespace pui {

struct window_primitive : primitive_base {
    window_primitive(notus_layout* layout, const std::string& id);
};

} // namespace pui

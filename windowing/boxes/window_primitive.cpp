/*
 * Builds a window box's primitive, passing its base true where web_primitive passes false.
 */
#include "windowing/boxes/window_primitive.h"

namespace pui {

window_primitive::window_primitive(notus_layout* layout_, const std::string& id_)
    : primitive_base(id_, layout_, true) {}

} // namespace pui

#include "shell/frames/box_corner.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"

namespace vqm::frame {

void set_box_corner(int pixels, const std::string& point_name,
                    const bc::root_layer_record& root_layer, const jj::xml::layout_pointer& box) {
    const auto y = bat::bc::find_corner_coord(point_name, "y", box);
    if (!y)
        return;
    const auto* units = bat::bc::get_attribute(y, "units");
    if (units && units->value == "px")
        set_coord_text(y, std::to_string(pixels));
    else
        set_coord_text(y,
                       float_to_string(static_cast<float>(pixels) * (1.f / root_layer.scale(1.f))));
}

} // namespace vqm::frame

#include "layout/bcf/layout_lookup.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"

namespace bat::bc {

jj::xml::layout_pointer find_element(const jj::xml::layout_pointer& node, const std::string& tag,
                                     const std::string& attribute, const std::string& value) {
    return jj::xml::find_by_attribute(node, tag, attribute, value);
}

jj::xml::layout_pointer find_box(const jj::xml::layout_pointer& node, const std::string& id) {
    return find_element(node, bcf_name("box"), "id", id);
}

jj::xml::layout_pointer find_corner_coord(const std::string& corner, const std::string& axis,
                                          const jj::xml::layout_pointer& box) {
    if (!box)
        return nullptr;
    auto corners = box->find_child(bcf_name("corners"));
    auto point = find_element(corners, bcf_name("point"), "name", corner);
    return point ? point->find_child(bcf_name(axis)) : nullptr;
}

} // namespace bat::bc

/*
 * Searches layout trees with one recursive template, search_, to which the public finders pass
 * their own match condition. find_box narrows find_element to boxes with a given id, and
 * find_corner_coord puts such a search between two child lookups. Null passes through every step,
 * so a missing node ends as a null result.
 */
#include "layout/bcf/layout_lookup.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"

namespace bat::bc {

namespace {

// The first element below `node` for which `matches` holds: the direct
// children first, then each child's subtree by the same rule.
template <class Match>
jj::xml::layout_pointer search_(const jj::xml::layout_pointer& node, const Match& matches) {
    if (!node)
        return nullptr;
    // is_element() is tested first, so `matches` is never asked about a text node.
    for (const auto& child : node->children)
        if (child.second->is_element() && matches(*child.second))
            return child.second;
    // Each child has already failed the test above, so the recursion starts with that child's own
    // children.
    for (const auto& child : node->children)
        if (auto hit = search_(child.second, matches))
            return hit;
    return nullptr;
}

bool has_value_(const jj::xml::layout_node& element, const std::string& attribute,
                const std::string& value) {
    // A missing attribute matches nothing, not even an empty `value`.
    const auto* a = get_attribute(element, attribute);
    return a && a->value == value;
}

} // namespace

jj::xml::layout_pointer find_element(const jj::xml::layout_pointer& node, const std::string& tag,
                                     const std::string& attribute, const std::string& value) {
    return search_(node, [&](const jj::xml::layout_node& element) {
        return element.name() == tag && has_value_(element, attribute, value);
    });
}

jj::xml::layout_pointer find_by_attribute(const jj::xml::layout_pointer& node,
                                          const std::string& attribute, const std::string& value) {
    return search_(node, [&](const jj::xml::layout_node& element) {
        return has_value_(element, attribute, value);
    });
}

jj::xml::layout_pointer find_box(const jj::xml::layout_pointer& node, const std::string& id) {
    return find_element(node, bcf_name("box"), "id", id);
}

jj::xml::layout_pointer find_corner_coord(const std::string& corner, const std::string& axis,
                                          const jj::xml::layout_pointer& box) {
    if (!box)
        return nullptr;
    auto corners = box->find_child(bcf_name("corners"));
    // `corners` may be null here; search_ accepts that and gives null.
    auto point = find_element(corners, bcf_name("point"), "name", corner);
    return point ? point->find_child(bcf_name(axis)) : nullptr;
}

} // namespace bat::bc

// The value of the layout's view map: per element id, one owning reference to
// the primitive (or view) that draws the element, tagged by kind.
#pragma once

#include <memory>
#include <variant>

namespace pui {

struct primitive_base;
struct image_primitive;
struct color_primitive;
struct window_primitive;
struct base_layer_primitive;
struct group_primitive;
struct web_primitive;

// The index is the entry's kind; code dispatching on it relies on this order.
// Views derive from the primitive class of their kind and are stored as it.
using view_entry =
    std::variant<std::monostate, // nothing: the value of a lookup that found no primitive
                 std::shared_ptr<image_primitive>, std::shared_ptr<color_primitive>,
                 std::shared_ptr<window_primitive>, std::shared_ptr<base_layer_primitive>,
                 std::shared_ptr<group_primitive>, std::shared_ptr<web_primitive>>;

enum view_entry_kind : std::size_t {
    empty_entry = 0,
    image_entry = 1,
    color_entry = 2,
    window_entry = 3,
    base_layer_entry = 4,
    group_entry = 5,
    web_entry = 6,
};

// The entry's primitive; null for an empty entry.
primitive_base* entry_primitive(const view_entry& entry);

} // namespace pui

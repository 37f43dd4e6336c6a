// The view factories of the layout: per box kind, a plain primitive painted
// into the enclosing group's bitmap, or a view with a window of its own; and
// the per-kind step of the two layout passes.
#include <exception>
#include <utility>

#include "windowing/boxes/box_views.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/web_view.h"

namespace pui {

namespace {

const std::string root_id = "$$root";

// Whether the box gets a window of its own: forced, the root, or no
// physical group above it to be painted into (a group box looks at its
// direct parent only, or through virtual groups at the first ancestor that
// is not one). A virtual group outside any physical group thus leaves its
// children to be placed as its parent's own children would be.
bool own_window_(const notus_layout& l, const std::string& id, const element& e, bool group_box) {
    if (e.attributes.force_window || id == root_id)
        return true;
    return l.find_drawing_group(id, !group_box).index() == empty_entry;
}

template <std::size_t Kind, class Made>
void store_(notus_layout& l, const std::string& id, std::shared_ptr<Made> made) {
    using held = typename std::variant_alternative_t<Kind, view_entry>::element_type;
    l.views.emplace(id,
                    view_entry(std::in_place_index<Kind>, std::shared_ptr<held>(std::move(made))));
}

// True when the map already holds the box's entry; an entry of another kind
// throws std::bad_variant_access.
template <std::size_t Kind> bool existing_(notus_layout& l, const std::string& id) {
    auto it = l.views.find(id);
    if (it == l.views.end())
        return false;
    (void)std::get<Kind>(it->second);
    return true;
}

template <std::size_t Kind, class Plain, class View, class Box>
void create_(notus_layout& l, const std::string& id, const Box& box, bool group_box) {
    if (existing_<Kind>(l, id))
        return;
    if (!own_window_(l, id, *box, group_box)) {
        store_<Kind>(l, id, std::make_shared<Plain>(&l, id));
        return;
    }
    window_frame_ref parent = id == root_id ? window_frame_ref() : l.find_view(id);
    if (parent)
        store_<Kind>(l, id, std::make_shared<View>(&l, id, std::move(parent)));
    else
        store_<Kind>(l, id, std::make_shared<View>(&l, id));
}

} // namespace

void notus_layout::create_primitive(const std::string& id, const ref<color_box>& box) {
    create_<color_entry, color_primitive, color_view>(*this, id, box, false);
}

void notus_layout::create_primitive(const std::string& id, const ref<image_box>& box) {
    create_<image_entry, image_primitive, image_view>(*this, id, box, false);
}

void notus_layout::create_primitive(const std::string& id, const ref<window_box>& box) {
    create_<window_entry, window_primitive, window_view>(*this, id, box, false);
}

void notus_layout::create_primitive(const std::string& id, const ref<base_layer>& box) {
    create_<base_layer_entry, base_layer_primitive, base_layer_view>(*this, id, box, false);
}

void notus_layout::create_primitive(const std::string& id, const ref<group_box>& box) {
    create_<group_entry, group_primitive, group_view>(*this, id, box, true);
}

void notus_layout::create_primitive(const std::string& id, const ref<web_box>& box) {
    if (box->active)
        create_<web_entry, web_primitive, web_active_view>(*this, id, box, false);
    else
        create_<web_entry, web_primitive, web_view>(*this, id, box, false);
}

bool notus_layout::pass_step(const view_entry& entry, std::uint32_t pass) {
    primitive_base* p = entry_primitive(entry);
    if (!p)
        return false;
    p->pass = pass;
    try {
        if (pass == 1) {
            switch (entry.index()) {
            case image_entry:
                std::get<image_entry>(entry)->prepare();
                break;
            case color_entry:
                std::get<color_entry>(entry)->prepare();
                break;
            case base_layer_entry:
                std::get<base_layer_entry>(entry)->prepare();
                break;
            case group_entry:
                std::get<group_entry>(entry)->prepare();
                break;
            case web_entry:
                std::get<web_entry>(entry)->prepare();
                break;
            default:
                break; // a window box draws nothing
            }
        } else {
            p->notify_model();
        }
    } catch (const std::exception& e) {
        report_fatal_error_("pui", e.what());
    }
    return true;
}

} // namespace pui

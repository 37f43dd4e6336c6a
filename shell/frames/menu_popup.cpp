#include "shell/frames/menu_popup.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "shell/frames/box_corner.h"
#include "windowing/uiproxy/uiproxy.h"

#include <stdexcept>
#include <utility>

namespace vqm::frame {

namespace {

jj::xml::layout_pointer content_of_(const jj::xml::layout_pointer& body) {
    return body ? body->find_child(bat::bc::bcf_name("content")) : nullptr;
}

// The raw id of an item of the menu, or null for a box that is none.
const jj::xml::attribute* item_id_(const jj::xml::layout_pointer& box) {
    if (box->name() != bat::bc::bcf_name("box"))
        return nullptr;
    const auto* id = bat::bc::get_attribute(box, "id");
    const auto* type = bat::bc::get_attribute(box, "type");
    return id && type && type->value == "web" ? id : nullptr;
}

} // namespace

menu_popup::menu_popup(main_window* controller, tb::aqueue& parent, const std::string& frame_name,
                       const std::string& definition_id, jj::xml::layout_pointer layout,
                       jj::xml::layout_pointer owner_node, bat::update_callback updater,
                       close_callback close, pui::world_point at, item_callback item)
    : popup(popup_shown, controller, parent, frame_name, definition_id, std::move(layout),
            std::move(owner_node), std::move(updater), std::move(close), at,
            // The creator normally closes the menu in its item callback, so
            // the callback runs from a copy.
            [this] {
                const item_callback chosen = on_item;
                if (chosen)
                    chosen("");
            }),
      point(at), on_item(std::move(item)) {
    log_line debug(product_prefix);
    debug << "vqm::frame::menu_popup::menu_popup";
    debug.flush_debug();

    const auto body = bat::bc::find_box(element, "body");
    if (!body)
        throw std::runtime_error("unable to find popup body");
    const auto content = content_of_(body);
    if (!content)
        throw std::runtime_error("unable to find popup content");
    const auto self = queue_reference();
    for (const auto& child : content->children) {
        const jj::xml::layout_pointer& item = child.second;
        const auto* id = item_id_(item);
        if (!id)
            continue;
        bat::node_state& state = item->tag;
        state.mouse_mode = 4;
        state.html = item_html(item_name(id->value), false);
        state.state = bat::node_state::ready;
        std::get<bat::node_state::mouse_slot>(state.callbacks) = bat::uiproxy::relay_mouse_event(
            self, [this, raw = id->value](const pui::mouse_event& e) { on_item_mouse(raw, e); });
        std::get<bat::node_state::extent_slot>(state.callbacks) = bat::uiproxy::relay_extent_info(
            self, [this, raw = id->value](const pui::extent_info& e) { on_item_extent(raw, e); });
        ++item_count;
    }
    refresh(false);
}

menu_popup::~menu_popup() {
    measured.clear();
    on_item = nullptr;
}

std::string menu_popup::item_name(const std::string& id) {
    std::string name = id;
    if (!name.empty() && name[0] == '#')
        name.erase(0, 1);
    if (!name.empty() && name[0] == '_')
        name.erase(0, 1);
    return name;
}

std::string menu_popup::item_html(const std::string& name, bool lit) {
    // The label is the string table's own text, markup and all.
    return std::string("<body class=\"body_popup_menu\"><span class=\"") +
           (lit ? "popup_menu_mouseover" : "popup_menu") + "\">" +
           string_table::lookup_or_key("menu:label:" + name, "") + "</span></body>";
}

void menu_popup::on_item_mouse(const std::string& id, const pui::mouse_event& event) {
    const auto content = content_of_(bat::bc::find_box(element, "body"));
    if (!content)
        return;
    for (const auto& child : content->children) {
        const jj::xml::layout_pointer& item = child.second;
        const auto* item_id =
            item->name() == bat::bc::bcf_name("box") ? bat::bc::get_attribute(item, "id") : nullptr;
        if (!item_id)
            continue;
        item->tag.html = item_html(item_name(item_id->value), item_id->value == id && event.inside);
    }
    refresh(false);
    if (event.button != bat::bc::mouse::left_button || !bat::bc::mouse::is_press(event.action))
        return;
    // The creator normally closes the menu here: the callback runs from a
    // copy, and nothing of the menu is touched after it.
    const item_callback chosen = on_item;
    if (chosen)
        chosen(item_name(id));
}

void menu_popup::on_item_extent(const std::string& id, const pui::extent_info& report) {
    if (!measured.insert(id).second)
        return;
    const std::int32_t h = report.content_height;
    const auto layout = element->find_child(bat::bc::bcf_name("layout"));
    const bool vertical = layout && layout->text() == "vertical";
    const auto body = bat::bc::find_box(element, "body");
    const bc::root_layer_record root_layer =
        central ? central->root_layer() : bc::root_layer_record{};
    if (!body || !root_layer.valid)
        return;
    if (vertical) {
        extent += h + 4;
        if (const auto item = bat::bc::find_box(body, id))
            set_box_corner(h, "bottom-left", root_layer, item);
    } else if (h > extent) {
        extent = h;
    } else {
        return;
    }
    set_box_corner(extent, "top-right", root_layer, body);
    if (static_cast<std::int32_t>(measured.size()) >= item_count)
        bat::bc::set_visible(true, body);
    show(owner ? owner->tag.id : std::string(), point);
}

} // namespace vqm::frame

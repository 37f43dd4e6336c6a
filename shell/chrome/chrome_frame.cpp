/*
 * Shows a skin's layout in a workspace frame and translates between its coordinates. set_bcf()
 * creates the controller and starts resolving the layout; as that proceeds the controller's
 * updates bring the root layer to the user interface. The coordinate methods read the same root
 * layer, so their results change with each update. Until a valid one exists they fall back to
 * empty parameters or return the point unchanged.
 */
#include "shell/chrome/chrome_frame.h"

#include "layout/bcf/layout_lookup.h"
#include "shell/chrome/workspace_chrome.h"
#include "shell/controller/central.h"
#include "windowing/boxes/box_tree.h"

#include <utility>

namespace vqm::frame {

chrome_frame::chrome_frame(central& creator, bat::uiproxy& proxy)
    : workspace_frame(creator, proxy) {}

void chrome_frame::set_bcf(std::function<void()> close, const std::string& layout_folder,
                           const bat::item_path& skin, jj::xml::layout_pointer layout,
                           std::shared_ptr<bat::storage> storage) {
    // The layout is kept here before the parameter is moved into resolve() below, and the handlers
    // are set before resolving starts so that no update is missed.
    model = layout;
    controller = std::make_shared<bc::workspace>(queue, model, layout_folder, owner.user_config);
    controller->events["updated"] = [this] { on_updated(); };
    controller->events["exit"] = std::move(close);
    // Composed as the pictures arrive, after each step of the resolver and
    // at its end.
    resolve([this] { controller->bind_layout(true); }, [this] { update(bat::update_info{}); }, skin,
            [this](const bat::update_info& info) { update(info); }, std::move(layout),
            std::move(storage));
}

void chrome_frame::on_updated() {
    const bc::root_layer_record record =
        controller ? controller->root_layer() : bc::root_layer_record{};
    if (record.valid)
        ui.update_layout(record.root_box, record.scale);
}

pui::world_params chrome_frame::get_client_params() {
    const bc::root_layer_record record =
        controller ? controller->root_layer() : bc::root_layer_record{};
    if (!record.valid)
        return {};
    // A layout without an element whose id is "body" gives a null client, which is passed on as it
    // is.
    const auto body = bat::bc::find_by_attribute(model, "id", "body");
    const pui::element* client =
        body ? pui::find_element(pui::element_of(record.root_box), body->tag.id) : nullptr;
    return pui::get_world_params(record.root_box, client);
}

// Scales fractions to the client's size: (0.5, 0.25) in a client of 400 x 200 gives (200, 50). The
// client's own position is not added.
pui::world_point chrome_frame::map_from_relative(pui::world_point fractions) {
    const pui::world_params client = get_client_params();
    return {fractions.x * client.width, fractions.y * client.height};
}

// An empty id stands for the root element. If either element can't be found the point comes back
// unchanged.
pui::world_point chrome_frame::map_to_window(const std::string& from_id, const std::string& to_id,
                                             pui::world_point point) {
    const bc::root_layer_record record =
        controller ? controller->root_layer() : bc::root_layer_record{};
    if (!record.valid)
        return point;
    const pui::element* root = pui::element_of(record.root_box);
    auto find = [root](const std::string& id) {
        return id.empty() ? root : pui::find_element(root, id);
    };
    const pui::element* from = find(from_id);
    const pui::element* to = find(to_id);
    if (!from || !to)
        return point;
    const pui::world_params f = pui::get_world_params(record.root_box, from);
    const pui::world_params t = pui::get_world_params(record.root_box, to);
    // Goes through the common root: with from at (30, 40), to at (10, 10) and the point (5, 5) the
    // result is (25, 35).
    return {f.x - t.x + point.x, f.y - t.y + point.y};
}

} // namespace vqm::frame

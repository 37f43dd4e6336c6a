/*
 * Builds the popup hidden, then lets its panel's extent report drive size and position. `fill`
 * routes that report to `on_body_extent`, which writes the height into the layout and calls
 * `place`. The title bar's button is looked up again at each placement, since either may be
 * absent.
 */
#include "shell/workspace/account_info_popup.h"

#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "shell/workspace/title_bar.h"
#include "shell/workspace/workspace.h"

#include <string>
#include <utility>

namespace vqm::frame {

account_info_popup::account_info_popup(workspace& main, bat::update_callback updater,
                                       jj::xml::layout_pointer layout,
                                       jj::xml::layout_pointer owner_box, close_callback close)
    : popup(&main.owner, main.queue, "account_info_popup", "account_info_popup", std::move(layout),
            std::move(owner_box), std::move(updater), close, close),
      window(main) {
    if (const title_bar* bar = window.find_title_bar(); bar && bar->account_info_button)
        anchor_node = bar->account_info_button->node;
    bat::bc::set_visible(false, element);
}

void account_info_popup::fill(account_panel::handlers links, const std::string& status_text) {
    const auto body = bat::bc::find_box(element, "body");
    if (!body)
        return;
    // Replaces any `extent` handler the caller set. The lambda holds a bare `this`, so the popup
    // must outlive the panel's reports.
    links.extent = [this](const pui::extent_info& extent) { on_body_extent(extent); };
    account_panel_params params;
    params.name = panel_name;
    params.links = std::move(links);
    params.controller = &window.owner;
    params.updater = on_update;
    params.status_text = status_text;
    params.model = model;
    params.box = body;
    // A null panel leaves `children` as it was, including an earlier panel of this name.
    if (auto panel = account_panel_registry::make(params))
        children[panel_name] = std::move(panel);
}

void account_info_popup::on_body_extent(const pui::extent_info& extent) {
    bat::bc::set_visible(true, element);
    const auto y =
        bat::bc::find_corner_coord("top-right", "y", bat::bc::find_box(element, "body_extent"));
    if (!y)
        return;
    // The height goes in before `place`, so that the popup is positioned with its new size.
    set_coord_text(y, std::to_string(extent.content_height));
    place();
}

void account_info_popup::place() {
    const title_bar* bar = window.find_title_bar();
    if (!bar || !bar->account_info_button || !owner)
        return;
    const auto& button = bar->account_info_button->node;
    anchor_node = button;
    const std::string& id = button->tag.id;
    // The fraction 1.0 across and 0.0 down picks the button's top-right corner, mapped here into
    // the coordinates of `owner`, whose id `show` also gets.
    const pui::world_point corner = window.map_to_window(
        id, owner->tag.id, window.fraction_to_pixels(id, pui::world_point{1.0f, 0.0f}));
    show(owner->tag.id, corner);
}

} // namespace vqm::frame

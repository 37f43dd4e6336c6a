/*
 * Joins the start-up layout controller to its frame: setup makes the controller on the frame's
 * queue and starts resolving the layout, and on_updated passes a valid composition on to the UI
 * proxy. Before setup there is no controller, and on_updated does nothing.
 */
#include "shell/startup/startup_frame.h"

#include "shell/startup/startup_screen.h"

#include <utility>

namespace vqm::frame {

startup::startup(const std::string& frame_name, tb::aqueue& parent, central* creator,
                 bat::uiproxy& proxy)
    : bcf_skin(frame_name, parent, proxy), owner(creator) {}

startup::~startup() {
    // The children move to a local first, so they are destroyed at the end of this body, while the
    // frame's members still exist and its own map is already empty.
    std::map<std::string, child> leaving;
    leaving.swap(children);
}

void startup::setup(std::function<void()> exit_request, const std::string& layout_folder,
                    const bat::item_path& skin, jj::xml::layout_pointer layout,
                    std::shared_ptr<bat::storage> storage) {
    model = layout;
    controller = std::make_shared<bc::startup>(queue, layout_folder, model);
    controller->events["updated"] = [this] { on_updated(); };
    controller->events["exit"] = std::move(exit_request);
    // The resolver asks for a composition as the pictures arrive; the last
    // one comes with its end.
    resolve([this] { update(bat::update_info{}); }, nullptr, skin,
            [this](const bat::update_info& info) { update(info); }, std::move(layout),
            std::move(storage));
}

void startup::on_updated() {
    const bc::root_layer_record record =
        controller ? controller->root_layer() : bc::root_layer_record{};
    if (record.valid)
        ui.update_layout(record.root_box, record.scale);
}

} // namespace vqm::frame

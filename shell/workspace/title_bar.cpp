/*
 * Turns the boxes of a skin's title bar into working controls. The constructor looks up each box
 * by its id and ties it to the matching action in `links`; the controls share the frame's queue
 * and the owner's redraw callback, and update_info sends the whole box through that same callback.
 */
#include "shell/workspace/title_bar.h"

#include "layout/bcf/layout_lookup.h"

#include <utility>

namespace vqm::frame {

title_bar::title_bar(const std::string& frame_name, tb::aqueue& owner, const handlers& record)
    : base(frame_name, owner), links(record) {
    // Gives null without an action or a box, so users of a button must test its pointer first.
    auto make = [this](const std::function<void()>& action, const char* id) {
        std::unique_ptr<bat::bc::button> made;
        if (!action)
            return made;
        if (const auto box = bat::bc::find_box(links.box, id))
            made = std::make_unique<bat::bc::button>(queue, links.owner_update, action, false, box);
        return made;
    };
    account_info_button = make(links.account_info, "account_info_button");
    if (account_info_button)
        account_info_button->set_visible(false);
    close_button = make(links.close, "app_close_button");
    minimize_button = make(links.minimize, "minimize_button");
    maximize_button = make(links.maximize, "maximize_button");
    minimal_ui_button = make(links.minimal_ui, "minimal_ui_button");
    if (const auto box = bat::bc::find_box(links.box, "info"))
        info = std::make_unique<bat::bc::html>(queue, links.owner_update, nullptr, nullptr, nullptr,
                                               nullptr, box);
}

title_bar::~title_bar() {
    // The controls go while `links` and the queue they were given still exist.
    info.reset();
    minimal_ui_button.reset();
    maximize_button.reset();
    minimize_button.reset();
    close_button.reset();
    account_info_button.reset();
}

void title_bar::update_info() {
    links.owner_update(bat::update_info{links.box});
}

} // namespace vqm::frame

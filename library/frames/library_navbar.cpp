/*
 * Builds the bar's controls from the boxes its definition has and fills the crumb box with a page
 * made of the folder names. The constructor wires the controls to the callbacks in `settings` and
 * ends with a first `update_crumbs`. After a change to `settings.crumbs`, that method must be
 * called again, since nothing here watches the list. The two buttons call their callbacks straight
 * from the click, while the select link posts its action to the queue.
 */
#include "library/frames/library_navbar.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/layout_lookup.h"

#include <utility>

namespace vqm::frame {

// The bar keeps its own copy of `h`, so later changes must be made to `settings`, not to the
// creator's struct.
library_navbar::library_navbar(tb::aqueue& parent, bat::update_callback updater,
                               const std::string& frame_name, const std::string& definition_id,
                               const handlers& h, jj::xml::layout_pointer layout,
                               jj::xml::layout_pointer owner_node)
    : active(nullptr, definition_id, parent, std::move(updater), frame_name, std::move(layout),
             std::move(owner_node)),
      settings(h) {
    log_debug_line("vqm::frame::library_navbar::library_navbar " + name, product_prefix);
    if (const auto box = bat::bc::find_box(element, "show_folders_button"))
        show_folders_button = std::make_unique<bat::bc::button>(
            queue, on_update,
            [this] {
                // Looked up at the click, so a callback replaced in `settings` takes effect;
                // calling an empty std::function would throw.
                if (settings.on_toggle_folders)
                    settings.on_toggle_folders();
            },
            false, box);
    if (const auto box = bat::bc::find_box(element, "goback_button"))
        goback_button = std::make_unique<bat::bc::button>(
            queue, on_update,
            [this] {
                if (settings.on_goback)
                    settings.on_goback();
            },
            false, box);
    if (const auto box = bat::bc::find_box(element, "select_html"))
        select_html = std::make_unique<bat::bc::html>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                on_select_navigate(url, fields);
            },
            nullptr, nullptr, nullptr, box);
    if (const auto crumb = bat::bc::find_box(element, "crumb"))
        if (const auto box = bat::bc::find_box(crumb, "html")) {
            crumb_html = std::make_unique<bat::bc::html>(queue, on_update, nullptr, nullptr,
                                                         nullptr, nullptr, box);
            // `box` is captured by value because the local ends with this block.
            crumb_html->set_on_selection(
                [this, box](const pui::selection& s) { on_selection(box, s); });
        }
    if (select_html)
        select_html->set_html("", "", {}, false);
    // Must come after the controls are made, as it fills and shows those that exist.
    update_crumbs();
}

library_navbar::~library_navbar() {
    log_debug_line("vqm::frame::library_navbar::~library_navbar " + name, product_prefix);
    // Reverse order of creation, while `settings`, which the controls' lambdas read, is still
    // alive.
    crumb_html.reset();
    select_html.reset();
    goback_button.reset();
    show_folders_button.reset();
}

void library_navbar::update_crumbs() {
    if (goback_button) {
        goback_button->reset();
        goback_button->set_visible(!settings.crumbs.empty());
    }
    if (crumb_html) {
        // The names are escaped in the page already; the divider spans are
        // markup.
        crumb_html->set_html("", "", {{"crumb", crumbs_html()}}, false);
        crumb_html->set_visible(true);
    }
    refresh(false);
}

std::string library_navbar::crumbs_html() const {
    // A given root label is escaped like a folder name: "[Quick Desk]" becomes "&#91;Quick Desk]".
    // The string table's own label goes in as it is.
    std::string page = settings.root_label.empty()
                           ? string_table::lookup("label::root_folder", "[Library]")
                           : marker_safe_text(settings.root_label, false);
    // Two spans are opened per name, so each crumb nests inside the one before it.
    for (const auto& crumb : settings.crumbs)
        page += "<span class=\"crumb_divider\"><span>" + marker_safe_text(crumb, false);
    return page;
}

void library_navbar::on_select_navigate(const std::string&,
                                        const std::map<std::string, std::string>&) {
    if (settings.on_select)
        queue.post(settings.on_select);
}

} // namespace vqm::frame

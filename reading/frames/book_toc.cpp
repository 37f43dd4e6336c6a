// The table of contents of the reading frame: opening the overlay and
// following its links.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "core/shell/urls.h"
#include "documents/locator/locator.h"
#include "reading/menus/toc.h"
#include "shell/controller/central.h"

#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

const char* const toc_name = "toc";

// The spine's linear item ids, in order.
std::vector<std::string> linear_items_(const doc::package& package) {
    std::vector<std::string> ids;
    for (const auto& entry : package.spine)
        if (entry.linear)
            ids.push_back(entry.idref);
    return ids;
}

bool is_linear_(const doc::package& package, const std::string& id) {
    for (const auto& entry : package.spine)
        if (entry.idref == id)
            return entry.linear;
    return false;
}

} // namespace

void book::on_goto_toc() {
    log_info_line("vqm::frame::book::on_goto_toc", product_prefix);
    remove_child(toc_name);
    // The pages are left out while the overlay stands in their place; the
    // overlays that `exclude` passes the state to are not asked.
    active::exclude(true);
    // The overlay goes beside the frame's element, not into it: an excluded
    // element is left out with everything below it.
    const std::string overlay = toc_name;
    auto contents = std::make_shared<toc>(
        controller, overlay, "document_frame", [this, overlay] { close_toc_(overlay); },
        [this, overlay](const std::string& url, const std::map<std::string, std::string>& f) {
            on_toc_navigate(overlay, url, f);
        },
        on_update, model, owner);
    children[overlay] = contents;
    close_on_escape(overlay, [this, overlay] { close_toc_(overlay); });
    auto* control = contents->find_child<toc_control>("toc_control");
    if (control && document) {
        contents->set_title(document->get_title(), nullptr);
        control->set(document->package);
    }
    refresh(true);
}

void book::close_toc_(const std::string& overlay) {
    remove_child(overlay);
    active::exclude(false);
    refresh(false);
}

void book::on_toc_navigate(const std::string& overlay, const std::string& url,
                           const std::map<std::string, std::string>&) {
    log_info_line("vqm::frame::book::on_toc_navigate: url=" + url, product_prefix);
    if (!document || !document->locator)
        return;
    const doc::package& package = document->package;
    std::string store;
    if (package.nav.base_folder.empty()) {
        try {
            if (user_store* data = controller->store())
                store = data->store_folder();
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::book::on_toc_navigate: ") + e.what(),
                           product_prefix);
        }
    }
    // Hrefs are relative to the package's folder; the contents page may lie
    // below it, and its links come resolved against its own folder.
    const std::string hrefs_base = package.base_folder.empty()
                                       ? toc_base_url(package, store)
                                       : file_url_from_path(package.base_folder) + "/";
    const doc::package::item* item = find_toc_target(package, hrefs_base, url);
    if (!item) {
        log_error_line("vqm::frame::book::on_toc_navigate: not found: " + url, product_prefix);
        show_link_not_found();
        return;
    }
    position_type p = position ? *position : position_type{};
    p.item_id = item->id;
    p.chapter_title = item->title;
    p.page = 0;
    if (!document->locator->normalize(p))
        return;
    // A contents entry may lead to an item outside the reading order (notes
    // at the end of the book): the closest linear item before it is shown.
    if (!is_linear_(package, p.item_id)) {
        const auto ids = linear_items_(package);
        if (ids.empty())
            return;
        const auto index = static_cast<std::size_t>(std::min<std::int32_t>(
            std::max(p.linear_index, 0), static_cast<std::int32_t>(ids.size()) - 1));
        p.item_id = ids[index];
        p.page = 0;
        if (!document->locator->normalize(p))
            return;
    }
    close_toc_(overlay);
    queue.post([this, p] { show_location(p); });
}

} // namespace vqm::frame

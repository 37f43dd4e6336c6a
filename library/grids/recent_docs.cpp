/*
 * Shows a library's recent list in an embedded document grid and keeps the two in step. The
 * constructor registers a listener, builds the grid and queues a first fill through the same
 * handler that later notices use; that handler fetches the list, sorts it and rebuilds the grid.
 * The grid's callbacks bring back an entry id: opening looks the entry up in the library and hands
 * it to the creator, while removing just tells the library and leaves the grid to the next notice.
 */
#include "library/grids/recent_docs.h"

#include "core/log/log.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "library/grids/library_documents.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <utility>

namespace vqm::frame {

namespace {

hicl::time last_use(const hicl::item& entry) {
    return hicl::item::latest_time(entry.values, entry.created);
}

} // namespace

// Plain text without a link, since this popup offers no way to add a document.
const char* const recent_docs::empty_template =
    "<div class=\"lib_doc_tab_item_box\">[bc:content:no_docs_in_recents]</div>";

// `close` serves both as the frame's close callback and as the action for a press outside, so it
// is copied twice and not moved.
recent_docs::recent_docs(const std::string& frame_name, const params& p,
                         bat::update_callback updater, close_callback close,
                         jj::xml::layout_pointer layout, pui::world_point anchor,
                         jj::xml::layout_pointer owner_node)
    : popup(popup_shown, p.controller, p.controller->central_queue(), frame_name, definition_id,
            std::move(layout), std::move(owner_node), std::move(updater), close, anchor, close),
      settings(p) {
    if (!settings.library)
        return;
    // Read before the listener is added, because on_library_modified compares each notice with
    // this key.
    recent_key = settings.library->get_recent_folder();
    settings.library->add_listener(
        this, bat::uiproxy::relay_string(
                  queue_reference(), [this](const std::string& key) { on_library_modified(key); }));
    library_documents::params grid(settings.library, false);
    grid.show_add_button = false;
    grid.on_open = [this](const std::string& id) { on_open(id); };
    grid.on_remove = [this](const std::string& id) { on_remove(id); };
    grid.empty_template = empty_template;
    grid.popup_menu = "popup_menu_recent_docs";
    // Both fields name the same menu, so the number of folders that hold a document makes no
    // difference here.
    grid.popup_menu_last_copy = "popup_menu_recent_docs";
    const auto body = bat::bc::find_box(element, "body");
    const auto box = body ? bat::bc::find_box(body, "document_box") : nullptr;
    if (!box)
        return;
    children[grid_name] = std::make_shared<library_documents>(
        nullptr, on_update, settings.controller, grid_name, model, box, grid);
    // Posted, so the first fill runs after construction; until then the grid has no entries.
    queue.post([this] { on_library_modified(recent_key); });
    refresh(false);
}

recent_docs::~recent_docs() {
    if (settings.library)
        settings.library->remove_listener(this);
}

void recent_docs::register_factory() {
    recent_docs_registry::set([](const recent_docs_params& p) -> std::shared_ptr<active> {
        const frame_place& at = p.place;
        params record;
        record.controller = at.controller;
        record.library = p.library;
        record.on_open = p.open;
        return std::make_shared<recent_docs>(at.name, record, at.updater, at.close, at.model,
                                             p.anchor, at.owner);
    });
}

hicl::collection recent_docs::newest_first(const hicl::collection& entries) {
    hicl::collection sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const hicl::item_pointer& a, const hicl::item_pointer& b) {
                         // The operands are swapped to sort downwards. Times 10, 30, 30 come out
                         // as 30, 30, 10, and the stable sort keeps the two equal entries in the
                         // library's order. The entries are dereferenced, so none may be null.
                         return last_use(*b) < last_use(*a);
                     });
    return sorted;
}

void recent_docs::on_library_modified(const std::string& key) {
    auto* grid = find_optional_child<library_documents>(grid_name);
    if (key != recent_key || !grid || !settings.library)
        return;
    const auto recent = settings.library->get_recent_documents();
    // With no list to show, the grid keeps the entries it already has.
    if (!recent)
        return;
    grid->settings.documents = newest_first(*recent);
    grid->rebuild();
}

void recent_docs::on_open(const std::string& entry_id) {
    if (!settings.on_open || !settings.library)
        return;
    const auto recent = settings.library->get_recent_documents();
    if (!recent) {
        log_error_line("vqm::frame::recent_docs::on_open", product_prefix);
        return;
    }
    // The entry may have left the list since the page was drawn; then the click is logged and
    // nothing opens. The posted call holds the entry itself, so it needs no second lookup.
    if (const auto entry = hicl::find_item(*recent, entry_id))
        queue.post([call = settings.on_open, entry] { call(entry); });
    else
        log_error_line("vqm::frame::recent_docs::on_open: id=" + entry_id, product_prefix);
}

void recent_docs::on_remove(const std::string& entry_id) {
    if (settings.library)
        settings.library->remove_document_from_list(entry_id, recent_key);
}

} // namespace vqm::frame

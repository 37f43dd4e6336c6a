// The library screen: its children, its folder view and the library's
// notices.
#include "library/frames/library_frame.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "library/frames/library_navbar.h"
#include "library/grids/library_documents.h"
#include "library/grids/library_folders.h"
#include "shell/controller/central.h"
#include "shell/workspace/library_screens.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <locale>
#include <utility>

namespace vqm::frame {

namespace {

// A null entry and a missing title both give an empty string. Lowering goes byte by byte under the
// program's global locale, so in multi-byte text the bytes are treated singly, not as whole
// letters.
std::string lower_title(const hicl::item_pointer& entry) {
    std::string text = entry ? doc::entry_text(*entry, "title") : std::string();
    const std::locale locale;
    for (char& c : text)
        c = std::tolower(c, locale);
    return text;
}

// The x coordinate of the right edge of "folder_box"; null when either is
// missing.
jj::xml::layout_pointer folder_box_right(const jj::xml::layout_pointer& element) {
    const auto box = bat::bc::find_box(element, "folder_box");
    return box ? bat::bc::find_corner_coord("top-right", "x", box) : nullptr;
}

} // namespace

const char* const library::desk_empty_template =
    "<div class=\"lib_doc_tab_item_box\"><span "
    "class=\"lib_doc_tab_item_name\">[bc:content:no_docs_on_desk]</span></div>";

library::library(vqm::central* ctl, bat::update_callback updater, close_callback close,
                 jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                 const std::string& frame_name, const std::string& definition_id, const params& p)
    : document(std::move(close), std::move(updater), ctl, frame_name, definition_id,
               std::move(layout), std::move(owner_node)),
      controller(ctl), settings(p) {
    log_debug_line("vqm::frame::library::library " + name, product_prefix);
    // The pane's open width is read here, before anything can move the edge:
    // `on_toggle_folders_tab` writes 0 into this same coordinate, and the layout then no longer
    // holds the original. Without a "folder_box" the member keeps its default of 0.5.
    if (bat::bc::find_box(element, "folder_box")) {
        if (const auto right = folder_box_right(element))
            folder_box_width = string_to_float(right->text());
        else
            log_error_line("vqm::frame::library::library: no corners", product_prefix);
    }
    bat::bc::set_visible(true, element);
    // Has to be set before `on_load_library`, which gives up at once without a library.
    library_doc = settings.library;
    on_load_library();
    // A chooser is recognised by its select handler, and that test comes before the desk flag, so
    // a screen with both would be titled as a chooser.
    if (settings.on_folder_selected)
        set_title(string_table::lookup("content:select_destination_folder", "Select folder"),
                  nullptr);
    else if (settings.flags & params::flag_desk)
        set_title(string_table::lookup("content:quick_desk", "Quick Desk"), nullptr);
    else
        set_title(string_table::lookup("content:library_title", "Library"), nullptr);
}

library::~library() {
    log_debug_line("vqm::frame::library::~library " + name, product_prefix);
    // The listener is identified by address. `library` has two bases, so the pointer must be cast
    // to `document` here exactly as in `add_listener`, or the entry might not be found.
    if (library_doc)
        library_doc->remove_listener(static_cast<const document*>(this));
    // The grids and the bar hold callbacks that capture this frame. Clearing them here destroys
    // them while the frame's own members still exist; left to the base class, they would go after
    // those members.
    children.clear();
    current_folder.reset();
    library_doc.reset();
}

// Translates the general view record of the shell into this screen's `params`: `first_text`
// carries the start folder and `second_text` the bar's definition.
void library::register_factory() {
    library_screen_registry::set([](const library_screen_params& p) -> std::shared_ptr<active> {
        const frame_place& at = p.place;
        params record;
        record.flags = static_cast<std::uint32_t>(p.view.flags);
        record.start_folder = p.view.first_text;
        record.library = p.view.library;
        record.navbar_definition = p.view.second_text;
        record.on_folder_selected = p.view.folder_selected;
        record.on_open_document = p.view.open;
        return std::make_shared<library>(at.controller, at.updater, at.close, at.model, at.owner,
                                         at.name, at.definition, record);
    });
}

void library::on_load_library() {
    log_info_line("vqm::frame::library::on_load_library " + name, product_prefix);
    // Without a library the frame stays bare: no listener, no bar and no grids.
    if (!library_doc) {
        log_error_line("vqm::frame::library::on_load_library: no library", product_prefix);
        return;
    }
    // The relay moves each notice onto this frame's queue, so `on_folder_modified` does not run
    // inside the library call that caused the change.
    library_doc->add_listener(
        static_cast<const document*>(this),
        bat::uiproxy::relay_string(queue_reference(),
                                   [this](const std::string& key) { on_folder_modified(key); }));
    if (!find_child(navbar_name))
        if (const auto box = bat::bc::find_box(element, "navbar_box")) {
            library_navbar::handlers h;
            h.on_toggle_folders = [this] { on_toggle_folders_tab(); };
            h.on_goback = [this] { on_goback(); };
            // The creator's handler goes to the bar as it is; outside a chooser it is empty.
            h.on_select = settings.on_folder_selected;
            // The desk is a list of its own, not a folder of the library.
            if (settings.flags & params::flag_desk)
                h.root_label = string_table::lookup("label::desk_root", "[Quick Desk]");
            children[navbar_name] = std::make_shared<library_navbar>(
                queue, on_update, navbar_name,
                settings.navbar_definition.empty() ? library_navbar::default_definition
                                                   : settings.navbar_definition,
                h, model, box);
        }
    // For the desk, any start folder given by the creator is overridden.
    if (settings.flags & params::flag_desk)
        settings.start_folder = library_doc->get_desk_folder();
    // Comes after the bar is made, because `goto_folder` fills the crumbs of the bar it finds; a
    // bar made later would stay without them until the next change of folder.
    goto_folder(settings.start_folder);
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    status_enabled = false;
    refresh(false);
}

void library::goto_folder(const std::string& key) {
    // Going to the folder already shown does nothing, not even a redraw. That is why
    // `on_folder_modified` rebuilds the grids itself when the current folder changes.
    if (current_folder && current_folder->id == key)
        return;
    if (!library_doc)
        return;
    current_folder = hicl::find_item_recursive(library_doc->items, key);
    // Also the usual path for an empty start folder: no item is found for the key, so the root is
    // taken.
    if (!current_folder)
        current_folder = library_doc->get_root_folder();
    if (!current_folder) {
        log_error_line("vqm::frame::library::goto_folder: no root folder", product_prefix);
        return;
    }
    if (const auto box = bat::bc::find_box(element, "folder_box")) {
        library_folders::params grid;
        grid.flags = library_folders::params::add_button_flag | library_folders::params::menu_flag;
        grid.on_create = [this] { on_create_folder(); };
        // The grid leads back into this method, so each step down the tree replaces
        // `current_folder` and refills the same grid.
        grid.on_goto = [this](const std::string& id) { goto_folder(id); };
        grid.on_edit = [this](const std::string& id) { on_edit_folder(id); };
        grid.on_delete = [this](const std::string& id) { on_delete_folder(id); };
        const auto folders = current_subfolders();
        if (!folders) {
            log_error_line("vqm::frame::library::goto_folder: no folders in " + current_folder->id,
                           product_prefix);
            return;
        }
        // The grid gets its own copy of the list and does not follow later changes;
        // `on_folder_modified` has to hand it a new one.
        grid.folders = *folders;
        if (auto* shown = find_optional_child<library_folders>(folders_name)) {
            // The grid is kept and its settings are replaced as a whole; the callbacks are the
            // same as before, only the folders differ.
            shown->settings = grid;
            shown->rebuild();
        } else {
            children[folders_name] = std::make_shared<library_folders>(
                nullptr, on_update, controller, folders_name, model, box, grid);
            // A new grid does not know whether an import is running, so it is told straight after
            // it is made.
            offer_adding_();
        }
    }
    // A change of folder keeps the covers already resolved; only a call with true drops them.
    show_documents(false);
    if (auto* bar = find_optional_child<library_navbar>(navbar_name)) {
        bar->settings.crumbs = library_doc->get_folder_path(current_folder->id);
        bar->update_crumbs();
    }
    // Only screens that carry the flag write the last folder, so walking the tree in a chooser,
    // whose flags are 0, does not change it.
    if ((settings.flags & params::flag_remember_folder) && controller && controller->user_config)
        controller->user_config->last_library_node = current_folder->id;
}

// Lowering both sides puts "apple" before "Zebra"; compared as stored, the capital "Z" would come
// first.
bool library::document_title_less(const hicl::item_pointer& a, const hicl::item_pointer& b) {
    return lower_title(a) < lower_title(b);
}

void library::show_documents(bool refresh_snapshots) {
    // The folder chooser stops here, as it is made without `flag_documents`.
    if (!(settings.flags & params::flag_documents) || !current_folder)
        return;
    const auto list = doc::library::get_item_list(current_folder, "documents", true);
    if (!list)
        return;
    // A copy is sorted, so the order stored in the library is untouched. Equal titles keep their
    // stored order: "b", "A", "a" becomes "A", "a", "b".
    hicl::collection sorted = *list;
    std::stable_sort(sorted.begin(), sorted.end(), &document_title_less);
    if (auto* grid = find_optional_child<library_documents>(documents_name)) {
        // Only the list is replaced. The callbacks set when the grid was made stay valid, since
        // they capture this frame and the commands read `current_folder` when they are called.
        grid->settings.documents = std::move(sorted);
        // Must precede the rebuild, which would otherwise draw with the snapshots still held.
        if (refresh_snapshots)
            grid->clear_snapshots();
        grid->rebuild();
        return;
    }
    const bool desk = (settings.flags & params::flag_desk) != 0;
    library_documents::params grid(library_doc, desk);
    grid.documents = std::move(sorted);
    grid.on_add_document = [this](const std::string& path) { on_add_document(path); };
    grid.on_open = [this](const std::string& key) { open_document(key); };
    grid.on_remove = [this](const std::string& key) { on_remove_document(false, key); };
    grid.on_delete = [this](const std::string& key) { on_remove_document(true, key); };
    grid.on_move = [this](const std::string& key) { select_destination(true, key); };
    grid.on_copy = [this](const std::string& key) { select_destination(false, key); };
    grid.on_put_on_desk = [this](const std::string& key) { on_put_on_desk(key); };
    grid.on_remove_from_desk = [this](const std::string& key) { on_remove_from_desk(key); };
    // The desk takes no imported files, so its grid has no add button and shows a text of its own
    // when empty.
    if (desk) {
        grid.empty_template = desk_empty_template;
        grid.show_add_button = false;
    }
    if (const auto box = bat::bc::find_box(element, "document_box")) {
        children[documents_name] = std::make_shared<library_documents>(
            nullptr, on_update, controller, documents_name, model, box, grid);
        offer_adding_();
    }
}

void library::on_folder_modified(const std::string& key) {
    log_info_line("vqm::frame::library::on_folder_modified", product_prefix);
    if (!current_folder || !library_doc)
        return;
    // A notice about another folder matters only if the folder shown has left the tree. With
    // folder 7 on screen and a notice for 3, nothing happens while 7 is still found; once 7 is
    // gone the screen moves to 3, or to the root if 3 is unknown.
    if (key != current_folder->id) {
        if (!hicl::find_item_recursive(library_doc->items, current_folder->id))
            goto_folder(key);
        return;
    }
    if (auto* grid = find_optional_child<library_folders>(folders_name)) {
        const auto folders = current_subfolders();
        if (!folders)
            return;
        // Handed over and rebuilt directly, because `goto_folder` would return early for the
        // current id.
        grid->settings.folders = *folders;
        grid->rebuild();
    }
    show_documents(false);
}

void library::on_goback() {
    log_info_line("vqm::frame::library::on_goback", product_prefix);
    if (!current_folder || !library_doc || !library_doc->get_root_folder())
        return;
    // When no parent is found the screen stays where it is.
    if (const auto parent = library_doc->find_parent_folder(current_folder->id))
        goto_folder(parent->id);
}

void library::on_toggle_folders_tab() {
    log_info_line("vqm::frame::library::on_toggle_folders_tab", product_prefix);
    if (!find_child(folders_name))
        return;
    folders_shown = !folders_shown;
    // With a layout width of 0.25 the first call writes 0 and the second writes 0.25 again. Only
    // the edge moves; the folder grid remains a child and goes on receiving updates while the pane
    // is closed.
    const float x = folders_shown ? folder_box_width : 0.f;
    if (const auto right = folder_box_right(element)) {
        set_coord_text(right, float_to_string(x));
        refresh(false);
    }
}

// Reads the list from `current_folder` on each call. Callers must test for null before copying it,
// since a folder may have no such list.
std::shared_ptr<hicl::collection> library::current_subfolders() const {
    return doc::library::get_item_list(current_folder, "folders", false);
}

// Searches the whole tree, so a key also resolves when its entry is not in the folder shown.
hicl::item_pointer library::find_entry(const std::string& key) const {
    return library_doc ? hicl::find_item_recursive(library_doc->items, key) : nullptr;
}

} // namespace vqm::frame

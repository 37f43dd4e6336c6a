// The main window's library and quick desk, the step every reading frame
// runs once its document is in (the recent list and the title line), and
// adding a document opened from the disk to the library.
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "core/text/unique_id.h"
#include "documents/library/library.h"
#include "shell/controller/central.h"
#include "shell/workspace/library_screens.h"
#include "shell/workspace/reading_screens.h"
#include "shell/workspace/workspace.h"

#include <iterator>
#include <utility>
#include <vector>

namespace vqm::frame {

namespace {

// Opens the library and quick desk screens, finishes each opening of a document, and takes a file
// from the disk into the library. on_document_opened adds the recent entry and sets a title line
// whose link leads to goto_library or to on_add_document_to_library. Adding runs over several
// turns: the folder chooser, then on_add_folder_selected, which starts the loader, then
// adding_document_loaded, which asks for the cover, then adding_document_cover_loaded, which
// stores the entry and opens the book anew. The steps pass child names and folder ids, not
// pointers, and look the children up each time, since they may be closed in between.
const char* const library_frame_name = "$$library_frame$$";
const char* const desk_frame_name = "$desk_frame$";
// The default is markup: the %s takes a path or a title and must be filled with escaped text,
// while the link around "library" has to stay a link. The callback given to set_title answers it.
const char* const add_to_library_default =
    "path: %s, add to your <a href=\"#event?act_=goto\">library</a>";

// A title or a path as text of the title line: no markup, and no marker
// that the string table's pass over the line would fill in or drop.
std::string escaped(const std::string& text) {
    return marker_safe_text(text, false);
}

} // namespace

void workspace::on_open_library() {
    log_info_line("vqm::frame::workspace::on_open_library", product_prefix);
    // An open library comes to the front, over a book opened from it.
    if (bring_to_front(library_frame_name))
        return;
    library_screen_params params;
    params.place = place_(library_frame_name, "library_view", true,
                          [this](const std::string& child) { on_close_document(child); });
    params.view.flags = library_view_params::library_view_flags;
    // The view starts at the node remembered in the configuration; without a configuration the
    // text is empty.
    params.view.first_text = owner.user_config ? owner.user_config->last_library_node : "";
    params.view.library = library;
    params.view.open = [this](hicl::item_pointer item) {
        later_([this, item] { open_library_item(document_opened_step_(), item); });
    };
    try {
        if (auto view = library_screen_registry::make(params))
            update_views(std::move(view));
        else
            log_info_line("vqm::frame::workspace::on_open_library: no library view",
                          product_prefix);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::on_open_library: ") + e.what(),
                       product_prefix);
    }
}

void workspace::on_open_desk() {
    log_info_line("vqm::frame::workspace::on_open_desk", product_prefix);
    // The desk needs a library to show. One that is already open still comes to the front, because
    // that test runs first.
    if (bring_to_front(desk_frame_name) || !library)
        return;
    library_screen_params params;
    params.place = place_(desk_frame_name, "desk_view", true,
                          [this](const std::string& child) { on_close_document(child); });
    // The desk is the same screen type as the library, made different by its flags, its layout
    // name and the absence of a start node.
    params.view.flags = library_view_params::quick_desk_flags;
    params.view.library = library;
    params.view.open = [this](hicl::item_pointer item) {
        later_([this, item] { open_library_item(document_opened_step_(), item); });
    };
    try {
        if (auto view = library_screen_registry::make(params))
            update_views(std::move(view));
        else
            log_info_line("vqm::frame::workspace::on_open_desk: no quick desk", product_prefix);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::on_open_desk: ") + e.what(),
                       product_prefix);
    }
}

void workspace::on_document_opened(const std::string& frame_name, const bat::item_path& path) {
    auto* view = find_child<reading_view>(frame_name);
    // The frame must be both a reading view, for the facts, and an active, for the title. The cast
    // of a null view gives null, so a frame closed before this step ends at the test below, as
    // does one that shows no document.
    auto* frame = dynamic_cast<active*>(view);
    reading_view::document_facts facts;
    if (!view || !frame || !view->shown_document(facts))
        return;

    // Each opening makes an entry with a new id of its own; the docid is what ties it to the
    // document.
    auto entry = std::make_shared<hicl::item>("document", new_unique_id());
    entry->values["docid"] = hicl::item::value(facts.docid);
    entry->values["title"] = hicl::item::value(facts.title);
    entry->values["author"] = hicl::item::value(facts.author);
    entry->values["format"] = hicl::item::value(facts.format);
    // For "/books/a.epub" opened as kind 0 the path is kept as local_file. open_library_item then
    // opens the same file from the recent list, and on_add_folder_selected finds there what to
    // import.
    const bool from_disk = path.kind == 0;
    if (from_disk)
        entry->values["local_file"] = hicl::item::value(path.path);
    if (library)
        library->add_to_recent(entry);

    // The title line is markup of the string table's: what goes into it is
    // escaped, its own link stays.
    const std::string title = escaped(facts.title);
    // Without a library there is nothing to link to, so the line is just the path or the title,
    // with no callback.
    if (!library) {
        frame->set_title(from_disk ? escaped(path.path) : title, nullptr, true);
        return;
    }
    // Four outcomes: a disk file whose document is in the library reads "Title is in your
    // library", a library book just "Title"; a disk file that isn't reads "path: /books/a.epub,
    // add to your library", and any other document has its title in place of the path.
    const bool in_library = library->contains_document(facts.docid);
    std::string text;
    if (in_library)
        text = from_disk ? string_table::lookup_format("content:already_in_library",
                                                       "%s is in your library", title)
                         : title;
    else
        text = string_table::lookup_format("content:title_add_to_library", add_to_library_default,
                                           from_disk ? escaped(path.path) : title);
    // The link's meaning must match the text chosen above, so it follows the same in_library
    // value. Both targets go through later_, because the click comes from the title line of a
    // frame that they may close.
    pui::navigate_callback link;
    if (in_library)
        link = [this, frame_name](const std::string&, const std::map<std::string, std::string>&) {
            later_([this, frame_name] { goto_library(frame_name); });
        };
    else
        link = [this, frame_name](const std::string&, const std::map<std::string, std::string>&) {
            later_([this, frame_name] { on_add_document_to_library(frame_name); });
        };
    frame->set_title(text, std::move(link), true);
}

void workspace::close_deleted_document(const hicl::item& entry) {
    const std::string& docid = doc::entry_text(entry, "docid");
    const std::string& local_file = doc::entry_text(entry, "local_file");
    // An empty id would match frames that have no id either, and close books that have nothing to
    // do with the entry.
    if (docid.empty())
        return;
    // Names are gathered first, since removing a child changes the map being walked.
    std::vector<std::string> showing;
    for (const auto& [child_name, held] : children) {
        auto* view = dynamic_cast<reading_view*>(held.get());
        if (!view)
            continue;
        reading_view::document_facts facts;
        const auto opened = frame_documents.find(child_name);
        // A frame matches by the document it shows, by the id noted when it was opened, which
        // covers one still loading, or by the same disk file. The test for an empty local_file
        // matters: without it a frame with no file of its own would match each entry without one.
        if ((view->shown_document(facts) && facts.docid == docid) ||
            (opened != frame_documents.end() && opened->second == docid) ||
            (!local_file.empty() && view->local_file_path() == local_file))
            showing.push_back(child_name);
    }
    for (const std::string& child_name : showing) {
        log_info_line("vqm::frame::workspace::close_deleted_document: " + docid +
                          ", frameid=" + child_name,
                      product_prefix);
        // forget_document has to be called while the view still exists. It is looked up by name
        // again, in case an earlier round of this loop has changed the children.
        if (auto* view = find_optional_child<reading_view>(child_name))
            view->forget_document();
        remove_child(child_name);
    }
    // The names of frames gone another way go too.
    for (auto it = frame_documents.begin(); it != frame_documents.end();)
        it = find_child(it->first) ? std::next(it) : frame_documents.erase(it);
}

void workspace::goto_library(const std::string& frame_name) {
    // The book closes before the library is opened or brought to the front, so the reader ends up
    // in the library.
    on_close_document(frame_name);
    on_open_library();
}

void workspace::on_add_document_to_library(const std::string& frame_name) {
    // The click was put off by a turn, and the frame may have been closed since.
    if (!find_child(frame_name)) {
        log_error_line("vqm::frame::workspace::on_add_document_to_library", product_prefix);
        return;
    }
    // An older chooser is dropped, not reused: its callback is bound to the frame it was opened
    // for, and would add that frame's document.
    remove_child("folder_selector");
    folder_selector_params params;
    params.place = place_("folder_selector", std::string(), false,
                          [this](const std::string& child) { remove_child(child); });
    params.chooser.library = library;
    params.chooser.second_text = "folder_selector_bar";
    // The callback doesn't carry the folder. The next step asks the chooser for it by name, so the
    // chooser must stay open until then.
    params.chooser.folder_selected = [this, frame_name] {
        later_([this, frame_name] { on_add_folder_selected("folder_selector", frame_name); });
    };
    try {
        if (auto chooser = folder_selector_registry::make(params))
            update_views(std::move(chooser));
        else
            log_info_line("vqm::frame::workspace::on_add_document_to_library: no folder chooser",
                          product_prefix);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::on_add_document_to_library: ") +
                           e.what(),
                       product_prefix);
    }
}

void workspace::on_add_folder_selected(const std::string& chooser_name,
                                       const std::string& frame_name) {
    static const char* const here = "vqm::frame::workspace::on_add_folder_selected";
    auto* view = find_child<reading_view>(frame_name);
    auto* chooser = find_optional_child<folder_selector_frame>(chooser_name);
    // Either child may have gone since the choice was made; then there is nothing left to add and
    // the step ends quietly.
    if (!view || !chooser)
        return;
    const hicl::item_pointer folder = chooser->get_folder();
    reading_view::document_facts facts;
    if (!folder || !view->shown_document(facts)) {
        log_error_line(here, product_prefix);
        return;
    }
    // The recent list is where on_document_opened left the entry with the path. Without a library
    // or a list the import ends here, with the chooser still open.
    const auto recent = library ? library->get_recent_documents() : nullptr;
    if (!recent)
        return;
    const hicl::item_pointer entry = doc::find_entry(*recent, facts.docid);
    if (!entry) {
        log_error_line(std::string(here) + ": not foud:" + facts.title, product_prefix);
        return;
    }
    // The path in the recent entry comes first, the view's own path second. If both are empty
    // there is no file to import.
    std::string file = doc::entry_text(*entry, "local_file");
    if (file.empty())
        file = view->local_file_path();
    if (file.empty()) {
        log_error_line(here, product_prefix);
        return;
    }
    remove_child("folder_name_editor");
    doc_loader_params params;
    params.place = place_("doc_loader", std::string(), false,
                          [this](const std::string& loader) { remove_child(loader); });
    params.path = file;
    // The folder's id is copied out now, because the chooser is removed below, long before the
    // loader is done.
    params.completion = [this, key = folder->id, frame_name] {
        later_([this, key, frame_name] { adding_document_loaded(key, frame_name, "doc_loader"); });
    };
    try {
        if (auto loader = doc_loader_registry::make(params))
            update_views(std::move(loader));
        else
            log_info_line(std::string(here) + ": no document loader", product_prefix);
    } catch (const std::exception& e) {
        log_error_line(std::string(here) + ": " + e.what(), product_prefix);
    }
    // The chooser is removed only after its folder has been read, and also when no loader could be
    // made. The earlier returns leave it open.
    remove_child(chooser_name);
    refresh_layout();
}

// Second stage of the import: the file is loaded, and the entry waits until the cover is done as
// well. A loader that was removed meanwhile ends the import without an entry.
void workspace::adding_document_loaded(const std::string& folder_key, const std::string& frame_name,
                                       const std::string& loader_name) {
    log_info_line("vqm::frame::workspace::adding_document_loaded", product_prefix);
    auto* loader = find_optional_child<doc_loader_frame>(loader_name);
    if (!loader)
        return;
    // The names and the key are copied through both lambdas, since each runs after the call that
    // made it has returned.
    loader->show_cover([this, folder_key, frame_name, loader_name] {
        later_([this, folder_key, frame_name, loader_name] {
            adding_document_cover_loaded(folder_key, frame_name, loader_name);
        });
    });
}

void workspace::adding_document_cover_loaded(const std::string& folder_key,
                                             const std::string& frame_name,
                                             const std::string& loader_name) {
    log_info_line("vqm::frame::workspace::adding_document_cover_loaded", product_prefix);
    auto* loader = find_optional_child<doc_loader_frame>(loader_name);
    if (!loader)
        return;
    // The facts are taken as a copy because they are still needed after the loader has been
    // removed below.
    const doc_loader_frame::imported_document imported = loader->imported();
    loader->show_status("status:doc_added_library", imported.file_path, false);

    // The entry gets no local_file, so open_library_item will take the book from the store's paths
    // and not from the disk; its drm text decides there between the private and the public file.
    auto entry = std::make_shared<hicl::item>("document", new_unique_id());
    entry->values["docid"] = hicl::item::value(imported.docid);
    entry->values["title"] = hicl::item::value(imported.title);
    entry->values["author"] = hicl::item::value(imported.author);
    entry->values["remote"] = hicl::item::value(imported.remote_path);
    entry->values["format"] = hicl::item::value(imported.format);
    entry->values["drm"] = hicl::item::value(imported.drm);
    // A document the library holds already gets no second entry.
    if (library && !library->find_document(imported.docid))
        library->add_new_document(folder_key, entry);

    // The loader only did the import here and is never shown: left in the
    // client area, its boxes (the cover's among them) would take every press
    // over the book opened next.
    remove_child(loader_name);
    // The frame with the disk copy closes before the library's copy is opened, so the reader
    // doesn't end up with the same book twice.
    remove_child(frame_name);
    if (connection) {
        // The file opened from the disk is the library's now: the cache
        // forgets its record of it.
        bat::data_manager::request_path local;
        local.kind = 1;
        local.path = imported.file_path;
        connection->send(bat::data_manager::request(local, imported.docid, "remove_file", nullptr));
    }
    // The entry built here is used even when the library held the document already: the docid is
    // the same, and the store's paths are derived from it.
    open_library_item(document_opened_step_(), entry);
}

} // namespace vqm::frame

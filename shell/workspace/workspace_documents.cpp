// The main window's actions that open reading frames: a file from the disk,
// a library entry, a document at a stored location, the all-notes book and
// the recent-documents popup; and the close handler of its screens.
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/unique_id.h"
#include "documents/book/host.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"
#include "shell/frames/document_frame.h"
#include "shell/workspace/account_panel.h"
#include "shell/workspace/library_screens.h"
#include "shell/workspace/reading_screens.h"
#include "shell/workspace/workspace.h"
#include "windowing/uiproxy/uiproxy.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vqm::frame {

namespace {

// Opens books, the notes book and the recent-documents popup as named children of the window. A
// file picked from the disk comes in through open_selected_file and a library entry through
// open_library_item; both end in open_document_frame, which builds the frame and runs the given
// ready step when the frame reports its document. navigate_to_document and open_from_notes go
// through open_library_item with a ready step that also jumps to a stored location. Requests
// coming from the screens pass through later_, and frames are handed on by name rather than by
// pointer, since they may be closed in between.
const char* const notes_book_name = "$$notes_book_frame$$";

} // namespace

// The plain ready step, for openings without a location to jump to. It ends in on_document_opened,
// which updates the recent list and the title line.
workspace::ready_step workspace::document_opened_step_() {
    return [this](const std::string& frame_name, const bat::item_path& path) {
        on_document_opened(frame_name, path);
    };
}

void workspace::on_close_document(const std::string& child_name) {
    log_debug_line("vqm::frame::workspace::on_close_document: " + name + ", frameid=" + child_name,
                   product_prefix);
    remove_child(child_name);
    // The account editor may have changed what the account panel shows, so its closing forces a
    // reload; other children are just removed.
    if (child_name == "account_editor")
        update_account_info(true);
}

// For a file from the disk local_store, title and docid are empty. The ready step is called
// without a test, so callers must pass one that is set.
void workspace::open_document_frame(const std::string& local_store, const std::string& title,
                                    const bat::item_path& path, const ready_step& ready,
                                    const close_step& close, const std::string& docid) {
    // A frame that shows only why its document did not open gives way to
    // the next one, so that errors never pile up to be closed one by one.
    std::vector<std::string> failed;
    // The names are collected first and removed in a second loop, because removing a child while
    // walking through children would invalidate the iterator.
    for (const auto& entry : children)
        if (const auto* frame = dynamic_cast<const document*>(entry.second.get());
            frame && frame->open_failed)
            failed.push_back(entry.first);
    for (const std::string& child_name : failed)
        remove_child(child_name);
    const std::string frame_name = "$$doc_frame$$_" + new_unique_id();
    publication_params params;
    params.item_path = path;
    params.local_path = local_store;
    // The captures are copies, since the callback fires after the caller's references are gone.
    // The detour through later_ also covers a frame that reports ready while it is being built:
    // the ready step finds it by name, which works only after update_views.
    params.ready_callback = [this, ready, frame_name, path] {
        later_([ready, frame_name, path] { ready(frame_name, path); });
    };
    params.title = title;
    params.open_document = [this](hicl::item_pointer document, hicl::item_pointer location) {
        later_([this, document, location] { navigate_to_document(document, location); });
    };
    params.place = place_(frame_name, "document_frame", true, close);
    try {
        auto frame = publication_registry::make(params);
        if (!frame) {
            log_info_line("vqm::frame::workspace::open_document_frame: no reading frames",
                          product_prefix);
            return;
        }
        update_views(std::move(frame));
        // The id is noted at opening, before the document is in, so that close_deleted_document
        // can find a frame that shows nothing yet. A file from the disk has no id to note.
        if (!docid.empty())
            frame_documents[frame_name] = docid;
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::open_document_frame: ") + e.what(),
                       product_prefix);
    }
}

void workspace::on_open_file() {
    log_info_line("vqm::frame::workspace::on_open_file", product_prefix);
    const auto area = in_main_("client_area");
    const std::string folder = owner.user_config ? owner.user_config->document_folder : "";
    // The dialog answers later, through the relay, so nothing is opened in this call. A layout
    // without the client area gives it an empty id, and a missing configuration an empty start
    // folder.
    ui.post_open_file_dialog(
        area ? area->tag.id : std::string(), folder,
        {{"eBook Files (*.epub)", "*.epub"}, {"All Files (*.*)", "*.*"}},
        bat::uiproxy::relay_string(queue_reference(),
                                   [this](const std::string& path) { open_selected_file(path); }));
}

void workspace::open_selected_file(const std::string& path) {
    log_info_line("vqm::frame::workspace::open_selected_file: " + path, product_prefix);
    // An empty path opens nothing and leaves the remembered folder alone.
    if (path.empty())
        return;
    // The next dialog starts here; the configuration is written at exit.
    if (owner.user_config)
        owner.user_config->document_folder = boost::filesystem::path(path).parent_path().string();
    // Kind 0 marks a file from the disk; on_document_opened reads it to store the path in the
    // recent entry and to offer adding the book to the library. "/books/new/a.epub" is opened like
    // this, and "/books/new" is where the next dialog starts.
    open_document_frame(std::string(), std::string(), bat::item_path(path, 0),
                        document_opened_step_(),
                        [this](const std::string& child) { on_close_document(child); });
}

void workspace::open_library_item(const ready_step& ready, const hicl::item_pointer& item) {
    // The recent-documents popup goes whichever way the entry came, and even when there is no
    // entry.
    on_close_document("recent_docs");
    if (!item)
        return;
    const std::string docid = doc::entry_text(*item, "docid");
    // The id names folders of the store and server paths: entries come from
    // synced files and the forums, so anything but a document id is refused.
    if (!doc::library::is_document_id(docid)) {
        log_error_line("vqm::frame::workspace::open_library_item: not a document id: " + docid,
                       product_prefix);
        return;
    }
    user_store* data = owner.store();
    if (!data) {
        log_error_line("vqm::frame::workspace::open_library_item: no data manager", product_prefix);
        return;
    }
    // The map is a copy of its own, so the [] lookups below, which could insert a missing key,
    // don't touch the store's data.
    user_store::path_map paths = data->get_doc_paths(docid);
    const std::string& local_file = doc::entry_text(*item, "local_file");
    bat::item_path path;
    // An entry with a local_file opens that file as kind 0, even if the store has a copy too.
    // Otherwise the path comes from the store as kind 1.
    if (!local_file.empty()) {
        path = bat::item_path(local_file, 0);
    } else {
        // Any non-empty "drm" text selects the private file, and an empty one the public file; the
        // text itself is not looked at.
        const bool private_copy = !doc::entry_text(*item, "drm").empty();
        path = bat::item_path(paths[private_copy ? "doc_private_file" : "doc_public_file"], 1);
        boost::system::error_code error;
        // The refusal needs both: no local folder and nobody signed in. A stored book opens
        // without signing in, and a signed-in user goes on without the folder. With the error
        // code, a folder that can't be examined counts as absent instead of throwing.
        if (!boost::filesystem::exists(paths["local_store"], error) && !owner.signed_in()) {
            show_message(doc::not_on_this_computer(data, doc::entry_text(*item, "title")));
            return;
        }
    }
    open_document_frame(
        paths["local_store"], doc::entry_text(*item, "title"), path, ready,
        [this](const std::string& child) { on_close_document(child); }, docid);
}

void workspace::on_recent_docs() {
    log_info_line("vqm::frame::workspace::on_recent_docs", product_prefix);
    // The same button opens and closes the popup.
    if (find_child("recent_docs")) {
        remove_child("recent_docs");
        return;
    }
    recent_docs_params params;
    params.place = place_("recent_docs", std::string(), true,
                          [this](const std::string& child) { on_close_document(child); });
    params.library = library;
    params.open = [this](hicl::item_pointer item) {
        later_([this, item] { open_library_item(document_opened_step_(), item); });
    };
    const auto button = in_main_("recent_docs_button");
    params.anchor_box = button;
    // The anchor is the point one full button width along x and zero along y, turned into pixels
    // and then into the coordinates of the popup's owner box. If the button or the owner is
    // missing, the anchor keeps its default.
    if (button && params.place.owner)
        params.anchor =
            map_to_window(button->tag.id, params.place.owner->tag.id,
                          fraction_to_pixels(button->tag.id, pui::world_point{1.f, 0.f}));
    try {
        auto popup = recent_docs_registry::make(params);
        if (!popup) {
            log_info_line("vqm::frame::workspace::on_recent_docs: no recent documents popup",
                          product_prefix);
            return;
        }
        // This key must stay the same as the name checked above and the one open_library_item
        // closes.
        children["recent_docs"] = std::move(popup);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::on_recent_docs: ") + e.what(),
                       product_prefix);
    }
}

void workspace::navigate_to_document(const hicl::item_pointer& document,
                                     const hicl::item_pointer& location) {
    log_info_line("vqm::frame::workspace::navigate_to_document", product_prefix);
    if (!document)
        return;
    // The item may come from a forum or a note, so the id must be present and hold a string before
    // it is read; otherwise the request is dropped.
    const auto docid = document->values.find("docid");
    if (docid == document->values.end() ||
        !std::holds_alternative<std::string>(docid->second.content))
        return;
    ready_step ready = document_opened_step_();
    // With a location the ready step becomes open_at_location, which calls on_document_opened
    // itself, so the recent list and the title are still updated.
    if (location)
        ready = [this, location](const std::string& frame_name, const bat::item_path& path) {
            open_at_location(location, frame_name, path);
        };
    const std::string& id = hicl::item::value::text(docid->second);
    hicl::item_pointer own = library ? library->find_document(id) : nullptr;
    // The search of the local documents and the message are for well-formed ids only. A malformed
    // id, or a window without a library, falls through to open_library_item, which checks the id
    // again and refuses a bad one.
    if (!own && library && doc::library::is_document_id(id)) {
        // No folder lists it; a book the reader opened from a file is one of
        // her local documents.
        if (const auto locals = library->get_local_documents())
            own = doc::find_entry(*locals, id);
        if (!own) {
            // Another reader's book: the reader has no copy of it to open,
            // and the screen she came from stays.
            show_message(string_table::lookup(
                "msg:document_not_in_library",
                "This book is not in your library. Add it to your library to open it here."));
            return;
        }
    }
    // The reader's own entry is preferred because its local_file and drm fields decide which file
    // opens; the passed item may describe someone else's copy.
    open_library_item(ready, own ? own : document);
}

void workspace::on_open_notes() {
    log_info_line("vqm::frame::workspace::on_open_notes", product_prefix);
    // The fixed name allows one notes book at a time: an open one comes to the front instead of
    // being built again.
    if (bring_to_front(notes_book_name))
        return;
    notes_book_params params;
    params.place = place_(notes_book_name, "document_frame", true,
                          [this](const std::string& child) { on_close_document(child); });
    // Cover and author are taken from the account panel when there is one; without it the book is
    // made with the defaults.
    if (const auto* panel = find_optional_child<account_panel>("account_info")) {
        params.cover_image = panel->local_image_path;
        params.author = panel->user_name;
    }
    if (library)
        params.documents = library->get_all_documents();
    params.open_note = [this](hicl::item_pointer document, hicl::item_pointer note) {
        later_([this, document, note] { open_from_notes(notes_book_name, document, note); });
    };
    try {
        auto book = notes_book_registry::make(params);
        if (!book) {
            log_info_line("vqm::frame::workspace::on_open_notes: no notes book", product_prefix);
            return;
        }
        update_views(std::move(book));
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::on_open_notes: ") + e.what(),
                       product_prefix);
    }
}

void workspace::open_from_notes(const std::string& frame_name, const hicl::item_pointer& document,
                                const hicl::item_pointer& note) {
    // The notes book closes first and the document opens in its place. This is why the note's
    // request has to come through later_: the book must not be removed during its own call.
    on_close_document(frame_name);
    open_library_item(
        [this, note](const std::string& opened, const bat::item_path& path) {
            open_at_location(note, opened, path);
        },
        document);
}

void workspace::open_at_location(const hicl::item_pointer& location, const std::string& frame_name,
                                 const bat::item_path& path) {
    // The recent list and title come at once, the jump only after goto_location_delay_ms. The view
    // is looked up again by then, because the reader may have closed the frame during the delay
    // and a kept pointer would dangle.
    on_document_opened(frame_name, path);
    post_later_(goto_location_delay_ms, [this, frame_name, location] {
        if (auto* view = find_optional_child<reading_view>(frame_name))
            view->on_goto_note_pos(location);
    });
}

} // namespace vqm::frame

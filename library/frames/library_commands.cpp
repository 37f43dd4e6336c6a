// The library screen's commands: folders (create, rename, delete),
// importing a file through the document loader, opening, removing, the
// quick desk, and moving or copying a document through the folder chooser.
//
// Every change goes through the library document; the screen redraws from
// its notice, never directly after a command.
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/unique_id.h"
#include "data/manager/user_store.h"
#include "documents/book/host.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "library/frames/folder_name_editor.h"
#include "library/frames/folder_selector.h"
#include "library/frames/library_frame.h"
#include "library/grids/library_documents.h"
#include "library/grids/library_folders.h"
#include "shell/controller/central.h"
#include "shell/workspace/library_screens.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <utility>

namespace vqm::frame {

namespace {

// Fallback wording handed to the string table together with the key "msg:folder_exists".
const char* const folder_exists_default = "This folder already exists";

// The text of `name` of an item; empty when the item or the value is
// missing.
std::string text_of(const hicl::item_pointer& item, const std::string& name) {
    return item ? doc::entry_text(*item, name) : std::string();
}

} // namespace

void library::show_message(const std::string& text) {
    message_box_simple(text, pui::world_point{-1.f, -1.f});
}

// A layout without a "content" box still gets its dialog: the owner is then the frame's own
// element.
jj::xml::layout_pointer library::dialog_owner() const {
    const auto content = bat::bc::find_box(element, "content");
    return content ? content : element;
}

// Stores the dialog as a child under the fixed name `name_editor_name`, so a second dialog would
// take the place of the first. Both callers therefore test `find_child(name_editor_name)` before
// they come here.
void library::open_name_editor(const fields& values,
                               std::function<void(const std::string&, const fields&)> done) {
    const std::string dialog_name = name_editor_name;
    // The answer runs on this frame's queue: it removes the dialog.
    children[dialog_name] = std::make_shared<folder_name_editor>(
        values, on_update, queue, model, dialog_owner(),
        [this, done = std::move(done), dialog_name](const fields& result) {
            // The posted call holds its own copies of `done`, the name and the fields. By the time
            // it runs the editor's callback has returned, so `done` can destroy the editor without
            // pulling the running callback or its `result` from under itself.
            queue.post([done, dialog_name, result] { done(dialog_name, result); });
        });
    refresh(false);
}

// ---- Folders ----

void library::on_create_folder() {
    log_info_line("vqm::frame::library::on_create_folder", product_prefix);
    // One dialog at a time: a folder is not created while an import is open or another name is
    // being typed. The same handler result is expected whether the command comes from the add
    // button or elsewhere, so the test is made here as well as in `offer_adding_`.
    if (find_child(loader_name) || find_child(name_editor_name))
        return;
    // The map given to the editor has the same type as the one it answers with: "name" goes in
    // empty here and is read back from the answer under the same key.
    open_name_editor(
        {{"name", ""}, {"dialog_title", string_table::lookup("content:new_folder", "New Folder")}},
        [this](const std::string& dialog, const fields& values) {
            on_create_name_edit_done(dialog, values);
        });
}

void library::on_create_name_edit_done(const std::string& dialog_name, const fields& values) {
    log_info_line("vqm::frame::library::on_create_name_edit_done", product_prefix);
    // The dialog goes first, whatever the answer. An empty or duplicate name therefore ends the
    // command too, and the user starts again from the button.
    remove_child(dialog_name);
    // Cancelling is told by the presence of the "cancel" key; its value is not looked at.
    if (values.count("cancel"))
        return;
    if (const auto typed = values.find("name"); typed != values.end())
        create_folder(typed->second);
}

// Checks the name and hands the creation to the library document. The grid is not touched here:
// the library's notice reaches `on_folder_modified`, which reads the subfolders again and rebuilds
// it.
void library::create_folder(const std::string& folder_name) {
    log_info_line("vqm::frame::library::create_folder name: " + folder_name, product_prefix);
    if (folder_name.empty() || !current_folder || !library_doc)
        return;
    const auto folders = current_subfolders();
    // A null list means the folder has no "folders" list to check against and is logged; an empty
    // list is fine and simply holds no duplicate.
    if (!folders) {
        log_error_line("vqm::frame::library::create_folder", product_prefix);
        return;
    }
    // Only the direct subfolders of the folder shown are compared, so the same name may be used
    // again elsewhere in the tree. The message is already shown when this returns true.
    if (folder_name_exists(folder_name, *folders))
        return;
    library_doc->create_folder(current_folder, folder_name);
}

void library::on_edit_folder(const std::string& key) {
    log_info_line("vqm::frame::library::on_edit_folder", product_prefix);
    // The key is looked up in the whole library tree, not just among the subfolders on screen.
    const auto folder = find_entry(key);
    if (!folder) {
        log_error_line("vqm::frame::library::on_edit_folder: id=" + key, product_prefix);
        return;
    }
    // An entry without a "name" value has nothing to edit, so no dialog opens for it.
    const auto current_name = folder->values.find("name");
    if (current_name == folder->values.end() || find_child(name_editor_name))
        return;
    // The editor starts with the present name. Only the key is kept for the answer, not the item,
    // so the rename is addressed by id once the user is done.
    open_name_editor(
        {{"name", hicl::item::value::text(current_name->second)},
         {"dialog_title", string_table::lookup("content:edit_folder", "Change Folder Name")}},
        [this, key](const std::string& dialog, const fields& values) {
            on_edit_folder_done(dialog, key, values);
        });
}

void library::on_edit_folder_done(const std::string& dialog_name, const std::string& key,
                                  const fields& values) {
    log_info_line("vqm::frame::library::on_edit_folder_done", product_prefix);
    remove_child(dialog_name);
    // The folder and the library are tested when the answer arrives, not when the dialog opened,
    // since other work of the queue may have run in between.
    if (!current_folder || !library_doc || values.count("cancel"))
        return;
    const auto typed = values.find("name");
    if (typed == values.end() || typed->second.empty())
        return;
    // The list is read afresh, so the name is compared with the subfolders as they are now.
    const auto folders = current_subfolders();
    if (!folders) {
        log_error_line("vqm::frame::library::on_edit_folder_done", product_prefix);
        return;
    }
    if (folder_name_exists(typed->second, *folders))
        return;
    library_doc->rename_folder(key, typed->second, current_folder);
}

bool library::folder_name_exists(const std::string& folder_name, const hicl::collection& list) {
    // The comparison is exact: "Work" and "work" count as two names. Items that are null or have
    // no "name" value are skipped, so a nameless item does not match an empty string. The loop
    // ends at the first match, which keeps it to one message.
    for (const auto& item : list)
        if (item && item->values.count("name") && text_of(item, "name") == folder_name) {
            show_message(string_table::lookup("msg:folder_exists", folder_exists_default));
            return true;
        }
    return false;
}

void library::on_delete_folder(const std::string& key) {
    log_info_line("vqm::frame::library::on_delete_folder", product_prefix);
    // The library keeps every document that only the deleted subtree lists
    // in the root folder, as the confirmation promised.
    if (current_folder && library_doc)
        library_doc->delete_folder(key);
}

// ---- Importing a file ----

void library::on_add_document(const std::string& path) {
    log_info_line("vqm::frame::library::on_add_document path=" + path, product_prefix);
    // The loader's fixed child name doubles as the mark of a running import: while that child
    // exists a further file is ignored.
    if (path.empty() || find_child(loader_name))
        return;
    // An open name dialog gives way to the loader, and what was typed in it is dropped.
    remove_child(name_editor_name);
    // Remembered before the loader is made, so the folder is kept even when the import fails. For
    // "/books/new/a.epub" the stored value is "/books/new".
    if (controller && controller->user_config)
        controller->user_config->document_folder =
            boost::filesystem::path(path).parent_path().string();
    doc_loader_params p;
    p.place.name = loader_name;
    p.place.controller = controller;
    p.place.updater = on_update;
    // Closing destroys the loader that fires this callback, so the work is posted and runs after
    // the loader's own call has returned.
    p.place.close = [this] { queue.post([this] { on_loader_close(loader_name); }); };
    p.place.model = model;
    p.place.owner = element;
    p.path = path;
    p.completion = [this] { queue.post([this] { on_document_loaded(loader_name); }); };
    // Three outcomes: a loader is entered as a child, no loader is returned (logged as
    // information), or making it throws (logged as an error). In the last two no child is stored,
    // and the screen carries on as if no import had begun.
    try {
        if (auto loader = doc_loader_registry::make(p))
            children[loader_name] = std::move(loader);
        else
            log_info_line("vqm::frame::library::on_add_document: no document loader",
                          product_prefix);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::library::on_add_document: ") + e.what(),
                       product_prefix);
    }
    // Has to follow the attempt above, because it looks for the loader child: the add buttons are
    // withdrawn if a loader was stored and stay offered if not.
    offer_adding_();
    refresh(false);
}

void library::on_document_loaded(const std::string& loader) {
    log_info_line("vqm::frame::library::on_document_loaded", product_prefix);
    // The loader is looked up by name again instead of being captured, since it may have been
    // closed between the post and this call. Finding none is a normal end.
    auto* frame = find_optional_child<doc_loader_frame>(loader);
    if (!frame)
        return;
    if (!library_doc || !library_doc->get_root_folder() || !current_folder) {
        log_error_line("vqm::frame::library::on_document_loaded: no root folder", product_prefix);
        return;
    }
    // Only the folder shown is searched, so a document that is already listed in another folder
    // can still be added here.
    const auto documents = doc::library::get_item_list(current_folder, "documents", true);
    const doc_loader_frame::imported_document loaded = frame->imported();
    // The refusal appears in the loader's own status, not in a message box, and the loader stays
    // open until it is closed.
    if (documents && doc::find_entry(*documents, loaded.docid)) {
        frame->show_status("msg:doc_exists", loaded.title, false);
        return;
    }
    // Nothing has been added to the library yet. The entry is made in `on_document_cover_ready`,
    // which the loader triggers once the cover step is done.
    frame->show_cover(
        [this, loader] { queue.post([this, loader] { on_document_cover_ready(loader); }); });
}

void library::on_document_cover_ready(const std::string& loader) {
    log_info_line("vqm::frame::library::on_document_cover_ready", product_prefix);
    auto* frame = find_optional_child<doc_loader_frame>(loader);
    // Checked again because the queue was free to run other work during the cover step: the loader
    // may be closed, and the document goes into whichever folder is shown now.
    if (!frame || !current_folder || !library_doc)
        return;
    const doc_loader_frame::imported_document loaded = frame->imported();
    frame->show_status("status:doc_added_library", loaded.file_path, false);
    // The entry has two ids. The new unique id is the entry's own and is the key the grids and
    // commands use; "docid" names the document itself, and `open_document` uses it to find the
    // local files.
    auto entry = std::make_shared<hicl::item>("document", new_unique_id());
    entry->values["docid"] = hicl::item::value(loaded.docid);
    entry->values["title"] = hicl::item::value(loaded.title);
    entry->values["author"] = hicl::item::value(loaded.author);
    entry->values["remote"] = hicl::item::value(loaded.remote_path);
    entry->values["format"] = hicl::item::value(loaded.format);
    entry->values["drm"] = hicl::item::value(std::string());
    // The document grid is refreshed by the library's notice. The loader remains, showing its
    // status, until its close callback runs.
    library_doc->add_new_document(current_folder->id, entry);
}

void library::on_loader_close(const std::string& loader) {
    log_info_line("vqm::frame::library::on_loader_close", product_prefix);
    if (find_child(loader))
        remove_child(loader);
    // Called after the removal, since the buttons come back only when the loader child is gone.
    offer_adding_();
}

void library::offer_adding_() {
    // Worked out from the children each time and not kept in a flag. It must therefore be called
    // after every change to the loader child and after a grid is made, as `goto_folder` and
    // `show_documents` do; grids that do not exist are skipped.
    const bool offered = !find_child(loader_name);
    if (auto* grid = find_optional_child<library_documents>(documents_name))
        grid->offer_adding(offered);
    if (auto* grid = find_optional_child<library_folders>(folders_name))
        grid->offer_adding(offered);
}

// ---- Opening and removing ----

void library::open_document(const std::string& key) {
    const auto entry = find_entry(key);
    if (!entry)
        return;
    // An entry with a "local_file" value skips the checks on the document id and the local store
    // and goes straight to the open handler.
    if (text_of(entry, "local_file").empty()) {
        const std::string docid = text_of(entry, "docid");
        // The id names a folder of the local store: anything but a document
        // id is refused.
        if (!doc::library::is_document_id(docid)) {
            log_error_line("vqm::frame::library::open_document: not a document id: " + docid,
                           product_prefix);
            return;
        }
        // A missing controller and a controller without a store end the same way. Past this test
        // `controller` is known to be set, which the `signed_in` call below relies on.
        user_store* data = controller ? controller->store() : nullptr;
        if (!data) {
            log_error_line("vqm::frame::library::open_document: no data manager", product_prefix);
            return;
        }
        boost::system::error_code error;
        // The error_code overload reports a failed check as "does not exist" and does not throw.
        // The message needs both conditions: without local files a signed-in user still gets
        // through to the open handler.
        if (!boost::filesystem::exists(data->get_doc_paths(docid)["local_store"], error) &&
            !controller->signed_in()) {
            show_message(doc::not_on_this_computer(data, text_of(entry, "title")));
            return;
        }
    }
    // The posted call owns copies of the handler and the entry, so it does not touch this frame
    // when it runs. Without a handler, opening does nothing.
    if (settings.on_open_document)
        queue.post([call = settings.on_open_document, entry] { call(entry); });
}

void library::on_remove_document(bool whole, const std::string& key) {
    if (!current_folder || !library_doc)
        return;
    // `whole` comes from the grid's two commands: delete passes true and removes the document,
    // remove passes false and takes the entry out of the current folder's list only.
    if (whole)
        library_doc->delete_document(key, current_folder->id);
    else
        library_doc->remove_document_from_list(key, current_folder->id);
}

void library::on_remove_from_desk(const std::string& key) {
    // Addressed to the desk's own key and not to `current_folder`, so it does not depend on which
    // folder is shown.
    if (library_doc)
        library_doc->remove_document_from_list(key, library_doc->get_desk_folder());
}

void library::on_put_on_desk(const std::string& key) {
    if (!library_doc)
        return;
    const std::string title = text_of(find_entry(key), "title");
    // A false result is reported as the document being on the desk already.
    const bool added = library_doc->add_document_to_folder(key, library_doc->get_desk_folder());
    show_message(
        added ? string_table::lookup_format("msg:doc_put_to_desk", "%s put on quick desk", title)
              : string_table::lookup_format("msg:doc_exists_on_desk", "%s is already on quick desk",
                                            title));
}

// ---- Moving and copying through the folder chooser ----

void library::select_destination(bool move, const std::string& key) {
    // A chooser still open carries the `key` and `move` of an earlier command in its callback.
    // Removing it first makes sure that the answer belongs to this command.
    remove_child(selector_name);
    params chooser;
    // Without `flag_documents` the hosted screen's `show_documents` returns at once, so only
    // folders appear. Without `flag_remember_folder`, walking the tree here leaves the user's last
    // folder as it was.
    chooser.flags = 0;
    if (settings.flags & params::flag_desk) {
        // The desk is no place in the folder tree to start from, so the chooser opened there
        // begins at the root; from the library view it begins at the folder shown.
        const auto root = library_doc ? library_doc->get_root_folder() : nullptr;
        chooser.start_folder = root ? root->id : std::string();
    } else {
        chooser.start_folder = current_folder ? current_folder->id : std::string();
    }
    // The chooser works on the same library document, so a folder created in it reaches this
    // screen through the notice as well.
    chooser.library = library_doc;
    chooser.navbar_definition = "folder_selector_bar";
    // Runs on this frame's queue: it removes the chooser whose bar fired it.
    chooser.on_folder_selected = [this, key, move] {
        queue.post([this, key, move] { on_destination_selected(selector_name, key, move); });
    };
    try {
        children[selector_name] = std::make_shared<folder_selector>(
            controller, on_update,
            [this] { queue.post([this] { on_folder_selector_close(selector_name, false); }); },
            model, element, selector_name, chooser);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::library::select_destination: ") + e.what(),
                       product_prefix);
    }
    refresh(false);
}

void library::on_destination_selected(const std::string& chooser, const std::string& key,
                                      bool move) {
    auto* selector = find_optional_child<folder_selector>(chooser);
    if (!selector)
        return;
    // Must be read before `remove_child`: the answer comes from the screen hosted in the popup,
    // which is released with it.
    const hicl::item_pointer target = selector->get_folder();
    include_grids();
    remove_child(chooser);
    refresh(false);
    // Tested only after the popup is gone, so a missing target closes the chooser without a
    // message.
    if (!target || !library_doc)
        return;
    std::string folder_name = text_of(target, "name");
    // Only a missing "name" value is replaced by "folder"; a name that is present but empty stays
    // empty in the message.
    if (!target->values.count("name"))
        folder_name = "folder";
    const std::string title = text_of(find_entry(key), "title");
    if (move) {
        // The source is the folder shown by this frame, the destination the one shown by the
        // chooser.
        const bool moved =
            current_folder && library_doc->move_document(key, current_folder->id, target->id);
        show_message(
            moved ? string_table::lookup_format2("msg:doc_moved_to_folder",
                                                 "%s has been moved to %s", title, folder_name)
                  : string_table::lookup_format2("msg:doc_exists_in_folder", "%s is already in %s",
                                                 title, folder_name));
        return;
    }
    // Copying adds the document to the target's list and leaves the current folder alone; it is
    // the same call that puts a document on the desk.
    const bool added = library_doc->add_document_to_folder(key, target->id);
    show_message(added
                     ? string_table::lookup_format2("msg:doc_copied_to_folder",
                                                    "%s has been copied to %s", title, folder_name)
                     : string_table::lookup_format2("msg:doc_exists_in_folder",
                                                    "%s is already in %s", title, folder_name));
}

// The way out without a choice. The popup's close callback passes false for `refresh_documents`,
// as nothing has changed; true would also resolve the covers again.
void library::on_folder_selector_close(const std::string& chooser, bool refresh_documents) {
    include_grids();
    remove_child(chooser);
    if (refresh_documents)
        show_documents(true);
    refresh(false);
}

// Run on both ways out of the chooser, chosen or closed, so neither grid is left excluded. The
// grids are looked up as plain `active` frames because only `exclude` is needed, and a missing one
// is skipped.
void library::include_grids() {
    for (const char* grid : {folders_name, documents_name})
        if (auto* frame = find_optional_child<active>(grid))
            frame->exclude(false);
}

} // namespace vqm::frame

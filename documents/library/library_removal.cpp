// The recent list, the removal of entries and documents, and the documents
// kept only for their notes.
//
// A document opened from a local file that leaves its last list may still
// carry the reader's notes: it moves to the locals list, and its notes file
// is read to see. Only a notes file known not to exist, or one that opens
// and holds no items, means "no notes"; a read that failed says nothing, so
// the document stays on the locals list. And a document that a folder, the
// desk or the recent list still lists is never cleaned up: it only leaves
// the locals list.
#include "documents/library/library.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "data/manager/list_merges.h"
#include "data/manager/user_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vqm::doc {

namespace {

using status = bat::data_manager::reply_status;
using request_path = bat::data_manager::request_path;

// An entry's age: the later of its own time and its values' times; an
// entry without any time counts as the oldest.
bool older_(const hicl::item_pointer& a, const hicl::item_pointer& b) {
    const hicl::time ta = hicl::item::latest_time(a->values, a->created);
    const hicl::time tb = hicl::item::latest_time(b->values, b->created);
    if (ta.is_not_a_date_time() || tb.is_not_a_date_time())
        return ta.is_not_a_date_time() && !tb.is_not_a_date_time();
    return ta < tb;
}

bool lists_(const std::shared_ptr<hicl::collection>& list, const std::string& docid) {
    return list && find_entry(*list, docid);
}

} // namespace

void library::add_to_recent(const hicl::item_pointer& entry) {
    if (!entry || entry_text(*entry, "format") == "notes")
        return;
    const std::string recent = get_recent_folder();
    const auto list = get_recent_documents();
    if (!list || max_recents == 0 || !editable_("vqm::doc::library::add_to_recent"))
        return;
    const auto known = find_entry(*list, entry_text(*entry, "docid"));
    if (known) {
        if (!known->values.count("local_file")) {
            known->created = clock();
        } else {
            entry->created = clock();
            list->erase(std::find(list->begin(), list->end(), known));
            list->push_back(entry);
        }
    } else {
        if (list->size() >= max_recents) {
            std::stable_sort(list->begin(), list->end(), older_);
            list->erase(list->begin());
        }
        entry->created = clock();
        list->push_back(entry);
    }
    notify_modified(recent);
    save_library();
}

void library::remove_document_from_list(const std::string& entry_key, const std::string& list_key) {
    if (!editable_("vqm::doc::library::remove_document_from_list"))
        return;
    const auto holder = hicl::find_item_recursive(items, list_key);
    const auto list = get_item_list(holder, "documents", true);
    if (!list)
        return;
    const auto it =
        std::find_if(list->begin(), list->end(),
                     [&entry_key](const hicl::item_pointer& e) { return e->id == entry_key; });
    if (it == list->end())
        return;
    const hicl::item_pointer entry = *it;
    if (entry->values.count("local_file")) {
        const std::string& docid = entry_text(*entry, "docid");
        bool elsewhere;
        if (holder->type == "recent")
            elsewhere = lists_(get_desk_documents(), docid);
        else if (holder->type == "desk")
            elsewhere = lists_(get_recent_documents(), docid);
        else
            elsewhere = contains_document(docid);
        if (!elsewhere)
            keep_local_document(entry);
    }
    list->erase(std::find(list->begin(), list->end(), entry));
    notify_modified(list_key);
    save_library();
}

void library::keep_local_document(const hicl::item_pointer& entry) {
    const auto locals = get_local_documents();
    if (!entry || !locals || !data)
        return;
    const std::string docid = entry_text(*entry, "docid");
    if (const auto same = find_entry(*locals, docid))
        *std::find(locals->begin(), locals->end(), same) = entry;
    else
        locals->push_back(entry);
    if (!connection)
        return;
    auto to_library = queue_reference();
    connection->send(bat::data_manager::request(
        request_path{request_path::server, data->get_doc_paths(docid)["private"] + "notes.hcl"},
        docid, "read_file", [this, to_library, entry](const reply& r) {
            to_library->post([this, entry, r] { on_load_notes(entry, r); });
        }));
}

void library::on_load_notes(const hicl::item_pointer& entry, const reply& r) {
    const auto locals = get_local_documents();
    const auto kept =
        locals ? std::find_if(locals->begin(), locals->end(),
                              [&entry](const hicl::item_pointer& e) { return e->id == entry->id; })
               : hicl::collection::iterator();
    if (!locals || kept == locals->end()) {
        log_error_line("vqm::doc::library::on_load_notes", product_prefix);
        return;
    }
    if (r.status == status::ok) {
        std::ifstream in(r.path, std::ios::binary);
        if (!in.is_open()) {
            log_line line(product_prefix);
            line << "vqm::doc::library::on_load_notes: " << r.path
                 << " cannot be opened; the document stays with its notes";
            line.flush_error();
            return;
        }
        hicl::collection notes;
        if (!hicl::read(notes, in)) {
            log_line line(product_prefix);
            line << "vqm::doc::library::on_load_notes: " << r.path
                 << " is damaged; the document stays with its notes";
            line.flush_error();
            return;
        }
        if (!notes.empty())
            return;
    } else if (!r.not_found) {
        log_line line(product_prefix);
        line << "vqm::doc::library::on_load_notes: status=" << r.status
             << ", the notes were not read; the document stays with its notes";
        line.flush_error();
        return;
    }
    if (notes_waiting_(entry_text(**kept, "docid"))) {
        log_line line(product_prefix);
        line << "vqm::doc::library::on_load_notes: notes made before they could be stored wait "
                "in the journal; the document stays with its notes";
        line.flush_info();
        return;
    }
    const hicl::item_pointer x = *kept;
    locals->erase(kept);
    const std::string docid = entry_text(*x, "docid");
    if (listed_anywhere_(docid)) {
        // Still in the library: only the locals list lets it go.
        log_info_line("vqm::doc::library::on_load_notes: still listed, not cleaned up: " + docid,
                      product_prefix);
        return;
    }
    if (data)
        data->delete_pagination(docid);
    cleanup_doc_files(x);
}

bool library::notes_waiting_(const std::string& docid) {
    if (!data || !is_document_id(docid))
        return false;
    std::error_code error;
    try {
        return std::filesystem::exists(
            std::filesystem::path(data->pending_folder()) / docid / "notes.hcl", error);
    } catch (const std::exception&) {
        // Discarded: without a user folder there is no journal either.
        return false;
    }
}

bool library::listed_anywhere_(const std::string& docid) {
    // Without its folder tree the library cannot tell: the files are kept.
    return !get_root_folder() || contains_document(docid) ||
           lists_(get_item_list(find_top_item("desk"), "documents", false), docid) ||
           lists_(get_item_list(find_top_item("recent"), "documents", false), docid);
}

void library::delete_document(const std::string& entry_key, const std::string& folder_key) {
    if (!editable_("vqm::doc::library::delete_document"))
        return;
    const auto list =
        get_item_list(hicl::find_item_recursive(items, folder_key), "documents", true);
    if (!list)
        return;
    const auto it =
        std::find_if(list->begin(), list->end(),
                     [&entry_key](const hicl::item_pointer& e) { return e->id == entry_key; });
    if (it == list->end())
        return;
    delete_everywhere_(*it, clock());
}

bool library::forget_deleted_document(const hicl::item& told, const hicl::time& when) {
    const std::string docid = entry_text(told, "docid");
    if (!is_document_id(docid)) {
        log_error_line("vqm::doc::library::forget_deleted_document: not a document id: " + docid,
                       product_prefix);
        return false;
    }
    if (!loaded) {
        // Taken once the file is in, so that it is not written over.
        deleted_before_load.emplace_back(std::make_shared<hicl::item>(told), when);
        if (!reading)
            read_library_(std::function<void()>());
        return true;
    }
    // This library's own entry when it still lists the document: its
    // "local_file" and "drm" say which files are the document's here.
    hicl::item_pointer entry;
    for (const char* type : {"root_folder", "desk", "recent", "locals"})
        if (const auto holder = entry ? nullptr : find_folder_holding(find_top_item(type), docid))
            entry = find_entry(*get_item_list(holder, "documents", false), docid);
    // A deletion this library let go already (a second write that still
    // listed it met it too) is not taken twice.
    const auto seen = hicl::removals_of(items, library_tree_rules()).groups;
    const auto known = seen.find(docid);
    if (!entry && known != seen.end() && !(when > known->second))
        return false;
    log_info_line("vqm::doc::library::forget_deleted_document: " + docid, product_prefix);
    delete_everywhere_(entry ? entry : std::make_shared<hicl::item>(told), when);
    return true;
}

void library::delete_everywhere_(hicl::item_pointer entry, const hicl::time& when) {
    const std::string docid = entry_text(*entry, "docid");
    if (on_deleting) {
        // A copy: the listener may change the library.
        const auto deleting = on_deleting;
        deleting(*entry);
    }
    for (const char* type : {"root_folder", "desk", "recent", "locals"})
        if (const auto item = find_top_item(type))
            remove_from_folder_tree(item, docid);
    // The deletion is recorded, so that another computer's write that still
    // lists the document loses it on every list, there and here.
    hicl::note_deletion(items, docid, when, library_tree_rules());
    save_library();
    cleanup_doc_files(entry);
}

void library::remove_from_folder_tree(const hicl::item_pointer& item, const std::string& docid) {
    if (!item)
        return;
    if (const auto list = get_item_list(item, "documents", true)) {
        const auto before = list->size();
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&docid](const hicl::item_pointer& e) {
                                       return e->type == "document" && e->values.count("docid") &&
                                              entry_text(*e, "docid") == docid;
                                   }),
                    list->end());
        if (list->size() != before)
            notify_modified(item->id);
    }
    if (const auto folders = get_item_list(item, "folders", false))
        for (const auto& sub : *folders)
            remove_from_folder_tree(sub, docid);
}

} // namespace vqm::doc

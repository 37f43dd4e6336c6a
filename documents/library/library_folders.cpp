// The library's folder tree: the queries that walk it and the edits that
// create, rename and delete folders.
//
// Every "folders" and "documents" value holds a list; a value of another
// kind (a damaged file) ends the walk there, and the edits leave the tree
// as it is rather than write over such a value.
#include "documents/library/library.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"

#include <algorithm>
#include <set>

namespace vqm::doc {

namespace {

// The comparison is exact, so "Poems" and "poems" count as two names. Only the list passed in is
// checked, which makes names unique among siblings but not across the tree.
bool has_name_(const hicl::collection& folders, const std::string& name) {
    return std::any_of(folders.begin(), folders.end(), [&name](const hicl::item_pointer& f) {
        return entry_text(*f, "name") == name;
    });
}

void log_name_(const char* function, const std::string& name) {
    log_line line(product_prefix);
    line << function << "name: " << name;
    line.flush_info();
}

} // namespace

// Searches depth first, checking a folder's own list before its subfolders, and returns the first
// folder that lists the document. Other folders may list it too. The starting item need not be the
// root: the removal code also passes the desk, recent and locals items.
hicl::item_pointer library::find_folder_holding(const hicl::item_pointer& folder,
                                                const std::string& docid) {
    if (!folder)
        return nullptr;
    // Looked up with find so that a missing value isn't created. A folder without the value is
    // still searched through its subfolders, unlike one whose value is no list.
    const auto documents = folder->values.find("documents");
    if (documents != folder->values.end()) {
        const auto list = documents->second.nested();
        // Gives up this folder together with its subfolders. The caller sees an ordinary null and
        // goes on with the next sibling.
        if (!list)
            return nullptr;
        if (find_entry(*list, docid))
            return folder;
    }
    if (const auto folders = get_item_list(folder, "folders", false))
        for (const auto& sub : *folders)
            if (auto holder = find_folder_holding(sub, docid))
                return holder;
    return nullptr;
}

// Asks about the folder tree only: a document listed just on the desk, the recent list or the
// locals list gives false.
bool library::contains_document(const std::string& docid) {
    const auto root = get_root_folder();
    return root && find_folder_holding(root, docid) != nullptr;
}

// Returns the entry from the first folder the walk meets. Copies in other folders have keys of
// their own, so the key found here need not be the one a caller saw elsewhere.
hicl::item_pointer library::find_document(const std::string& docid) {
    const auto holder = find_folder_holding(get_root_folder(), docid);
    if (!holder)
        return nullptr;
    const auto list = get_item_list(holder, "documents", true);
    return list ? find_entry(*list, docid) : nullptr;
}

// Tells whether a folder other than the excluded one lists the document. With stop set, the
// excluded folder's whole subtree is skipped; without it, only its own list is. If F is excluded
// and its subfolder G lists the document, the answer is false with stop and true without.
bool library::listed_elsewhere(const hicl::item_pointer& folder, const std::string& docid,
                               const std::string& excluded, bool stop) {
    if (!folder)
        return false;
    if (folder->id == excluded) {
        if (stop)
            return false;
    } else {
        const auto documents = folder->values.find("documents");
        if (documents != folder->values.end()) {
            const auto list = documents->second.nested();
            if (!list)
                return false;
            if (find_entry(*list, docid))
                return true;
        }
    }
    if (const auto folders = get_item_list(folder, "folders", false))
        for (const auto& sub : *folders)
            if (listed_elsewhere(sub, docid, excluded, stop))
                return true;
    return false;
}

// True means at most one folder: a document that no folder lists, or a library without a root,
// also gives true.
bool library::only_in_one_folder(const std::string& docid) {
    const auto root = get_root_folder();
    if (!root)
        return true;
    const auto holder = find_folder_holding(root, docid);
    if (!holder)
        return true;
    // The holder's subfolders must still be searched, since one of them may list the document as
    // well; hence stop is false.
    return !listed_elsewhere(root, docid, holder->id, false);
}

// Null for an unknown key and also for the root's own key, as only subfolders are compared.
// delete_folder relies on this to leave the root alone.
hicl::item_pointer library::find_parent_folder(const std::string& key) {
    struct walk {
        static hicl::item_pointer from(const hicl::item_pointer& folder, const std::string& key) {
            const auto folders = get_item_list(folder, "folders", false);
            if (!folders)
                return nullptr;
            for (const auto& sub : *folders) {
                if (sub->id == key)
                    return folder;
                if (auto parent = from(sub, key))
                    return parent;
            }
            return nullptr;
        }
    };
    const auto root = get_root_folder();
    return root ? walk::from(root, key) : nullptr;
}

// The root's name is left out: for Poems inside Fiction inside the root the result is {"Fiction",
// "Poems"}. An empty result means the root itself, an unknown key or no root, and callers can't
// tell these apart.
std::vector<std::string> library::get_folder_path(const std::string& key) {
    using names = std::vector<std::string>;
    struct walk {
        static names from(const hicl::item_pointer& folder, const std::string& key,
                          const names& so_far) {
            if (folder->id == key)
                return so_far;
            if (const auto folders = get_item_list(folder, "folders", false))
                for (const auto& sub : *folders) {
                    // Each subfolder extends its own copy, so names from a branch that led nowhere
                    // don't leak into its siblings' paths.
                    names next = so_far;
                    // A folder without a name is shown, and stored, with an
                    // empty one.
                    if (!sub->values.count("name"))
                        sub->values["name"] = hicl::item::value(std::string());
                    next.push_back(entry_text(*sub, "name"));
                    names found = from(sub, key, next);
                    // A match below the root carries at least the name just pushed, so empty
                    // safely stands for "not in this branch".
                    if (!found.empty())
                        return found;
                }
            return names();
        }
    };
    const auto root = get_root_folder();
    return root ? walk::from(root, key, names()) : names();
}

void library::create_folder(const hicl::item_pointer& parent, const std::string& name) {
    log_name_("vqm::doc::library::create_folder", name);
    if (name.empty() || !parent || !editable_("vqm::doc::library::create_folder"))
        return;
    const auto folders = get_item_list(parent, "folders", false);
    if (!folders) {
        log_error_line("vqm::doc::library::create_folder", product_prefix);
        return;
    }
    if (has_name_(*folders, name))
        return;
    auto folder = std::make_shared<hicl::item>("folder", new_unique_id());
    folder->values["name"] = hicl::item::value(name);
    // Both lists are made at once, though empty, because the edits need an existing list to add
    // to.
    folder->values["folders"].content = std::make_shared<hicl::collection>();
    folder->values["documents"].content = std::make_shared<hicl::collection>();
    folders->push_back(folder);
    notify_modified(parent->id);
    save_library();
}

void library::rename_folder(const std::string& key, const std::string& name,
                            const hicl::item_pointer& parent) {
    log_name_("vqm::doc::library::rename_folder", name);
    if (name.empty() || !parent || !editable_("vqm::doc::library::rename_folder"))
        return;
    const auto folders = get_item_list(parent, "folders", false);
    if (!folders) {
        log_error_line("vqm::doc::library::rename_folder", product_prefix);
        return;
    }
    // The folder being renamed is among those compared, so giving it its present name ends here
    // without a notification or a save.
    if (has_name_(*folders, name))
        return;
    const auto folder = hicl::find_item(*folders, key);
    if (!folder) {
        log_error_line("vqm::doc::library::rename_folder" + std::string("not found, id=") + key,
                       product_prefix);
        return;
    }
    folder->values["name"] = hicl::item::value(name);
    notify_modified(parent->id);
    save_library();
}

// Removes the folder with its whole subtree, after moving to the root those documents that would
// otherwise drop out of the tree.
void library::delete_folder(const std::string& key) {
    const auto root = get_root_folder();
    if (!root || !editable_("vqm::doc::library::delete_folder"))
        return;
    const auto root_documents = get_item_list(root, "documents", true);
    const auto parent = find_parent_folder(key);
    if (!parent)
        return;
    const auto folders = get_item_list(parent, "folders", false);
    if (!folders) {
        log_error_line("vqm::doc::library::delete_folder", product_prefix);
        return;
    }
    const auto doomed = std::find_if(folders->begin(), folders->end(),
                                     [&key](const hicl::item_pointer& f) { return f->id == key; });
    if (doomed == folders->end())
        return;
    // Checked only once the folder is known to exist, so an unknown key returns without this
    // error, and before anything has been changed.
    if (!root_documents) {
        // Nowhere to put the folder's documents: deleting it would lose them.
        log_error_line("vqm::doc::library::delete_folder: the root folder holds no document list",
                       product_prefix);
        return;
    }
    // Every document of the subtree that no folder outside it lists moves to
    // the root folder, each once, in the order of the walk; the others stay
    // where they are also listed.
    std::set<std::string> seen;
    struct rescue {
        library& self;
        const std::string& key;
        hicl::collection& to;
        std::set<std::string>& seen;
        void from(const hicl::item_pointer& folder) {
            if (const auto list = get_item_list(folder, "documents", false))
                for (const auto& entry : *list) {
                    // Without an id there is nothing to compare with other lists, so such an entry
                    // isn't moved.
                    if (!entry->values.count("docid"))
                        continue;
                    const std::string& docid = entry_text(*entry, "docid");
                    if (!seen.insert(docid).second)
                        continue;
                    // The deleted subtree must not count as elsewhere, or a document listed in two
                    // of its folders would be lost with both. Say F lists A and B, its subfolder G
                    // lists A, and the root lists B: A moves once, from F, and B stays as the root
                    // has it. The entry itself moves, keeping its key.
                    if (!self.listed_elsewhere(self.get_root_folder(), docid, key, true))
                        to.push_back(entry);
                }
            if (const auto subs = get_item_list(folder, "folders", false))
                for (const auto& sub : *subs)
                    from(sub);
        }
    };
    // Holds the folder by a pointer of its own, so it outlives its removal from the list. The
    // rescue must come before the erase, while the subtree can still be walked from here.
    const hicl::item_pointer folder = *doomed;
    rescue{*this, key, *root_documents, seen}.from(folder);
    folders->erase(std::find(folders->begin(), folders->end(), folder));
    notify_modified(parent->id);
    notify_modified(root->id);
    save_library();
}

} // namespace vqm::doc

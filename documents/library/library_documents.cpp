// Documents in folders and on the desk: adding, copying, moving, and the
// list of every document the library holds.
//
// A copy gets a key of its own (so each list's entry can be removed alone);
// a move keeps its key, so a screen that holds it still finds the entry.
// Where a "documents" value holds something other than a list the
// operations change nothing.
#include "documents/library/library.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"

#include <algorithm>
#include <set>

namespace vqm::doc {

void library::add_new_document(const std::string& key, const hicl::item_pointer& entry) {
    log_info_line("vqm::doc::library::add_new_document", product_prefix);
    if (!entry || !editable_("vqm::doc::library::add_new_document"))
        return;
    const auto folder = hicl::find_item_recursive(items, key);
    if (!folder)
        return;
    const auto list = get_item_list(folder, "documents", true);
    if (!list)
        return;
    list->push_back(entry);
    // The document now belongs to the library: its desk entry no longer
    // stands for a file opened from the disk.
    if (const auto desk = get_desk_documents())
        if (const auto on_desk = find_entry(*desk, entry_text(*entry, "docid")))
            on_desk->values.erase("local_file");
    notify_modified(key);
    save_library();
}

hicl::collection library::find_items_by_keys(const std::vector<std::string>& keys) {
    hicl::collection found;
    for (const auto& key : keys) {
        auto item = hicl::find_item_recursive(items, key);
        if (!item)
            break;
        found.push_back(std::move(item));
    }
    return found;
}

bool library::add_document_to_folder(const std::string& entry_key, const std::string& folder_key) {
    if (!editable_("vqm::doc::library::add_document_to_folder"))
        return false;
    const auto found = find_items_by_keys({entry_key, folder_key});
    if (found.size() < 2)
        return false;
    const auto& entry = found[0];
    const auto list = get_item_list(found[1], "documents", true);
    if (!list || find_entry(*list, entry_text(*entry, "docid")))
        return false;
    auto copy = entry->clone();
    copy->id = new_unique_id();
    list->push_back(copy);
    notify_modified(folder_key);
    save_library();
    return true;
}

bool library::move_document(const std::string& entry_key, const std::string& source_key,
                            const std::string& target_key) {
    if (!editable_("vqm::doc::library::move_document"))
        return false;
    const auto found = find_items_by_keys({entry_key, source_key, target_key});
    if (found.size() < 3)
        return false;
    const auto& entry = found[0];
    const auto target = get_item_list(found[2], "documents", true);
    const auto source = get_item_list(found[1], "documents", true);
    if (!target || !source || find_entry(*target, entry_text(*entry, "docid")))
        return false;
    target->push_back(entry);
    const auto old =
        std::find_if(source->begin(), source->end(),
                     [&entry_key](const hicl::item_pointer& e) { return e->id == entry_key; });
    if (old != source->end())
        source->erase(old);
    notify_modified(target_key);
    notify_modified(source_key);
    save_library();
    return true;
}

bool library::add_to_desk(const std::string& entry_key) {
    return add_document_to_folder(entry_key, get_desk_folder());
}

bool library::put_on_desk(const std::string& docid) {
    if (!editable_("vqm::doc::library::put_on_desk"))
        return false;
    const auto root = get_root_folder();
    if (!root)
        return false;
    const auto holder = find_folder_holding(root, docid);
    const auto source = holder ? get_item_list(holder, "documents", true) : get_recent_documents();
    if (!source)
        return false;
    const auto entry = find_entry(*source, docid);
    return entry && add_to_desk(entry->id);
}

hicl::collection library::get_all_documents() {
    hicl::collection all;
    std::set<std::string> seen;
    struct gather {
        hicl::collection& all;
        std::set<std::string>& seen;
        void from(const hicl::item_pointer& item) {
            if (const auto list = get_item_list(item, "documents", true))
                for (const auto& entry : *list)
                    if (entry->values.count("docid") &&
                        seen.insert(entry_text(*entry, "docid")).second)
                        all.push_back(entry);
            if (const auto folders = get_item_list(item, "folders", false))
                for (const auto& sub : *folders)
                    from(sub);
        }
    } walk{all, seen};
    for (const char* type : {"root_folder", "locals", "recent"})
        if (const auto item = find_top_item(type))
            walk.from(item);
    return all;
}

} // namespace vqm::doc

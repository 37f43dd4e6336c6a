#include "data/manager/list_merges.h"

#include "core/itemtree/item_tree_merge.h"

#include <boost/filesystem/path.hpp>

namespace vqm {

namespace {

struct list_merge_rule {
    const char* file_name;
    list_merge how;
};

// The files of a user's that two computers of the user may both change.
// Those not named here go to the newest too: the book's file and the
// pictures of its covers (not item lists), "doc_info.hcl" (the title,
// author and format of a book, the same from every computer), the user's
// "info.hcl" (one record of the account), forum messages and comments
// (a file each, written once), feedback.
const list_merge_rule rules[] = {
    // Each note and bookmark stands alone; the book says what it changed.
    {"notes.hcl", list_merge::items_by_id},
    {"bookmarks.hcl", list_merge::items_by_id},
    // Folders, the quick desk, the recent and local documents: a tree of
    // items each known by its key; the library says what it changed.
    {"library.hcl", list_merge::tree_by_id},
    // The last reading position and the edition in use: one state, the
    // latest is the one to keep.
    {"history.hcl", list_merge::newest},
    // The covers of a book: the cover in use is one choice across its
    // items, and each item names pictures on the server that a change
    // replaces and removes, so a merge could put back a cover whose picture
    // is gone; its writers do not say what they changed.
    {"edition.hcl", list_merge::newest},
    // The items shared on a book's fan page: written whole from the
    // edition's items, so it follows the edition.
    {"items.hcl", list_merge::newest},
    // The likes given on a book's fan page, each a record of its own: a
    // like is never taken back, so every like of either side is kept (the
    // page does not say what it changed, and needs not).
    {"likes.hcl", list_merge::items_by_id},
};

// The library: the root folder, desk, recent and locals lists are one each
// (each computer makes its own when it finds none); a document put in, or
// a folder made in, a folder deleted on the other computer goes to the root
// folder with what it holds rather than out of the library; a list holds a
// document once. The log "removals" keeps when items were removed and
// documents deleted, so that a removal wins over an older change only, and
// a document deleted on one computer leaves every list of the other.
const hicl::tree_rules library_rules{{"root_folder", "desk", "recent", "locals"},
                                     "root_folder",
                                     {{"document", "documents"}, {"folder", "folders"}},
                                     "docid",
                                     "removals",
                                     "document"};

} // namespace

list_merge list_merge_of(const std::string& remote_item) {
    const std::string name = boost::filesystem::path(remote_item).filename().string();
    for (const auto& rule : rules)
        if (name == rule.file_name)
            return rule.how;
    return list_merge::newest;
}

const hicl::tree_rules& library_tree_rules() {
    return library_rules;
}

hicl::collection merged_list(list_merge how, const hicl::collection& stored,
                             const hicl::collection& held, const hicl::changes& made,
                             hicl::tree_merge_report* report) {
    if (how == list_merge::tree_by_id)
        return hicl::merged_tree_by_id(stored, held, made, library_rules, report);
    return hicl::merged_by_id(stored, held, made);
}

hicl::changes all_changed(list_merge how, const hicl::collection& items) {
    if (how == list_merge::tree_by_id)
        return hicl::all_tree_ids(items, library_rules);
    hicl::changes made;
    for (const auto& item : items)
        made.change(item->id);
    return made;
}

} // namespace vqm

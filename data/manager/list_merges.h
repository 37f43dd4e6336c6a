// How a queued write of each of the user's files meets the server's copy.
//
// One user may change the same files on two computers, each working on the
// copy it read last. A file that is a list of items each standing alone is
// merged by item id with the server's copy when its write is uploaded, so
// that what the other computer added or removed meanwhile stands; any other
// file is one state, and the newest copy of it wins (upload_queue.h). The
// table in list_merges.cpp says which file goes which way, and why.
#pragma once

#include "core/itemtree/item_tree_merge.h"

#include <string>

namespace vqm {

enum class list_merge {
    newest,      // the newest copy wins whole
    items_by_id, // a flat list merged by item id (hicl::merged_by_id)
    tree_by_id,  // a tree merged item by item (hicl::merged_tree_by_id)
};

// The way of the server file `remote_item`, by its file name.
list_merge list_merge_of(const std::string& remote_item);

// `stored` (the server's copy) merged with `held` (the write made here),
// which says it changed `made`; `how` is not `newest`. A tree's merge tells
// `report`, when given, what it found beside the result (the documents
// deleted on another computer that this one still listed).
hicl::collection merged_list(list_merge how, const hicl::collection& stored,
                             const hicl::collection& held, const hicl::changes& made,
                             hicl::tree_merge_report* report = nullptr);

// How the library's tree is merged, and where its log of removals is: the
// library writes that log by the same rules.
const hicl::tree_rules& library_tree_rules();

// Every item of `items` taken as changed (at every depth in a tree): a
// writer that did not say what it changed loses nothing of its own, nor of
// the server's copy.
hicl::changes all_changed(list_merge how, const hicl::collection& items);

} // namespace vqm

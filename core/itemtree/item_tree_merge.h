// Merging two versions of one tree of items by item id.
//
// The library list is a tree: items whose values hold nested lists (a
// folder's "folders" and "documents"), each item known by its id wherever
// it sits. One user changes it on several computers, each working on the
// copy it read last, so a copy changed here is merged into the version
// stored meanwhile as flat lists are (core/itemtree/item_merge.h), item by
// item: what an item is, for the merge, is its own values and its place
// (the item and the value whose list holds it), not the lists it holds,
// which are merged item by item in turn.
//
//  - an item added on either side is kept; one removed on either side goes;
//  - an item changed here (its values, or moved to another list) takes its
//    version and its place from here, unless the stored version was changed
//    later (the later time of its values and its own time): then the
//    stored one stands;
//  - an item this side holds unchanged that the stored version no longer
//    has was removed elsewhere and stays removed;
//  - items placed here come after the item that precedes them here, the
//    others keep the stored order.
#pragma once

#include "core/itemtree/item_merge.h"

#include <string>
#include <vector>

namespace hicl {

struct tree_rules {
    // Top-level items of these types stand once in a tree (each computer
    // may have made its own before it read the other's): the two sides'
    // items of one such type are one item whatever their ids, and one is
    // kept when either side holds it.
    std::vector<std::string> single_types;
    // Items of `orphan_type` whose list went with an item removed on the
    // other side (a folder deleted there while a document was put in it
    // here) go to the list `orphan_list` of the top-level item of type
    // `orphan_home`, rather than out of the tree; others go with it.
    std::string orphan_type;
    std::string orphan_home;
    std::string orphan_list;
    // Within one list, items whose value of this name has the same text
    // stand once (the first); empty: no such rule.
    std::string unique_value;
};

// `stored` with the changes of `held` (the copy changed here), as above.
// Neither side is changed: the items of the result whose lists differ from
// both sides' are new items.
collection merged_tree_by_id(const collection& stored, const collection& held, const changes& made,
                             const tree_rules& rules);

// What changed from `before` to `after`, item by item at every depth: items
// added or changed (own values, own time, or place), in the order of
// `after`; items removed, in the order of `before`. With a set `stamp`, the
// own values of each item changed or added in `after` get it as their
// modification time, so that a merge can tell which side changed it later.
changes tree_changes(const collection& before, const collection& after, const time& stamp = {});

// Every item id of `items` at every depth, taken as changed: a writer that
// did not say what it changed loses nothing.
changes all_tree_ids(const collection& items);

} // namespace hicl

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
//  - an item added on either side is kept; one removed on either side goes,
//    unless the other side changed it after the removal;
//  - an item changed here (its values, or moved to another list) takes its
//    version and its place from here, unless the stored version was changed
//    later (the later time of its values and its own time), or the stored
//    side removed it later: then the stored side stands;
//  - an item this side holds unchanged that the stored version no longer
//    has was removed elsewhere and stays removed;
//  - items placed here come after the item that precedes them here, the
//    others keep the stored order.
//
// The time of a removal is kept in the tree itself, in a log of removals
// (one top-level item) that each side writes when it removes items, and
// that the merge unites; so is the deletion of a whole group of items (a
// book deleted from the library takes every entry of it on every list).
#pragma once

#include "core/itemtree/item_merge.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hicl {

struct tree_rules {
    // Top-level items of these types stand once in a tree (each computer
    // may have made its own before it read the other's): the two sides'
    // items of one such type are one item whatever their ids, and one is
    // kept when either side holds it.
    std::vector<std::string> single_types;
    // Items kept whose list went with an item removed on the other side (a
    // folder deleted there while a document was put, or a folder made, in
    // it here) go to a list of the top-level item of type `orphan_home`,
    // the one named for their type in `orphan_lists` (type, list), with
    // what they hold, rather than out of the tree; items of other types go
    // with their list.
    std::string orphan_home;
    std::vector<std::pair<std::string, std::string>> orphan_lists;
    // Within one list, items whose value of this name has the same text
    // stand once (the first); empty: no such rule.
    std::string unique_value;
    // The top-level item of this type (one in a tree) is the log of
    // removals: when each item was removed, and when each group was
    // deleted. It is not an item of the tree for the merge nor for
    // `tree_changes`; empty: no log, a removal carries no time.
    std::string removal_log;
    // Items of this type whose value `unique_value` has one text form a
    // group (the entries of one document on every list). A group deleted on
    // one side takes with it every item of it that only the other side
    // holds, unless that side saw the deletion (its log holds it, as late):
    // the deleting side holds only items of the group made after it saw it.
    // Empty: no groups.
    std::string group_type;
    // The records of each kind the log keeps, the newest.
    std::size_t records_kept = 1000;
};

// What a merge found beside its result.
struct tree_merge_report {
    struct deletion {
        std::string group; // the text of the group's `unique_value`
        time when;         // when it was deleted on the stored side
        item_pointer item; // one of the held side's items of the group
    };
    // The groups the held side listed that the stored side deleted without
    // the held side having seen it, and that the result no longer holds.
    std::vector<deletion> deleted_elsewhere;
};

// `stored` with the changes of `held` (the copy changed here), as above;
// `report`, when given, hears what the merge found. Neither side is
// changed: the items of the result whose lists differ from both sides' are
// new items.
collection merged_tree_by_id(const collection& stored, const collection& held, const changes& made,
                             const tree_rules& rules, tree_merge_report* report = nullptr);

// What changed from `before` to `after`, item by item at every depth: items
// added or changed (own values, own time, or place), in the order of
// `after`; items removed, in the order of `before`. With a set `stamp`, the
// own values of each item changed or added in `after` get it as their
// modification time, so that a merge can tell which side changed it later.
// The log of removals of `rules` is not looked at.
changes tree_changes(const collection& before, const collection& after, const time& stamp = {},
                     const tree_rules& rules = tree_rules{});

// Every item id of `items` at every depth (the log of removals of `rules`
// left out), taken as changed: a writer that did not say what it changed
// loses nothing.
changes all_tree_ids(const collection& items, const tree_rules& rules = tree_rules{});

// The log of removals of a tree: when each item was removed (by id) and
// each group deleted (by its text).
struct removal_records {
    std::unordered_map<std::string, time> items;
    std::unordered_map<std::string, time> groups;
};
removal_records removals_of(const collection& tree, const tree_rules& rules);

// Notes in the tree's log (made when missing) the removal of every item
// `made` removed, at `when`, and drops the records before `oldest` (kept
// all when not set) and those past `rules.records_kept` of each kind.
void note_removals(collection& tree, const changes& made, const time& when, const time& oldest,
                   const tree_rules& rules);
// Notes in the tree's log the deletion of the group `group` at `when`; a
// later deletion of it already noted stands.
void note_deletion(collection& tree, const std::string& group, const time& when,
                   const tree_rules& rules);

} // namespace hicl

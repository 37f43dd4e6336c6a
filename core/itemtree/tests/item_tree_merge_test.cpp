/*
 * Checks the item-by-item merge of two versions of a library tree, the search for changes between
 * two trees, and the log that keeps removals with their times. Small builders make the trees, and
 * merge results are flattened to one line of text so that a table row can state its expected tree
 * as a string. A row gives the stored tree, the tree held here and the ids this side reports as
 * changed or removed; times settle what both sides touched. Items sit behind shared pointers, so a
 * function given a const tree can still write into them.
 */
#include "core/itemtree/item_tree_merge.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <string>
#include <vector>

namespace {

using hicl::collection;
using hicl::item;
using hicl::item_pointer;
using names = std::vector<std::string>;

// Library-like trees: folders with a "name", "folders" and "documents",
// document entries with a "docid".
item_pointer doc(const std::string& id, const std::string& docid) {
    // The item's id names this one entry and the docid names the document it lists, so entries
    // with different ids can list the same document. The rows on duplicates and deletions depend
    // on that.
    auto i = std::make_shared<item>("document", id);
    i->values["docid"] = item::value(docid);
    return i;
}

item_pointer folder(const std::string& type, const std::string& id, const std::string& name,
                    collection documents, collection folders = {}) {
    auto i = std::make_shared<item>(type, id);
    // An empty name leaves the value out altogether, so the root folder is shown as "R" and not as
    // "R=".
    if (!name.empty())
        i->values["name"] = item::value(name);
    // The documents list is made even when it is empty, while a desk gets no folders list at all:
    // folders passed for one are dropped.
    i->values["documents"].content = std::make_shared<collection>(std::move(documents));
    if (type != "desk")
        i->values["folders"].content = std::make_shared<collection>(std::move(folders));
    return i;
}

item_pointer dir(const std::string& id, const std::string& name, collection documents,
                 collection folders = {}) {
    return folder("folder", id, name, std::move(documents), std::move(folders));
}

item_pointer root(const std::string& id, collection documents, collection folders = {}) {
    return folder("root_folder", id, "", std::move(documents), std::move(folders));
}

// "id=name-or-docid{list: ...; list: ...}", empty lists left out.
std::string show(const collection& list) {
    // Recurses through the nested lists: a root R with entry m and a folder G holding d gives
    // "R{documents: m=moby; folders: G=Verse{documents: d=dune}}". Times are not printed, so a
    // check on them has to look at the values themselves.
    std::string out;
    for (const auto& i : list) {
        if (!out.empty())
            out += ", ";
        out += i->id;
        for (const char* label : {"name", "docid"})
            if (const auto v = i->values.find(label); v != i->values.end())
                out += "=" + item::value::text(v->second);
        std::string lists;
        // A value without a nested list is passed over, so the records of a log do not show and
        // the log appears as a bare "L".
        for (const auto& [name, v] : i->values)
            if (const auto nested = v.nested(); nested && !nested->empty())
                lists += (lists.empty() ? "" : "; ") + name + ": " + show(*nested);
        if (!lists.empty())
            out += "{" + lists + "}";
    }
    return out;
}

hicl::changes told(const names& changed, const names& removed) {
    // The ids are stated by hand and not found by comparing trees, so a row can hold a difference
    // that this side does not report and see the stored side win.
    hicl::changes made;
    for (const auto& id : changed)
        made.change(id);
    for (const auto& id : removed)
        made.remove(id);
    return made;
}

hicl::time at(const char* text) {
    return boost::posix_time::time_from_string(text);
}

item_pointer named_at(item_pointer i, const char* when) {
    // Writes into the item it was given and returns the same pointer, so the call can wrap a
    // builder in the middle of a tree.
    i->values["name"].modified = at(when);
    return i;
}

item_pointer docid_at(item_pointer i, const char* when) {
    // The time on the docid is what dates an entry's place: the row where both sides moved d is
    // decided by it.
    i->values["docid"].modified = at(when);
    return i;
}

// The members are given by position, so their order has to follow tree_rules. The type names and
// list labels must stay those the builders above write into the items.
const hicl::tree_rules library_rules{{"root_folder", "desk", "recent", "locals"},
                                     "root_folder",
                                     {{"document", "documents"}, {"folder", "folders"}},
                                     "docid",
                                     "removals",
                                     "document"};

// A log of removals "L" with records "removed:<id>" or "deleted:<docid>",
// each at its time.
item_pointer removals(const std::vector<std::pair<std::string, const char*>>& records) {
    auto log = std::make_shared<item>("removals", "L");
    for (const auto& [name, when] : records) {
        // The text stays empty: the record's name says what went, and its modified time says when.
        item::value v{std::string()};
        v.modified = at(when);
        log->values.emplace(name, std::move(v));
    }
    return log;
}

// The log's records of a merged tree, "name@time", in name order.
names records_of(const collection& tree) {
    // Only top-level items are looked at, since the log stands beside the root folder. A tree
    // without a log and one whose log is empty both give an empty list.
    names out;
    for (const auto& i : tree)
        if (i->type == "removals")
            for (const auto& [name, v] : i->values)
                out.push_back(name + "@" + boost::posix_time::to_simple_string(v.modified));
    return out;
}

// Each row merges held into stored. An id reported in made follows this side; an id that differs
// without being reported follows the stored tree. In the first row w is reported removed and goes,
// while c, which is missing here but not reported, stays: "m=moby, c=children".
TEST(item_tree_merge, a_library_changed_here_is_merged_item_by_item_into_the_stored_one) {
    struct row {
        const char* name;
        collection stored, held;
        hicl::changes made;
        std::string expected;
    };
    // The id is F on both sides, so the merge sees one folder whatever name or contents a row
    // gives it.
    const auto fiction = [](collection docs, const char* name = "Fiction") {
        return dir("F", name, std::move(docs));
    };
    // Place and name are merged separately: with d reported and G not, d takes its place from held
    // and G its name from stored. When both sides changed the same value, 10:00 beats 09:00
    // whichever side it is on. Root folders and desks with different ids become one and keep the
    // stored id, so R1 and R2 give R1. Entries a and b both list "dune" in one folder, so only the
    // stored a remains.
    const row rows[] = {
        {"added_elsewhere_and_removed_here_both_stand",
         {root("R", {doc("m", "moby"), doc("w", "waste"), doc("c", "children")})},
         {root("R", {doc("m", "moby")})},
         told({}, {"w"}),
         "R{documents: m=moby, c=children}"},
        {"removed_elsewhere_stays_removed_and_added_here_comes_after_its_neighbour",
         {root("R", {doc("m", "moby"), doc("x", "x")})},
         {root("R", {doc("m", "moby"), doc("n", "new"), doc("w", "waste"), doc("x", "x")})},
         told({"n"}, {}),
         "R{documents: m=moby, n=new, x=x}"},
        {"a_move_here_and_a_rename_elsewhere_both_stand",
         {root("R", {}, {fiction({doc("d", "dune")}), dir("G", "Verse", {})})},
         {root("R", {}, {fiction({}), dir("G", "Poems", {doc("d", "dune")})})},
         told({"d"}, {}),
         "R{folders: F=Fiction, G=Verse{documents: d=dune}}"},
        {"a_rename_here_and_a_move_elsewhere_both_stand",
         {root("R", {}, {fiction({}), dir("G", "Poems", {doc("d", "dune")})})},
         {root("R", {}, {fiction({doc("d", "dune")}), dir("G", "Verse", {})})},
         told({"G"}, {}),
         "R{folders: F=Fiction, G=Verse{documents: d=dune}}"},
        {"both_renamed_the_later_rename_elsewhere_wins",
         {root("R", {}, {named_at(fiction({}, "One"), "2026-01-02 10:00:00")})},
         {root("R", {}, {named_at(fiction({}, "Two"), "2026-01-02 09:00:00")})},
         told({"F"}, {}),
         "R{folders: F=One}"},
        {"both_renamed_the_later_rename_here_wins",
         {root("R", {}, {named_at(fiction({}, "One"), "2026-01-02 09:00:00")})},
         {root("R", {}, {named_at(fiction({}, "Two"), "2026-01-02 10:00:00")})},
         told({"F"}, {}),
         "R{folders: F=Two}"},
        {"both_moved_one_entry_the_later_move_wins",
         {root("R", {},
               {fiction({}), dir("G", "G", {docid_at(doc("d", "dune"), "2026-01-02 10:00:00")})})},
         {root("R", {docid_at(doc("d", "dune"), "2026-01-02 09:00:00")},
               {fiction({}), dir("G", "G", {})})},
         told({"d"}, {}),
         "R{folders: F=Fiction, G=G{documents: d=dune}}"},
        {"put_in_a_folder_here_that_was_deleted_elsewhere_goes_to_the_root_folder",
         {root("R", {doc("m", "moby")})},
         {root("R", {doc("m", "moby")}, {fiction({doc("d", "dune")})})},
         told({"d"}, {}),
         "R{documents: m=moby, d=dune}"},
        {"put_elsewhere_in_a_folder_deleted_here_goes_to_the_root_folder",
         {root("R", {}, {fiction({doc("d", "dune"), doc("e", "emma")})})},
         {root("R", {doc("d", "dune")})},
         told({"d"}, {"F"}),
         "R{documents: d=dune, e=emma}"},
        {"each_side_made_its_own_root_folder_and_desk",
         {root("R1", {doc("a", "a")}), folder("desk", "K1", "Desk", {doc("k", "k")})},
         {root("R2", {doc("b", "b")}), folder("desk", "K2", "Desk", {})},
         told({"R2", "b", "K2"}, {}),
         "R1{documents: a=a, b=b}, K1=Desk{documents: k=k}"},
        {"a_document_added_to_one_folder_on_both_sides_stands_once",
         {root("R", {doc("a", "dune")})},
         {root("R", {doc("b", "dune"), doc("c", "emma")})},
         told({"b", "c"}, {}),
         "R{documents: a=dune, c=emma}"},
        {"a_removal_here_takes_the_subtree_it_knew",
         {root("R", {}, {dir("F", "F", {doc("d", "dune")}, {dir("S", "S", {doc("e", "emma")})})})},
         {root("R", {})},
         told({}, {"F", "d", "S", "e"}),
         "R"},
        {"nothing_changed_here_is_the_stored_tree",
         {root("R", {doc("x", "x")}, {fiction({})})},
         {root("R", {doc("m", "moby")})},
         told({}, {}),
         "R{documents: x=x; folders: F=Fiction}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Taken before the merge, because the const collections do not stop it from writing
        // through the item pointers. The comparison covers ids, names, docids and places, but not
        // times.
        const std::string stored_before = show(r.stored);
        const std::string held_before = show(r.held);
        EXPECT_EQ(show(hicl::merged_tree_by_id(r.stored, r.held, r.made, library_rules)),
                  r.expected);
        EXPECT_EQ(show(r.stored), stored_before) << "neither side is changed";
        EXPECT_EQ(show(r.held), held_before);
    }
}

// A removal carries its time in the log: it wins over a change made before
// it, on either side, and loses to one made after it. A folder kept whose
// parent went elsewhere, a folder made here in a folder deleted there, goes
// to the root folder with what it holds.
TEST(item_tree_merge, a_removal_wins_over_an_older_change_and_a_folder_whose_parent_went_is_kept) {
    struct row {
        const char* name;
        collection stored, held;
        hicl::changes made;
        std::string expected;
        names log; // the result's records
    };
    // Unlike the helper of the same name in the test above, the second argument is the subfolders
    // and the name is fixed.
    const auto fiction = [](collection docs, collection folders = {}) {
        return dir("F", "Fiction", std::move(docs), std::move(folders));
    };
    // The removal is at 11:00, and the rename at 10:00 or 12:00 falls on either side of it. When
    // the change wins, the record is withdrawn too, and a log left without records is not in the
    // result: the expected text then has no "L". In the last row F and S were both removed at
    // 11:00, but S was renamed at 12:00, so S returns under the root folder with e, and only the
    // record of F remains.
    const row rows[] = {
        {"renamed_here_before_the_deletion_elsewhere_stays_deleted",
         {root("R", {doc("d", "dune")}), removals({{"removed:F", "2026-01-02 11:00:00"}})},
         {root("R", {}, {named_at(dir("F", "Novels", {doc("d", "dune")}), "2026-01-02 10:00:00")})},
         told({"F"}, {}),
         "R{documents: d=dune}, L",
         {"removed:F@2026-Jan-02 11:00:00"}},
        {"renamed_here_after_the_deletion_elsewhere_comes_back",
         {root("R", {doc("d", "dune")}), removals({{"removed:F", "2026-01-02 11:00:00"}})},
         {root("R", {}, {named_at(dir("F", "Novels", {doc("d", "dune")}), "2026-01-02 12:00:00")})},
         told({"F"}, {}),
         "R{documents: d=dune; folders: F=Novels}",
         {}},
        {"removed_here_after_a_rename_elsewhere_stays_removed",
         {root("R", {}, {named_at(fiction({}), "2026-01-02 10:00:00")})},
         {root("R", {}), removals({{"removed:F", "2026-01-02 11:00:00"}})},
         told({}, {"F"}),
         "R, L",
         {"removed:F@2026-Jan-02 11:00:00"}},
        {"removed_here_before_a_rename_elsewhere_comes_back",
         {root("R", {}, {named_at(fiction({}), "2026-01-02 12:00:00")})},
         {root("R", {}), removals({{"removed:F", "2026-01-02 11:00:00"}})},
         told({}, {"F"}),
         "R{folders: F=Fiction}",
         {}},
        {"a_folder_made_here_in_a_folder_deleted_elsewhere_goes_to_the_root_with_its_books",
         {root("R", {doc("m", "moby")}), removals({{"removed:F", "2026-01-02 11:00:00"}})},
         {root("R", {doc("m", "moby")},
               {fiction({}, {dir("N", "New", {doc("d", "dune")}, {dir("S", "Sub", {})})})})},
         told({"N", "d", "S"}, {}),
         "R{documents: m=moby; folders: N=New{documents: d=dune; folders: S=Sub}}, L",
         {"removed:F@2026-Jan-02 11:00:00"}},
        {"a_folder_kept_elsewhere_whose_parent_was_deleted_here_goes_to_the_root",
         {root("R", {},
               {fiction({},
                        {named_at(dir("S", "Sub", {doc("e", "emma")}), "2026-01-02 12:00:00")})})},
         {root("R", {}),
          removals({{"removed:F", "2026-01-02 11:00:00"}, {"removed:S", "2026-01-02 11:00:00"}})},
         told({}, {"F", "S"}),
         "R{folders: S=Sub{documents: e=emma}}, L",
         {"removed:F@2026-Jan-02 11:00:00"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const collection merged = hicl::merged_tree_by_id(r.stored, r.held, r.made, library_rules);
        EXPECT_EQ(show(merged), r.expected);
        // The text above shows no more of the log than its id, so the records and their times are
        // compared apart.
        EXPECT_EQ(records_of(merged), r.log);
    }
}

// A document deleted on one side (a record "deleted:<docid>" in its log)
// takes every entry of it that only the other side holds, on every list,
// unless that side saw the deletion; the merge tells which documents the
// side merged here listed and lost so.
TEST(item_tree_merge, a_deleted_document_leaves_every_list_of_the_side_that_did_not_see_it) {
    struct row {
        const char* name;
        collection stored, held;
        hicl::changes made;
        std::string expected;
        // Written as "children c": the docid, a space, then the id of the entry.
        names told_here; // docid and the held entry told of
    };
    const auto desk = [](collection docs) { return folder("desk", "K", "Desk", std::move(docs)); };
    // The two records belong to one deletion: "deleted:" carries the docid and "removed:" the id
    // of the entry c that listed it. The first is what reaches entries with other ids, such as k
    // and g.
    const auto deleted = [] {
        return removals(
            {{"deleted:children", "2026-01-02 11:00:00"}, {"removed:c", "2026-01-02 11:00:00"}});
    };
    // In the first two rows the held side has no log, so it loses c and also its newly reported k
    // or g; the report names the document once, by c. In the third the stored side loses them, so
    // nothing is told here. In the fourth the stored tree lists the document again as i, so k goes
    // but no loss is told. In the last the held tree carries the log itself, which shows it saw
    // the deletion, and k stays.
    const row rows[] = {
        {"deleted_elsewhere_put_on_the_desk_here",
         {root("R", {doc("m", "moby")}), desk({}), deleted()},
         {root("R", {doc("m", "moby"), doc("c", "children")}), desk({doc("k", "children")})},
         told({"k"}, {}),
         "R{documents: m=moby}, K=Desk, L",
         {"children c"}},
        {"deleted_elsewhere_put_in_a_new_folder_here",
         {root("R", {doc("m", "moby")}), desk({}), deleted()},
         {root("R", {doc("m", "moby"), doc("c", "children")},
               {dir("G", "Kids", {doc("g", "children")})})},
         told({"G", "g"}, {}),
         "R{documents: m=moby; folders: G=Kids}, K=Desk, L",
         {"children c"}},
        {"deleted_here_put_on_the_desk_elsewhere",
         {root("R", {doc("m", "moby"), doc("c", "children")}), desk({doc("k", "children")})},
         {root("R", {doc("m", "moby")}), desk({}), deleted()},
         told({}, {"c"}),
         "R{documents: m=moby}, K=Desk, L",
         {}},
        {"imported_again_after_the_deletion_stays",
         {root("R", {doc("m", "moby"), doc("i", "children")}), desk({}), deleted()},
         {root("R", {doc("m", "moby"), doc("c", "children")}), desk({doc("k", "children")})},
         told({"k"}, {}),
         "R{documents: m=moby, i=children}, K=Desk, L",
         {}},
        {"put_on_the_desk_after_seeing_the_deletion_stays",
         {root("R", {doc("m", "moby"), doc("i", "children")}), desk({}), deleted()},
         {root("R", {doc("m", "moby"), doc("i", "children")}), desk({doc("k", "children")}),
          deleted()},
         told({"k"}, {}),
         "R{documents: m=moby, i=children}, K=Desk{documents: k=children}, L",
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Made anew for each row, so that no entries are carried over from the row before.
        hicl::tree_merge_report report;
        const collection merged =
            hicl::merged_tree_by_id(r.stored, r.held, r.made, library_rules, &report);
        EXPECT_EQ(show(merged), r.expected);
        // The same two records are expected in every row, also where both sides bring the log:
        // equal records are merged into one. The extra parentheses keep the macro from splitting
        // the braced list at its comma.
        EXPECT_EQ(records_of(merged), (names{"deleted:children@2026-Jan-02 11:00:00",
                                             "removed:c@2026-Jan-02 11:00:00"}));
        names told_here;
        for (const auto& d : report.deleted_elsewhere) {
            told_here.push_back(d.group + " " + d.item->id);
            // The time told is that of the deletion's record, not the time of the merge.
            EXPECT_EQ(d.when, at("2026-01-02 11:00:00"));
        }
        EXPECT_EQ(told_here, r.told_here);
    }
}

// The log is written by the side that removes: each removal at its time,
// the older records and those past the bound dropped; it is no item of the
// tree for the changes.
TEST(item_tree_merge, the_log_of_removals_notes_each_removal_and_is_no_item_of_the_tree) {
    // A copy, so that the small bound does not reach the other tests.
    hicl::tree_rules rules = library_rules;
    rules.records_kept = 2;
    // The tree starts without a log; the first removal noted below adds one to it.
    collection tree{root("R", {doc("m", "moby")})};
    const collection before{root("R", {doc("m", "moby"), doc("a", "a"), doc("b", "b")})};
    hicl::note_removals(tree, told({}, {"a"}), at("2026-01-01 10:00:00"), {}, rules);
    hicl::note_removals(tree, told({}, {"b"}), at("2026-01-02 10:00:00"), {}, rules);
    hicl::note_deletion(tree, "children", at("2026-01-02 09:00:00"), rules);
    // The earlier time does not replace the later one: the record stays at 2026-01-02 09:00.
    hicl::note_deletion(tree, "children", at("2026-01-01 09:00:00"), rules); // an earlier one
    // Three records stand although the bound is 2, because the deletion does not take one of the
    // two places for removals.
    EXPECT_EQ(records_of(tree),
              (names{"deleted:children@2026-Jan-02 09:00:00", "removed:a@2026-Jan-01 10:00:00",
                     "removed:b@2026-Jan-02 10:00:00"}));
    // A third removal exceeds the bound, so the oldest one, a, is dropped, while the record of the
    // deletion stays.
    hicl::note_removals(tree, told({}, {"c"}), at("2026-01-03 10:00:00"), {}, rules);
    EXPECT_EQ(records_of(tree),
              (names{"deleted:children@2026-Jan-02 09:00:00", "removed:b@2026-Jan-02 10:00:00",
                     "removed:c@2026-Jan-03 10:00:00"}));
    // Notes nothing new and only drops what is older than the given time: both records of
    // 2026-01-02 go, and c at 10:00 on 2026-01-03 remains.
    hicl::note_removals(tree, {}, {}, at("2026-01-03 00:00:00"), rules);
    EXPECT_EQ(records_of(tree), (names{"removed:c@2026-Jan-03 10:00:00"}));

    // The log L is in tree and not in before, yet it must not be reported as added; the rules
    // passed here are what identifies it.
    const hicl::changes made = hicl::tree_changes(before, tree, {}, rules);
    EXPECT_EQ(made.changed, names{});
    EXPECT_EQ(made.removed, (names{"a", "b"}));
    EXPECT_EQ(hicl::all_tree_ids(tree, rules).changed, (names{"R", "m"}));
}

TEST(item_tree_merge, changes_of_a_tree_are_found_item_by_item_and_stamped) {
    const collection before{root("R", {doc("m", "moby"), doc("w", "waste")},
                                 {dir("F", "Fiction", {doc("d", "dune")}),
                                  dir("G", "Poems", {}, {dir("S", "Sub", {doc("e", "emma")})})})};
    // Renamed F, moved d to G, removed w and the subfolder S with e, added n;
    // m untouched, though its list changed.
    const collection after{root("R", {doc("m", "moby"), doc("n", "new")},
                                {dir("F", "Novels", {}), dir("G", "Poems", {doc("d", "dune")})})};
    const auto stamp = at("2026-03-04 05:06:07");
    // Besides finding the changes, this call writes the stamp into the changed values of after,
    // through its item pointers.
    const hicl::changes made = hicl::tree_changes(before, after, stamp);
    // The ids come in the order of the walk through after, documents before folders: n, then F,
    // then d inside G. G is absent, since a change in its lists alone does not count as a change
    // of G.
    EXPECT_EQ(made.changed, (names{"n", "F", "d"}));
    // Here the order is that of before. S and e are both named, so a removed folder is reported
    // with what it held; d is not, because it still stands elsewhere.
    EXPECT_EQ(made.removed, (names{"w", "S", "e"}));
    // These are the values of F, the first folder under R, which was renamed.
    const auto& values = after[0]->values.at("folders").nested()->at(0)->values;
    EXPECT_EQ(values.at("name").modified, stamp);
    EXPECT_TRUE(values.at("folders").modified.is_not_a_date_time()) << "lists are not stamped";
    // This is m, which stood in both trees unchanged and so must stay without a time.
    EXPECT_TRUE(after[0]
                    ->values.at("documents")
                    .nested()
                    ->at(0)
                    ->values.at("docid")
                    .modified.is_not_a_date_time());
    // A tree compared with itself yields nothing, even after the stamps were written.
    EXPECT_TRUE(hicl::tree_changes(after, after).empty());

    // Without a tree to compare with, the ids are all listed as changed, a parent before what it
    // holds.
    EXPECT_EQ(hicl::all_tree_ids(after).changed, (names{"R", "m", "n", "F", "G", "d"}));
}

} // namespace

/*
 * Tests the merge of two flat item lists by id and the record of changes that steers it. The table
 * test builds a `changes` from ids and passes it with both lists to `merged_by_id`; lists are
 * written as "id:text" and compared in order. The other two tests check that an id stands in one
 * list of a `changes` at a time, whether it came by single calls, a batch or direct assignment.
 */
#include "core/itemtree/item_merge.h"

#include "tests/fixtures/note_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using names = std::vector<std::string>;

using test_fixtures::note_entries;
using test_fixtures::note_items;

TEST(item_merge, a_list_changed_here_is_merged_by_id_into_the_stored_one) {
    struct row {
        const char* name;
        // `changed` and `removed` hold bare ids, and only these tell the merge what was done here:
        // another difference between `held` and `stored` counts as done elsewhere.
        names stored, held, changed, removed, expected;
    };
    const row rows[] = {
        {"added_on_both_sides_both_kept",
         {"a:1", "elsewhere:x"},
         {"a:1", "here:y"},
         {"here"},
         {},
         {"a:1", "elsewhere:x", "here:y"}},
        {"changed_here_replaces_the_stored_item_in_its_place",
         {"a:1", "b:2"},
         {"a:new", "b:2"},
         {"a"},
         {},
         {"a:new", "b:2"}},
        {"unchanged_here_the_stored_version_stands",
         {"a:changed elsewhere"},
         {"a:1"},
         {},
         {},
         {"a:changed elsewhere"}},
        {"removed_here_goes_from_the_stored_list", {"a:1", "b:2"}, {"b:2"}, {}, {"a"}, {"b:2"}},
        {"removed_elsewhere_stays_removed", {"b:2"}, {"a:1", "b:2"}, {}, {}, {"b:2"}},
        {"changed_here_but_removed_elsewhere_comes_back", {}, {"a:new"}, {"a"}, {}, {"a:new"}},
        {"nothing_changed_here_is_the_stored_list", {"x:1"}, {}, {}, {}, {"x:1"}},
        {"an_id_held_twice_the_first_stands",
         {"a:1", "b:2"},
         {"a:new", "c:3", "a:other", "c:again"},
         {"a", "c"},
         {},
         {"a:new", "b:2", "c:3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        hicl::changes made;
        for (const auto& id : r.changed)
            made.change(id);
        for (const auto& id : r.removed)
            made.remove(id);
        EXPECT_EQ(note_entries(hicl::merged_by_id(note_items(r.stored), note_items(r.held), made)),
                  r.expected);
    }
}

TEST(item_merge, changes_keep_the_later_of_a_change_and_a_removal_and_read_back) {
    hicl::changes first;
    first.change("a");
    first.change("b");
    first.remove("c");
    hicl::changes later;
    later.remove("a");
    later.change("c");
    later.change("d");
    first.add(later);
    EXPECT_EQ(first.changed, (names{"b", "c", "d"}));
    EXPECT_EQ(first.removed, (names{"a"}));

    hicl::changes back;
    ASSERT_TRUE(hicl::from_text(hicl::to_text(first), back));
    EXPECT_EQ(back.changed, first.changed);
    EXPECT_EQ(back.removed, first.removed);
    EXPECT_FALSE(hicl::from_text("not an item list", back));
    // A failed read leaves the earlier content of `back` in place.
    EXPECT_EQ(back.changed, first.changed);
}

// Ids moving between the lists, in a batch or one at a time, and lists set
// directly: each id in one list once, in the order of its last move.
TEST(item_merge, changes_moved_between_the_lists_keep_their_order) {
    hicl::changes made;
    for (const char* id : {"a", "b", "c", "d"})
        made.change(id);
    made.remove("e");
    hicl::changes later;
    later.remove("b");
    later.remove("d");
    later.change("e");
    later.change("a");
    made.add(later);
    // "a" is changed again and keeps its place, while "e" comes over from `removed` and goes to
    // the end.
    EXPECT_EQ(made.changed, (names{"a", "c", "e"}));
    EXPECT_EQ(made.removed, (names{"b", "d"}));
    made.change("b");
    made.remove("c");
    // "c" leaves `changed` and returns, so it moves from second place to last.
    made.change("c");
    EXPECT_EQ(made.changed, (names{"a", "e", "b", "c"}));
    EXPECT_EQ(made.removed, (names{"d"}));
    // Adding an object to itself reads the very lists it may alter; they must come out the same.
    made.add(made);
    EXPECT_EQ(made.changed, (names{"a", "e", "b", "c"}));

    hicl::changes set;
    set.changed = {"x", "y"};
    set.remove("x");
    set.change("z");
    EXPECT_EQ(set.changed, (names{"y", "z"}));
    EXPECT_EQ(set.removed, (names{"x"}));
}

} // namespace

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
    auto i = std::make_shared<item>("document", id);
    i->values["docid"] = item::value(docid);
    return i;
}

item_pointer folder(const std::string& type, const std::string& id, const std::string& name,
                    collection documents, collection folders = {}) {
    auto i = std::make_shared<item>(type, id);
    if (!name.empty())
        i->values["name"] = item::value(name);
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
    std::string out;
    for (const auto& i : list) {
        if (!out.empty())
            out += ", ";
        out += i->id;
        for (const char* label : {"name", "docid"})
            if (const auto v = i->values.find(label); v != i->values.end())
                out += "=" + item::value::text(v->second);
        std::string lists;
        for (const auto& [name, v] : i->values)
            if (const auto nested = v.nested(); nested && !nested->empty())
                lists += (lists.empty() ? "" : "; ") + name + ": " + show(*nested);
        if (!lists.empty())
            out += "{" + lists + "}";
    }
    return out;
}

hicl::changes told(const names& changed, const names& removed) {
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
    i->values["name"].modified = at(when);
    return i;
}

item_pointer docid_at(item_pointer i, const char* when) {
    i->values["docid"].modified = at(when);
    return i;
}

const hicl::tree_rules library_rules{
    {"root_folder", "desk", "recent", "locals"}, "document", "root_folder", "documents", "docid"};

TEST(item_tree_merge, a_library_changed_here_is_merged_item_by_item_into_the_stored_one) {
    struct row {
        const char* name;
        collection stored, held;
        hicl::changes made;
        std::string expected;
    };
    const auto fiction = [](collection docs, const char* name = "Fiction") {
        return dir("F", name, std::move(docs));
    };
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
        const std::string stored_before = show(r.stored);
        const std::string held_before = show(r.held);
        EXPECT_EQ(show(hicl::merged_tree_by_id(r.stored, r.held, r.made, library_rules)),
                  r.expected);
        EXPECT_EQ(show(r.stored), stored_before) << "neither side is changed";
        EXPECT_EQ(show(r.held), held_before);
    }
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
    const hicl::changes made = hicl::tree_changes(before, after, stamp);
    EXPECT_EQ(made.changed, (names{"n", "F", "d"}));
    EXPECT_EQ(made.removed, (names{"w", "S", "e"}));
    const auto& values = after[0]->values.at("folders").nested()->at(0)->values;
    EXPECT_EQ(values.at("name").modified, stamp);
    EXPECT_TRUE(values.at("folders").modified.is_not_a_date_time()) << "lists are not stamped";
    EXPECT_TRUE(after[0]
                    ->values.at("documents")
                    .nested()
                    ->at(0)
                    ->values.at("docid")
                    .modified.is_not_a_date_time());
    EXPECT_TRUE(hicl::tree_changes(after, after).empty());

    EXPECT_EQ(hicl::all_tree_ids(after).changed, (names{"R", "m", "n", "F", "G", "d"}));
}

} // namespace

// The library's folder tree: the walks that find documents and folders, and
// creating, renaming and deleting folders.
#include "documents/library/library.h"

#include "library_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace library_test;

// root
// ├─ A        lone
// │  └─ A1
// │     └─ A11   deep
// ├─ B        twin
// ├─ C        twin
// └─ D        nest
//    └─ D1    nest
// An entry without a docid sits in A1; a "documents" value that holds a
// text sits in E, listed after D.
hicl::collection tree() {
    auto a1 = folder("A1", "A one", {std::make_shared<hicl::item>("document", "nodoc")},
                     {folder("A11", "A one one", {entry("e_deep", doc('d'))})});
    auto e = std::make_shared<hicl::item>("folder", "E");
    e->values["name"] = hicl::item::value("E");
    e->values["documents"] = hicl::item::value("not a list");
    return {root({}, {folder("A", "Alpha", {entry("e_lone", doc('1'))}, {a1}),
                      folder("B", "Beta", {entry("e_twin_b", doc('2'))}),
                      folder("C", "Gamma", {entry("e_twin_c", doc('2'))}),
                      folder("D", "Delta", {entry("e_nest", doc('3'))},
                             {folder("D1", "Delta one", {entry("e_nest1", doc('3'))})}),
                      e}),
            desk({entry("e_desk", doc('4'))})};
}

struct folder_tree : library_fixture {
    void SetUp() override {
        load(tree());
        listen();
    }
    std::string key_of(const hicl::item_pointer& i) { return i ? i->id : "(none)"; }
    hicl::item_pointer item(const std::string& key) {
        return hicl::find_item_recursive(lib->items, key);
    }
    names folder_names(const std::string& key) {
        names out;
        for (const auto& f : *library::get_item_list(item(key), "folders", false))
            out.push_back(entry_text(*f, "name"));
        return out;
    }
};

TEST_F(folder_tree, document_queries) {
    struct row {
        const char* name;
        std::string docid;
        const char* holder; // the folder that find_folder_holding finds
        const char* entry;  // what find_document finds
        bool contained;
        bool only_one;
    };
    const row rows[] = {
        {"three_levels_down", doc('d'), "A11", "e_deep", true, true},
        {"directly_in_a_folder", doc('1'), "A", "e_lone", true, true},
        {"in_two_siblings", doc('2'), "B", "e_twin_b", true, false},
        {"in_a_folder_and_its_subfolder", doc('3'), "D", "e_nest", true, false},
        {"only_on_the_desk", doc('4'), "(none)", "(none)", false, true},
        {"nowhere", doc('9'), "(none)", "(none)", false, true},
        // An entry without a docid counts as one with an empty docid.
        {"empty_docid", "", "A1", "nodoc", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(key_of(lib->find_folder_holding(lib->get_root_folder(), r.docid)), r.holder);
        EXPECT_EQ(key_of(lib->find_document(r.docid)), r.entry);
        EXPECT_EQ(lib->contains_document(r.docid), r.contained);
        EXPECT_EQ(lib->only_in_one_folder(r.docid), r.only_one);
    }
    // The search starts where it is told, and stops at a "documents" value
    // that is not a list.
    EXPECT_EQ(key_of(lib->find_folder_holding(item("A1"), doc('d'))), "A11");
    EXPECT_EQ(key_of(lib->find_folder_holding(item("E"), doc('1'))), "(none)");
    EXPECT_FALSE(lib->listed_elsewhere(item("E"), doc('1'), "", false));
}

TEST_F(folder_tree, listed_elsewhere_leaves_out_the_excluded_folder_and_with_stop_its_subtree) {
    struct row {
        const char* name;
        std::string docid;
        const char* excluded;
        bool stop;
        bool expected;
    };
    const row rows[] = {
        {"only_in_the_excluded", doc('1'), "A", false, false},
        {"below_the_excluded_counts", doc('d'), "A", false, true},
        {"below_the_excluded_with_stop", doc('d'), "A", true, false},
        {"in_a_sibling", doc('2'), "B", true, true},
        {"in_the_subfolder_with_stop", doc('3'), "D", true, false},
        {"in_the_subfolder", doc('3'), "D", false, true},
        {"nothing_excluded", doc('1'), "", false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(lib->listed_elsewhere(lib->get_root_folder(), r.docid, r.excluded, r.stop),
                  r.expected);
    }
}

TEST_F(folder_tree, parents_and_paths) {
    struct row {
        const char* key;
        const char* parent;
        names path;
    };
    const row rows[] = {
        {"A11", "A1", {"Alpha", "A one", "A one one"}},
        {"A", "root", {"Alpha"}},
        {"D1", "D", {"Delta", "Delta one"}},
        {"root", "(none)", {}},
        {"unknown", "(none)", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(key_of(lib->find_parent_folder(r.key)), r.parent);
        EXPECT_EQ(lib->get_folder_path(r.key), r.path);
    }
    // A folder without a name is on the way with an empty one.
    item("A1")->values.erase("name");
    EXPECT_EQ(lib->get_folder_path("A11"), (names{"Alpha", "", "A one one"}));
}

// Before the library has been read nothing is known to be in it: the
// reading frame's title line offers adding a document rather than telling
// that it is there.
TEST_F(folder_tree, before_loading_the_walks_find_nothing_and_no_document_is_contained) {
    lib.reset();
    drain();
    make();
    EXPECT_FALSE(lib->contains_document(doc('1')));
    EXPECT_FALSE(lib->contains_document(""));
    EXPECT_TRUE(lib->only_in_one_folder(doc('1')));
    EXPECT_FALSE(lib->find_document(doc('1')));
    EXPECT_FALSE(lib->find_parent_folder("A"));
    EXPECT_EQ(lib->get_folder_path("A"), names());
}

TEST_F(folder_tree, creating_folders) {
    quarlo_test::log_capture log;
    const auto r = lib->get_root_folder();
    lib->create_folder(r, "Zeta");
    lib->create_folder(r, "Zeta"); // a sibling has the name
    lib->create_folder(r, "zeta"); // another case is another name
    lib->create_folder(r, "");
    EXPECT_EQ(folder_names("root"),
              (names{"Alpha", "Beta", "Gamma", "Delta", "E", "Zeta", "zeta"}));
    const auto made = library::get_item_list(r, "folders", false)->at(5);
    EXPECT_EQ(made->type, "folder");
    EXPECT_TRUE(library::is_document_id(made->id));
    EXPECT_EQ(keys_of(library::get_item_list(made, "folders", false)), names());
    EXPECT_EQ(keys_of(library::get_item_list(made, "documents", false)), names());
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::create_foldername: Zeta"));
    drain();
    EXPECT_EQ(heard, (names{"root", "root"}));
    EXPECT_EQ(saves().size(), 2u);

    // Into a subfolder; and a parent without a "folders" value.
    lib->create_folder(item("A11"), "Deeper");
    EXPECT_EQ(folder_names("A11"), names{"Deeper"});
    item("B")->values.erase("folders");
    lib->create_folder(item("B"), "Nope");
    EXPECT_TRUE(log.has_error("vqm::doc::library::create_folder")) << log.text();
    EXPECT_FALSE(item("B")->values.count("folders"));
    EXPECT_EQ(saves().size(), 3u);
}

TEST_F(folder_tree, renaming_folders) {
    quarlo_test::log_capture log;
    const auto r = lib->get_root_folder();
    lib->rename_folder("B", "Beta", r);  // its own name
    lib->rename_folder("B", "Gamma", r); // a sibling's
    lib->rename_folder("B", "", r);
    lib->rename_folder("A11", "X", r); // not a child of that parent
    EXPECT_TRUE(log.has_error("vqm::doc::library::rename_foldernot found, id=A11")) << log.text();
    EXPECT_TRUE(saves().empty());
    lib->rename_folder("B", "Bravo", r);
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::rename_foldername: Bravo"));
    EXPECT_EQ(folder_names("root"), (names{"Alpha", "Bravo", "Gamma", "Delta", "E"}));
    EXPECT_EQ(saves().size(), 1u);
    drain();
    EXPECT_EQ(heard, names{"root"});
    item("A11")->values.erase("folders");
    lib->rename_folder("A11", "X", item("A11"));
    EXPECT_TRUE(log.has_error("vqm::doc::library::rename_folder"));
}

// Deleting a folder keeps every document that no other folder lists: the
// folder's own entries and those of its subfolders go to the root folder,
// each document once, in the order of the walk.
TEST_F(folder_tree, deleting_a_folder_rescues_every_document_listed_only_in_its_subtree) {
    lib.reset();
    drain();
    // F  only, twice (also in F2), other (also in G), no docid
    // └─ F1  sub, twice
    //    └─ F2  twice, sub2
    // G  other
    auto f2 = folder("F2", "F two", {entry("x_twice2", doc('b')), entry("x_sub2", doc('c'))});
    auto f1 = folder("F1", "F one", {entry("x_sub", doc('a')), entry("x_twice1", doc('b'))}, {f2});
    auto f =
        folder("F", "F",
               {entry("x_only", doc('1')), entry("x_twice", doc('b')), entry("x_other", doc('2')),
                std::make_shared<hicl::item>("document", "x_none")},
               {f1});
    load({root({entry("r0", doc('0'))}, {f, folder("G", "G", {entry("g_other", doc('2'))})}),
          desk({})});
    listen();
    lib->delete_folder("F");
    EXPECT_FALSE(item("F"));
    EXPECT_EQ(keys_of(library::get_item_list(lib->get_root_folder(), "documents", false)),
              (names{"r0", "x_only", "x_twice", "x_sub", "x_sub2"}));
    EXPECT_EQ(keys_of(library::get_item_list(item("G"), "documents", false)), names{"g_other"});
    EXPECT_EQ(folder_names("root"), names{"G"});
    drain();
    // Its parent is the root: the root's key twice.
    EXPECT_EQ(heard, (names{"root", "root"}));
    const auto written = saves();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(keys_of(library::get_item_list(written[0][0], "documents", false)),
              (names{"r0", "x_only", "x_twice", "x_sub", "x_sub2"}));
}

TEST_F(folder_tree, deleting_a_subfolder_notifies_its_parent_and_the_root) {
    lib->delete_folder("A1");
    EXPECT_EQ(keys_of(library::get_item_list(lib->get_root_folder(), "documents", false)),
              names{"e_deep"});
    EXPECT_EQ(keys_of(library::get_item_list(item("A"), "folders", false)), names());
    drain();
    EXPECT_EQ(heard, (names{"A", "root"}));
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(folder_tree, deleting_what_is_not_a_folder_of_the_tree_changes_nothing) {
    quarlo_test::log_capture log;
    lib->delete_folder("root");
    lib->delete_folder("unknown");
    lib->delete_folder("desk");
    EXPECT_TRUE(saves().empty());
    // A root without a document list gets one.
    lib->get_root_folder()->values.erase("documents");
    lib->delete_folder("B");
    EXPECT_EQ(keys_of(library::get_item_list(lib->get_root_folder(), "documents", false)), names());
    // A root whose document list is damaged cannot take the documents: the
    // folder stays.
    lib->get_root_folder()->values["documents"] = hicl::item::value("damaged");
    lib->delete_folder("A");
    EXPECT_TRUE(item("A"));
    EXPECT_TRUE(log.has_error("vqm::doc::library::delete_folder")) << log.text();
    EXPECT_EQ(saves().size(), 1u);
}

} // namespace

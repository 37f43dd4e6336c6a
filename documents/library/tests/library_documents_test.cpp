// Documents in folders and on the desk: adding, copying, moving, putting on
// the desk, and gathering every document of the library.
#include "documents/library/library.h"

#include "library_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace library_test;

// root  r1
// ├─ A  a1 (doc 1)
// └─ B  b2 (doc 2)
// desk: k1 (doc 1, local_file)
// recent: n3 (doc 3), n1 (doc 1)
hicl::collection placed() {
    auto a1 = entry("a1", doc('1'), {{"title", "One"}, {"format", "epub"}});
    a1->created = at("2020-01-02 03:04:05");
    return {root({entry("r1", doc('0'))},
                 {folder("A", "A", {a1}), folder("B", "B", {entry("b2", doc('2'))})}),
            desk({local_entry("k1", doc('1'))}),
            recent({entry("n3", doc('3')), entry("n1", doc('1'))})};
}

struct placing : library_fixture {
    void SetUp() override {
        load(placed());
        listen();
    }
    hicl::item_pointer item(const std::string& key) {
        return hicl::find_item_recursive(lib->items, key);
    }
    names keys(const std::string& key) {
        return keys_of(library::get_item_list(item(key), "documents", false));
    }
    std::shared_ptr<hicl::collection> documents(const std::string& key) {
        return library::get_item_list(item(key), "documents", false);
    }
};

TEST_F(placing, a_new_document_is_appended_even_twice_and_frees_its_desk_entry) {
    quarlo_test::log_capture log;
    lib->add_new_document("A", entry("a1bis", doc('1')));
    EXPECT_EQ(keys("A"), (names{"a1", "a1bis"}));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::add_new_document"));
    // The desk entry of the same document is no longer a local file's.
    const auto k1 = item("k1");
    EXPECT_FALSE(k1->values.count("local_file"));
    EXPECT_EQ(entry_text(*k1, "format"), "epub");
    EXPECT_EQ(keys("desk"), names{"k1"});
    drain();
    EXPECT_EQ(heard, names{"A"});
    EXPECT_EQ(saves().size(), 1u);

    // Into a folder that has no document list yet; an unknown key does
    // nothing.
    item("B")->values.erase("documents");
    lib->add_new_document("B", entry("b9", doc('9')));
    EXPECT_EQ(keys("B"), names{"b9"});
    lib->add_new_document("unknown", entry("u9", doc('9')));
    EXPECT_EQ(saves().size(), 2u);
}

TEST_F(placing, a_copy_has_a_new_key_and_the_same_time_and_values_and_comes_once) {
    EXPECT_TRUE(lib->add_document_to_folder("a1", "B"));
    const auto copy = documents("B")->at(1);
    EXPECT_NE(copy->id, "a1");
    EXPECT_TRUE(library::is_document_id(copy->id));
    EXPECT_EQ(copy->type, "document");
    EXPECT_EQ(copy->created, at("2020-01-02 03:04:05"));
    EXPECT_EQ(entry_text(*copy, "title"), "One");
    EXPECT_EQ(entry_text(*copy, "docid"), doc('1'));
    EXPECT_NE(copy, item("a1"));
    EXPECT_EQ(saves().size(), 1u);
    // A second copy into the same folder is refused.
    EXPECT_FALSE(lib->add_document_to_folder("a1", "B"));
    EXPECT_FALSE(lib->add_document_to_folder("a1", "unknown"));
    EXPECT_FALSE(lib->add_document_to_folder("unknown", "B"));
    EXPECT_EQ(saves().size(), 1u);
    drain();
    EXPECT_EQ(heard, names{"B"});
}

TEST_F(placing, moves) {
    struct row {
        const char* name;
        const char* entry;
        const char* source;
        const char* target;
        bool moved;
    };
    const row rows[] = {
        {"to_the_same_folder", "a1", "A", "A", false},
        {"to_a_folder_listing_the_document", "n1", "recent", "A", false},
        {"an_unknown_target", "a1", "A", "unknown", false},
        {"an_unknown_entry", "zz", "A", "B", false},
        {"to_another_folder", "a1", "A", "B", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(lib->move_document(r.entry, r.source, r.target), r.moved);
    }
    // The moved entry keeps its key: a screen holding it still finds it.
    EXPECT_EQ(keys("A"), names());
    EXPECT_EQ(keys("B"), (names{"b2", "a1"}));
    EXPECT_EQ(saves().size(), 1u);
    drain();
    EXPECT_EQ(heard, (names{"B", "A"}));
}

TEST_F(placing, a_document_goes_on_the_desk_from_its_folder_or_else_from_the_recent_list) {
    lib->get_desk_documents()->clear();
    // In a folder: the folder's entry is copied.
    EXPECT_TRUE(lib->put_on_desk(doc('2')));
    // In no folder but in the recent list: the recent entry is copied.
    EXPECT_TRUE(lib->put_on_desk(doc('3')));
    // Already there, and nowhere at all.
    EXPECT_FALSE(lib->put_on_desk(doc('3')));
    EXPECT_FALSE(lib->put_on_desk(doc('9')));
    const auto on_desk = lib->get_desk_documents();
    ASSERT_EQ(on_desk->size(), 2u);
    EXPECT_EQ(entry_text(*on_desk->at(0), "docid"), doc('2'));
    EXPECT_EQ(entry_text(*on_desk->at(1), "docid"), doc('3'));
    EXPECT_EQ(saves().size(), 2u);
    drain();
    EXPECT_EQ(heard, (names{"desk", "desk"}));

    // A recent entry with its local file keeps it on the desk.
    documents("recent")->push_back(local_entry("n5", doc('5')));
    EXPECT_TRUE(lib->put_on_desk(doc('5')));
    EXPECT_EQ(entry_text(*lib->get_desk_documents()->back(), "local_file"),
              "/home/u/" + doc('5') + ".epub");
    // A desk whose list is damaged takes nothing.
    item("desk")->values["documents"] = hicl::item::value("damaged");
    EXPECT_FALSE(lib->put_on_desk(doc('1')));
    EXPECT_FALSE(lib->add_to_desk("a1"));
}

TEST_F(placing, all_documents_the_tree_first_then_the_locals_then_the_recent_list) {
    lib->get_local_documents()->push_back(local_entry("l4", doc('4')));
    lib->get_local_documents()->push_back(local_entry("l2", doc('2')));
    documents("A")->push_back(std::make_shared<hicl::item>("document", "no_docid"));
    names got;
    for (const auto& e : lib->get_all_documents())
        got.push_back(e->id);
    // Doc 1 is in a folder and in the recent list: once, as the folder's.
    EXPECT_EQ(got, (names{"r1", "a1", "b2", "l4", "n3"}));
    EXPECT_EQ(lib->get_all_documents().at(1), item("a1"));
    EXPECT_TRUE(saves().empty());
}

TEST_F(placing, items_are_found_by_key_up_to_the_first_missing_one) {
    names got;
    for (const auto& i : lib->find_items_by_keys({"a1", "B", "missing", "A"}))
        got.push_back(i->id);
    EXPECT_EQ(got, (names{"a1", "B"}));
}

} // namespace

// The recent list, removing entries and documents, and the documents kept
// only for their notes.
#include "documents/library/library.h"

#include "library_fixture.h"

#include "core/itemtree/item_tree_merge.h"
#include "data/manager/list_merges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace library_test;

struct removal : library_fixture {
    hicl::item_pointer item(const std::string& key) {
        return hicl::find_item_recursive(lib->items, key);
    }
    names keys(const std::string& key) {
        return keys_of(library::get_item_list(item(key), "documents", false));
    }
    // The server paths of the removals sent so far, in order.
    names removals() {
        names out;
        for (const auto& r : sent("remove_file"))
            out.push_back(r.path.path);
        return out;
    }
    std::size_t notes_reads(const std::string& docid) {
        std::size_t n = 0;
        for (const auto& r : sent("read_file"))
            n += r.path.path == private_path(docid, "notes.hcl");
        return n;
    }
    // Stores a page count of the document in the pagination database.
    void paginate(const std::string& docid) {
        manager->store().store_page("item1", docid, {"book", 1000}, {12, 1000, 800});
    }
    bool paginated(const std::string& docid) {
        return !manager->store().load_pagination(docid).empty();
    }
};

// ---- The recent list ----

TEST_F(removal, a_full_recent_list_drops_its_oldest_entry_and_keeps_the_rest_by_age) {
    // Twenty entries, ages mixed: an entry's age is the later of its own
    // time and its values' times.
    hicl::collection twenty;
    names expected;
    for (int i = 0; i < 20; ++i) {
        const int day = (i * 7) % 20 + 1; // a permutation of 1..20
        auto e = entry("k" + std::to_string(i), doc('a'));
        e->values["docid"] = hicl::item::value(std::string(30, 'a') + std::to_string(10 + i));
        e->created = at("2020-01-01 00:00:00");
        e->values["title"].modified =
            at(("2020-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 00:00:00")
                   .c_str());
        twenty.push_back(e);
    }
    // k19 is 2020-02-14 by its value but 2020-03-01 by its own time.
    twenty[19]->created = at("2020-03-01 00:00:00");
    load({root({}), recent(twenty)}, 20);
    listen();
    hicl::collection sorted = twenty;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return hicl::item::latest_time(a->values, a->created) <
               hicl::item::latest_time(b->values, b->created);
    });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        expected.push_back(sorted[i]->id);
    expected.push_back("new");

    auto fresh = entry("new", doc('n'));
    lib->add_to_recent(fresh);
    EXPECT_EQ(keys("recent"), expected);
    EXPECT_EQ(sorted[0]->id, "k0"); // the one dropped: 2020-02-01
    EXPECT_EQ(fresh->created, now);
    EXPECT_FALSE(lib->find_top_item("locals"));
    EXPECT_TRUE(removals().empty());
    drain();
    EXPECT_EQ(heard, names{"recent"});
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(removal, a_lowered_limit_drops_one_entry_per_new_document) {
    load({root({}), recent({entry("k1", doc('1')), entry("k2", doc('2')), entry("k3", doc('3'))})},
         2);
    lib->add_to_recent(entry("k4", doc('4')));
    EXPECT_EQ(keys("recent").size(), 3u);
}

TEST_F(removal, the_recent_list_is_left_alone_with_no_room_and_for_the_notes_book) {
    load({root({})}, 0);
    lib->add_to_recent(entry("k1", doc('1')));
    EXPECT_EQ(keys_of(lib->get_recent_documents()), names());
    EXPECT_TRUE(saves().empty());
    lib.reset();
    drain();
    load({root({})}, 20);
    lib->add_to_recent(entry("notes", "notes", {{"format", "notes"}}));
    EXPECT_FALSE(lib->find_top_item("recent"));
    EXPECT_TRUE(saves().empty());
}

TEST_F(removal, reopening_refreshes_an_entry_or_replaces_one_of_a_local_file) {
    auto kept = entry("k1", doc('1'));
    kept->created = at("2020-01-01 00:00:00");
    load({root({}), recent({kept, local_entry("k2", doc('2')), entry("k3", doc('3'))})});
    lib->add_to_recent(entry("again1", doc('1')));
    EXPECT_EQ(keys("recent"), (names{"k1", "k2", "k3"}));
    EXPECT_EQ(item("k1")->created, now);
    lib->add_to_recent(entry("again2", doc('2')));
    EXPECT_EQ(keys("recent"), (names{"k1", "k3", "again2"}));
    EXPECT_EQ(item("again2")->created, now);
    EXPECT_EQ(saves().size(), 2u);
}

// ---- Removing an entry from a list ----

TEST_F(removal, removing_entries_from_lists) {
    struct row {
        const char* name;
        const char* entry;
        const char* list;
        bool to_locals;
    };
    // doc 1: a local file's entry in the recent list, also on the desk.
    // doc 2: a local file's entry in the recent list only.
    // doc 3: a local file's entry in a folder only.
    // doc 4: a local file's entry on the desk, the recent list without it.
    // doc 5: an entry in the recent list without a local file.
    const row rows[] = {
        {"recent_also_on_the_desk", "n1", "recent", false},
        {"recent_nowhere_else", "n2", "recent", true},
        {"folder", "f3", "A", false},
        {"desk_not_in_recent", "k4", "desk", true},
        {"without_a_local_file", "n5", "recent", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lib.reset();
        drain();
        broker.got.clear();
        heard.clear();
        load({root({}, {folder("A", "A", {local_entry("f3", doc('3'))})}),
              desk({entry("k1", doc('1')), local_entry("k4", doc('4'))}),
              recent({local_entry("n1", doc('1')), local_entry("n2", doc('2')),
                      entry("n5", doc('5'))})});
        listen();
        const std::string docid = entry_text(*item(r.entry), "docid");
        lib->remove_document_from_list(r.entry, r.list);
        EXPECT_FALSE(
            hicl::find_item(*library::get_item_list(item(r.list), "documents", false), r.entry));
        EXPECT_EQ(keys_of(lib->get_local_documents()), r.to_locals ? names{r.entry} : names());
        EXPECT_EQ(notes_reads(docid), r.to_locals ? 1u : 0u);
        drain();
        EXPECT_EQ(heard, names{r.list});
        EXPECT_EQ(saves().size(), 1u);
        EXPECT_TRUE(removals().empty());
    }
}

// A document kept for its notes: what its notes read decides whether it
// stays, and a document some list still holds is never cleaned up.
TEST_F(removal, the_notes_check_of_a_kept_document) {
    struct row {
        const char* name;
        std::int32_t s;
        bool missing;
        bool no_copy;
        std::string content;
        bool also_in_tree; // the document's folder entry stays
        bool journal;      // notes made before they could be stored wait in a journal
        bool stays;        // on the locals list
        bool cleaned;
        const char* error; // an ERROR line, or empty
    };
    const std::string with_notes = hcl_text({std::make_shared<hicl::item>("note", "n")});
    const row rows[] = {
        {"with_notes", status::ok, false, false, with_notes, false, false, true, false, ""},
        {"no_notes_file", status::failed, true, false, "", false, false, false, true, ""},
        {"an_empty_notes_file", status::ok, false, false, hcl_text({}), false, false, false, true,
         ""},
        {"no_notes_file_but_notes_in_a_journal", status::failed, true, false, "", false, true, true,
         false, ""},
        {"a_failed_read", status::failed, false, false, "", false, false, true, false,
         "vqm::doc::library::on_load_notes: status=3"},
        {"offline", status::offline, false, false, "", false, false, true, false,
         "vqm::doc::library::on_load_notes: status=5"},
        {"a_copy_that_cannot_be_opened", status::ok, false, true, "", false, false, true, false,
         "vqm::doc::library::on_load_notes: "},
        {"no_notes_but_still_in_a_folder", status::failed, true, false, "", true, false, false,
         false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        lib.reset();
        drain();
        broker.got.clear();
        quarlo_test::log_capture log;
        const std::string d = doc('2');
        paginate(d);
        const std::filesystem::path journal =
            std::filesystem::path(manager->store().pending_folder()) / d;
        std::filesystem::remove_all(journal);
        if (r.journal) {
            std::filesystem::create_directories(journal);
            std::ofstream(journal / "notes.hcl") << with_notes;
        }
        hicl::collection in_tree;
        if (r.also_in_tree)
            in_tree.push_back(entry("f2", d));
        load({root(in_tree), desk({}), recent({local_entry("n2", d)})});
        // Taken off the desk while the recent list does not hold it: the
        // check of the tree is left to the notes reply.
        if (r.also_in_tree) {
            lib->get_desk_documents()->push_back(local_entry("k2", d));
            lib->get_recent_documents()->clear();
            lib->remove_document_from_list("k2", "desk");
        } else {
            lib->remove_document_from_list("n2", "recent");
        }
        ASSERT_EQ(notes_reads(d), 1u);
        const auto saved = saves().size();
        answer(private_path(d, "notes.hcl"), r.s, r.content, r.missing, r.no_copy);
        EXPECT_EQ(keys_of(lib->get_local_documents()).size(), r.stays ? 1u : 0u);
        EXPECT_EQ(!removals().empty(), r.cleaned);
        EXPECT_EQ(paginated(d), !r.cleaned);
        if (*r.error)
            EXPECT_TRUE(log.has_error(r.error)) << log.text();
        else
            EXPECT_FALSE(log.has_line("ERROR", "quarlo:vqm::doc::library")) << log.text();
        // Neither saved nor announced: the next save takes the locals list.
        EXPECT_EQ(saves().size(), saved);
    }
}

TEST_F(removal, a_notes_reply_for_an_entry_no_longer_kept_only_logs) {
    load({root({}), recent({local_entry("n2", doc('2'))})});
    lib->remove_document_from_list("n2", "recent");
    lib->get_local_documents()->clear();
    quarlo_test::log_capture log;
    answer(private_path(doc('2'), "notes.hcl"), status::failed, {}, true);
    EXPECT_TRUE(log.has_error("vqm::doc::library::on_load_notes"));
    EXPECT_TRUE(removals().empty());
}

TEST_F(removal, a_second_kept_entry_of_a_document_takes_the_place_of_the_first) {
    load({root({}), locals({local_entry("l1", doc('1')), local_entry("l2", doc('2'))}),
          recent({local_entry("n1", doc('1'))})});
    lib->remove_document_from_list("n1", "recent");
    EXPECT_EQ(keys("locals"), (names{"n1", "l2"}));
}

// ---- Deleting a document ----

TEST_F(removal, deleting_a_document_removes_every_entry_saves_once_and_cleans_up_once) {
    const std::string d = doc('7');
    load({root({entry("r0", doc('0'))},
               {folder("A", "A", {entry("a7", d), entry("a7bis", d), entry("a0", doc('0'))}),
                folder("B", "B", {}, {folder("B1", "B1", {entry("b7", d)})})}),
          desk({entry("k7", d)}), recent({entry("n7", d), entry("n0", doc('0'))}),
          locals({local_entry("l7", d)})});
    listen();
    // Whoever shows the document hears of it before anything of it goes:
    // its entries are all still listed and no removal has been sent.
    names told;
    lib->on_deleting = [&](const hicl::item& deleting) {
        told.push_back(deleting.id);
        EXPECT_EQ(keys("A"), (names{"a7", "a7bis", "a0"}));
        EXPECT_TRUE(removals().empty());
        EXPECT_TRUE(saves().empty());
    };
    lib->delete_document("a7", "A");
    EXPECT_EQ(told, names{"a7"});
    EXPECT_EQ(keys("A"), names{"a0"});
    EXPECT_EQ(keys("B1"), names());
    EXPECT_EQ(keys("desk"), names());
    EXPECT_EQ(keys("recent"), names{"n0"});
    EXPECT_EQ(keys("locals"), names());
    EXPECT_EQ(keys("root"), names{"r0"});
    drain();
    EXPECT_EQ(heard, (names{"A", "B1", "desk", "recent", "locals"}));
    const auto written = saves();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(keys_of(library::get_item_list(hicl::find_item_recursive(written[0], "A"),
                                             "documents", false)),
              names{"a0"});
    // Cleaned up once, from the entry deleted.
    const auto history = private_path(d, "history.hcl");
    const auto r = removals();
    EXPECT_EQ(std::count(r.begin(), r.end(), history), 1);
}

// A document deleted on another computer, told here once the merge left it
// out: it goes from every list as a deletion made here goes (whoever shows
// it hears first, its files are cleaned up), its deletion recorded at the
// time it was made there. Told before the file is in, it waits for it.
TEST_F(removal, a_document_deleted_elsewhere_goes_from_every_list_here_too) {
    const std::string d = doc('7');
    const hicl::collection file{root({entry("r0", doc('0')), entry("a7", d)}),
                                desk({entry("k7", d)}), recent({entry("n7", d)})};
    const hicl::time there = at("2026-04-30 09:00:00");
    for (const bool before_load : {false, true}) {
        SCOPED_TRACE(before_load ? "told before the file was read" : "told after");
        broker.got.clear();
        if (before_load)
            make();
        else
            load(file);
        names told;
        lib->on_deleting = [&told](const hicl::item& deleting) { told.push_back(deleting.id); };
        // The entry the merge gives: the computer's own, as it was written.
        const hicl::item_pointer given = entry("k7", d, {{"title", "Children's Literature"}});
        EXPECT_TRUE(lib->forget_deleted_document(*given, there));
        if (before_load) {
            EXPECT_TRUE(told.empty());
            EXPECT_TRUE(saves().empty());
            answer_library(status::ok, hcl_text(file));
        }
        EXPECT_EQ(told, names{"a7"}) << "the library's own entry, found first";
        EXPECT_EQ(keys("root"), names{"r0"});
        EXPECT_EQ(keys("desk"), names());
        EXPECT_EQ(keys("recent"), names());
        const auto written = saves();
        ASSERT_EQ(written.size(), 1u);
        const auto log = hicl::removals_of(written[0], vqm::library_tree_rules());
        ASSERT_EQ(log.groups.count(d), 1u);
        EXPECT_EQ(log.groups.at(d), there);
        const auto r = removals();
        EXPECT_EQ(std::count(r.begin(), r.end(), private_path(d, "notes.hcl")), 1);
        // Told again (a second write met the same deletion): nothing more.
        EXPECT_FALSE(lib->forget_deleted_document(*given, there));
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(saves().size(), 1u);
        lib.reset();
        drain();
    }
}

TEST_F(removal, deleting_with_unknown_keys_changes_nothing) {
    load({root({}, {folder("A", "A", {entry("a7", doc('7'))})}), desk({})});
    bool told = false;
    lib->on_deleting = [&told](const hicl::item&) { told = true; };
    lib->delete_document("a7", "unknown");
    lib->delete_document("unknown", "A");
    EXPECT_EQ(keys("A"), names{"a7"});
    EXPECT_TRUE(saves().empty());
    EXPECT_TRUE(removals().empty());
    EXPECT_FALSE(told);
}

TEST_F(removal, the_tree_walk_leaves_entries_of_another_type) {
    load({root({entry("a7", doc('7')), [] {
                    auto other = entry("x7", doc('7'));
                    other->type = "link";
                    return other;
                }()})});
    lib->remove_from_folder_tree(lib->get_root_folder(), doc('7'));
    EXPECT_EQ(keys("root"), names{"x7"});
}

} // namespace

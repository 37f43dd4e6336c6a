// The library file: its read, the defaults a new library starts with, the
// rule that keeps an unread library from being written over the stored
// one, saving, and the listeners.
#include "documents/library/library.h"

#include "core/text/string_table.h"
#include "core/xml/namespaces.h"
#include "documents/book/tests/told_troubles.h"
#include "library_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace library_test;

using library_file = library_fixture;

// The log capture comes before make() because the constructor itself writes the INFO line checked
// below. The loaded callback has not run yet, as it waits for the answer.
TEST_F(library_file, the_library_asks_for_its_file_once_when_made) {
    quarlo_test::log_capture log;
    make();
    const auto reads = sent();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].tag, "read_file");
    EXPECT_EQ(reads[0].user_id, "");
    EXPECT_EQ(reads[0].path.kind, 2);
    EXPECT_EQ(reads[0].path.path, library_path());
    EXPECT_TRUE(reads[0].params.empty());
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::library"));
    EXPECT_EQ(lib->get_type(), "hicl");
    EXPECT_EQ(lib->get_title(), "");
    EXPECT_EQ(lib->get_author(), "");
    EXPECT_EQ(loaded_calls, 0);
}

TEST_F(library_file, a_library_without_a_file_starts_with_a_root_and_a_desk_and_saves_on_change) {
    make();
    listen();
    // The last argument says that the file does not exist. Only this kind of failed read lets the
    // library start with defaults; a plain failure leaves it unloaded.
    answer_library(status::failed, {}, true);
    EXPECT_EQ(loaded_calls, 1);
    EXPECT_TRUE(lib->loaded);
    ASSERT_EQ(lib->items.size(), 2u);
    const auto r = lib->items[0];
    EXPECT_EQ(r->type, "root_folder");
    EXPECT_TRUE(library::is_document_id(r->id)); // a fresh unique id
    EXPECT_EQ(entry_text(*r, "name"), "root");
    EXPECT_EQ(keys_of(library::get_item_list(r, "folders", false)), names());
    EXPECT_EQ(keys_of(library::get_item_list(r, "documents", false)), names());
    EXPECT_EQ(lib->items[1]->type, "desk");
    EXPECT_EQ(entry_text(*lib->items[1], "name"), "Quick desk");
    EXPECT_EQ(keys_of(lib->get_desk_documents()), names());
    // Loading neither saves nor notifies.
    EXPECT_TRUE(saves().empty());
    EXPECT_TRUE(heard.empty());

    // The write is sent within the call, so it can be checked without draining. It carries the
    // whole library, the desk included, and not just the folder that changed.
    lib->create_folder(r, "Novels");
    const auto written = saves();
    ASSERT_EQ(written.size(), 1u);
    const auto w = sent("write_file").at(0);
    EXPECT_EQ(w.user_id, "saving_library");
    EXPECT_EQ(w.path.kind, 2);
    ASSERT_EQ(written[0].size(), 2u);
    EXPECT_EQ(written[0][0]->id, r->id);
    const auto folders = library::get_item_list(written[0][0], "folders", false);
    // Stops the test here if the list is absent or has another size, since at(0) below needs an
    // entry.
    ASSERT_TRUE(folders && folders->size() == 1u);
    EXPECT_EQ(entry_text(*folders->at(0), "name"), "Novels");
    EXPECT_EQ(written[0][1]->id, lib->get_desk_folder());
}

TEST_F(library_file, a_stored_library_keeps_its_names_and_gains_only_a_missing_desk) {
    load({root({entry("e1", doc('1'))})});
    ASSERT_EQ(lib->items.size(), 2u);
    EXPECT_EQ(entry_text(*lib->get_root_folder(), "name"), "My root");
    EXPECT_EQ(lib->items[1]->type, "desk");
    // find_top_item only looks, so asking for these lists does not create them, unlike the getters
    // used below.
    EXPECT_FALSE(lib->find_top_item("recent"));
    EXPECT_FALSE(lib->find_top_item("locals"));
    // The recent list comes when it is first used, named then.
    const std::string recent_key = lib->get_recent_folder();
    EXPECT_EQ(lib->find_top_item("recent")->id, recent_key);
    EXPECT_EQ(entry_text(*lib->find_top_item("recent"), "name"), "Recent");
    EXPECT_EQ(lib->get_recent_folder(), recent_key);
    // The call creates the locals list as a side effect, and unlike the recent list it gets no
    // name.
    EXPECT_EQ(keys_of(lib->get_local_documents()), names());
    EXPECT_FALSE(lib->find_top_item("locals")->values.count("name"));
    // Creating a list on first use changes memory only; it is written with the next save.
    EXPECT_TRUE(saves().empty());

    // A stored desk is not replaced.
    lib.reset();
    drain();
    load({root({}), desk({entry("d1", doc('1'))}), recent({})});
    // Still the three items of the file, so nothing was added beside the stored desk.
    EXPECT_EQ(lib->items.size(), 3u);
    EXPECT_EQ(lib->get_desk_folder(), "desk");
    EXPECT_EQ(lib->get_recent_folder(), "recent");
}

TEST_F(library_file, new_lists_take_their_names_from_the_string_table) {
    std::istringstream table("<strings xmlns=\"" + rsd_namespace +
                             "\">"
                             "<string id=\"label:root_folder\">Bibliothek</string>"
                             "<string id=\"label:desk\">Schreibtisch</string>"
                             "<string id=\"label:recent_docs\">Zuletzt</string>"
                             "</strings>");
    // The table is loaded before the library is made, because a list takes its name when it is
    // created and keeps it.
    ASSERT_TRUE(vqm::string_table::load(table));
    make();
    answer_library(status::failed, {}, true);
    EXPECT_EQ(entry_text(*lib->get_root_folder(), "name"), "Bibliothek");
    EXPECT_EQ(entry_text(*lib->find_top_item("desk"), "name"), "Schreibtisch");
    // Called for its side effect: the recent list, and with it the name checked next, comes into
    // being here.
    lib->get_recent_folder();
    EXPECT_EQ(entry_text(*lib->find_top_item("recent"), "name"), "Zuletzt");
    // The table is shared by the whole program, and other tests expect the default names such as
    // "Quick desk" and "Recent".
    vqm::string_table::clear();
}

// A read that failed, was refused, came while offline, or whose copy cannot
// be opened says nothing about the stored library: it stays unloaded and
// nothing is written over the file.
TEST_F(library_file, an_unread_library_refuses_edits_and_reads_again_until_it_loads) {
    // The last row reports an ok status, yet the copy cannot be opened, so the status alone does
    // not decide whether the library was read.
    struct failure {
        const char* name;
        std::int32_t s;
        bool no_copy;
    };
    const failure failures[] = {{"failed", status::failed, false},
                                {"refused", status::refused, false},
                                {"offline", status::offline, false},
                                {"copy_cannot_be_opened", status::ok, true}};
    // Document 1 is in the root folder only. put_on_desk can therefore succeed for it once the
    // file is read, and has to fail before.
    const hicl::collection stored = {root({entry("e1", doc('1'))}), desk({}), recent({})};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        lib.reset();
        drain();
        // Reads, announcements and callbacks are counted from zero for each row, after the
        // previous library is gone and its posted work has run.
        broker.got.clear();
        heard.clear();
        loaded_calls = 0;
        quarlo_test::log_capture log;
        make();
        listen();
        answer_library(f.s, {}, false, f.no_copy);
        EXPECT_EQ(loaded_calls, 1); // the screens go on, with an empty library
        EXPECT_FALSE(lib->loaded);
        EXPECT_FALSE(lib->get_root_folder());
        EXPECT_FALSE(lib->contains_document(doc('1')));
        EXPECT_TRUE(log.has_error("vqm::doc::library::on_load_library")) << log.text();

        // Each edit is refused and asks for the file again, once at a time.
        lib->add_to_recent(entry("r1", doc('2')));
        EXPECT_TRUE(log.has_error("vqm::doc::library::add_to_recent")) << log.text();
        // Two reads: the one made at construction and the one this edit asked for.
        EXPECT_EQ(reads_of_library(), 2u);
        EXPECT_FALSE(lib->put_on_desk(doc('1')));
        lib->save_library();
        EXPECT_TRUE(log.has_error("vqm::doc::library::save_library"));
        // Still two, because the second read has not been answered while the later edits were
        // refused.
        EXPECT_EQ(reads_of_library(), 2u);
        EXPECT_TRUE(saves().empty());
        EXPECT_TRUE(heard.empty());

        // The file reads: its items come in and every list is announced.
        answer_library(status::ok, hcl_text(stored));
        EXPECT_TRUE(lib->loaded);
        // The callback runs for the first answer only. A later load reaches the screens through
        // the listeners, which hear the three keys in the order of the file.
        EXPECT_EQ(loaded_calls, 1);
        EXPECT_EQ(keys_of(library::get_item_list(lib->get_root_folder(), "documents", false)),
                  names{"e1"});
        EXPECT_EQ(heard, (names{"root", "desk", "recent"}));
        EXPECT_TRUE(saves().empty());
        EXPECT_TRUE(lib->put_on_desk(doc('1')));
        const auto written = saves();
        ASSERT_EQ(written.size(), 1u);
        // The write holds all three stored items, and e1 is still in the root, so the edit was
        // made on the real library and not on an empty one.
        EXPECT_EQ(written[0].size(), 3u);
        EXPECT_EQ(keys_of(library::get_item_list(written[0][0], "documents", false)), names{"e1"});
    }
}

TEST_F(library_file, edits_before_the_first_answer_are_refused_too) {
    quarlo_test::log_capture log;
    make();
    lib->delete_folder("x");
    // The parent is not part of any library, but the edit is refused before that could matter, as
    // nothing is loaded yet.
    lib->create_folder(std::make_shared<hicl::item>("folder", "p"), "n");
    EXPECT_TRUE(log.has_error("vqm::doc::library::create_folder")) << log.text();
    EXPECT_EQ(reads_of_library(), 1u); // the first read is still on its way
    answer_library(status::failed, {}, true);
    EXPECT_TRUE(lib->loaded);
    EXPECT_EQ(reads_of_library(), 1u);
    // The refused edits are dropped, not kept and replayed once the library has loaded.
    EXPECT_TRUE(saves().empty());
    // A library that starts empty announces nothing.
    EXPECT_TRUE(heard.empty());
}

TEST_F(library_file, a_damaged_file_is_not_taken_for_an_empty_library) {
    std::string text = hcl_text({root({entry("e1", doc('1'))}), desk({})});
    // Cutting the last 20 characters leaves the text incomplete, although the read itself reports
    // ok.
    text.resize(text.size() - 20);
    told_troubles user;
    make();
    answer_library(status::ok, text);
    EXPECT_FALSE(lib->loaded);
    EXPECT_FALSE(lib->get_root_folder());
    // The user is told exactly once, with a message that mentions ".damaged".
    ASSERT_EQ(user.told.size(), 1u);
    EXPECT_NE(user.told[0].find(".damaged"), std::string::npos) << user.told[0];
}

TEST_F(library_file, listeners_hear_each_change_later_in_the_order_of_their_identities) {
    load({root({}), desk({})});
    names order;
    int a = 0, b = 0;
    // Listeners are ordered by the address of their identity. Which of the two variables lies
    // lower is not fixed, so the test finds out and names them accordingly.
    int* first = &a < &b ? &a : &b;
    int* second = &a < &b ? &b : &a;
    // The higher identity registers first, so the expected order cannot come from the order of
    // registration.
    lib->add_listener(second, [&order](const std::string& k) { order.push_back("second " + k); });
    lib->add_listener(first, [&order](const std::string& k) { order.push_back("first " + k); });
    // The same identity again replaces its earlier listener: "second k1" is never heard, and "2nd
    // k1" comes once.
    lib->add_listener(second, [&order](const std::string& k) { order.push_back("2nd " + k); });
    lib->notify_modified("k1");
    EXPECT_TRUE(order.empty()); // posted, never run inside the change
    drain();
    EXPECT_EQ(order, (names{"first k1", "2nd k1"}));
}

TEST_F(library_file, a_change_without_listeners_only_logs) {
    load({root({})});
    quarlo_test::log_capture log;
    lib->notify_modified("k");
    drain();
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::notify_modified"));
}

TEST_F(library_file, the_destructor_does_not_save) {
    quarlo_test::log_capture log;
    load({root({entry("e1", doc('1'))})});
    // Creates the recent list in memory, which gives the destructor something unsaved that it must
    // leave unwritten.
    lib->get_recent_folder(); // a change in memory, never saved
    lib.reset();
    drain();
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::library::~library"));
    EXPECT_TRUE(saves().empty());

    // Destroyed before its file came: the answer is dropped with the
    // connection.
    make();
    lib.reset();
    drain();
    // The one call comes from load() above; the second library adds none.
    EXPECT_EQ(loaded_calls, 1);
}

TEST_F(library_file, item_lists_are_made_only_when_asked_and_never_over_another_value) {
    auto item = std::make_shared<hicl::item>("folder", "f");
    item->values["text"] = hicl::item::value("not a list");
    EXPECT_FALSE(library::get_item_list(item, "documents", false));
    EXPECT_FALSE(item->values.count("documents"));
    const auto made = library::get_item_list(item, "documents", true);
    ASSERT_TRUE(made);
    // Compares the pointers: the second lookup returns the list made before, not a copy or a new
    // one.
    EXPECT_EQ(library::get_item_list(item, "documents", false), made);
    // Even when asked to create, the lookup returns nothing for a value that holds text, and the
    // text stays as it was.
    EXPECT_FALSE(library::get_item_list(item, "text", true));
    EXPECT_EQ(entry_text(*item, "text"), "not a list");
}

} // namespace

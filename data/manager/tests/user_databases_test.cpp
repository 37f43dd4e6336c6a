/*
 * Tests the SQLite side of the manager's store: the user database with its settings, upload jobs
 * and book history, and the pagination database beside it. The fixture starts an anonymous manager
 * before a test and finishes it afterwards. Tests write through the store's methods or with plain
 * SQL, then read the tables back as text through a second path, so that a wrong write and a wrong
 * read cannot hide each other. Tests of startup finish the manager, alter files on disk and start
 * a new one over the same folders; that order matters, since the files must not be in use while
 * they are changed.
 */
#include "data/manager/tests/manager_fixture.h"

#include "core/sqlite/db.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace manager_test;
using mode = appdata_manager::user_mode;
using rows = std::vector<std::vector<std::string>>;

// The document key most tests write under. The keys "0" and "other" appear beside it to show that
// one document's rows do not touch another's.
const std::string doc = "d41d8cd98f00b204e9800998ecf8427e";

// Every row of `sql` with `columns` columns, as texts.
rows query(tb::db& d, const std::string& sql, int columns) {
    // `columns` may be smaller than what the statement selects: the emptiness checks ask for one
    // column of a `SELECT *`. Numbers come back as text too, so a volume of 1200 is compared with
    // "1200".
    tb::db::stm s(d, sql);
    rows out;
    while (s.next_row()) {
        out.emplace_back();
        for (int c = 0; c < columns; ++c)
            out.back().push_back(s.column_text(c));
    }
    return out;
}

struct databases : manager_fixture {
    void SetUp() override { manager = start(mode_(mode::anonymous)); }
    // A test may leave `manager` null, for instance when a start throws before the assignment, so
    // it is finished only when there is one. The base's cleanup comes last, after the manager has
    // let go of its files.
    void TearDown() override {
        if (manager)
            finish(manager);
        manager_fixture::TearDown();
    }

    // Both helpers dereference the store's pointer, so they need an open database. They look it up
    // on each call, because a restart replaces the manager and a reference kept from before would
    // dangle.
    tb::db& user_db() { return *manager->store().user_db(); }
    tb::db& pgn_db() { return *manager->store().pagination_db(); }

    std::unique_ptr<recording_manager> manager;
};

TEST_F(databases, a_new_user_database_holds_its_first_rows) {
    const rows clients = query(user_db(), "SELECT * FROM client_info", 2);
    ASSERT_EQ(clients.size(), 1u);
    // The id and the time are not known in advance, so only their form is checked.
    EXPECT_TRUE(fits(clients[0][0], std::string(32, '#'))) << clients[0][0];
    EXPECT_TRUE(fits(clients[0][1], "9999-99-99T99:99:99")) << clients[0][1];
    // The parentheses around the expected rows are needed: the preprocessor does not treat braces
    // as grouping and would split the macro's arguments at the commas inside them.
    EXPECT_EQ(query(user_db(), "SELECT * FROM usercfg", 2),
              (rows{{"locale", "en-us"}, {"skin_name", "default"}}));
    for (const char* table : {"session", "upload_jobs", "book_history"})
        EXPECT_TRUE(query(user_db(), std::string("SELECT * FROM ") + table, 1).empty()) << table;
    EXPECT_TRUE(query(pgn_db(), "SELECT * FROM pagination", 1).empty());
    EXPECT_EQ(query(user_db(), "PRAGMA synchronous", 1), (rows{{"0"}}));
    EXPECT_EQ(query(pgn_db(), "PRAGMA temp_store", 1), (rows{{"2"}}));
}

TEST_F(databases, reopening_resets_the_retry_counts_and_creates_nothing) {
    // The values are positional, so the statement depends on the number and order of the table's
    // columns; the last one is the retry count. The counts 3 and 7 differ from 0 so that the reset
    // shows.
    tb::db::stm(user_db(), "INSERT INTO upload_jobs VALUES (1, '/api/', '/a', '/tmp/a', 3)")
        .commit();
    tb::db::stm(user_db(), "INSERT INTO upload_jobs VALUES (2, '/api/', '/b', '/tmp/b', 7)")
        .commit();
    // Read before the restart, to be compared afterwards: a start that made a new client row would
    // change the id or add a second row.
    const rows clients = query(user_db(), "SELECT * FROM client_info", 2);
    finish(manager);
    manager = start(mode_(mode::anonymous));
    EXPECT_EQ(query(user_db(), "SELECT id, retry_cnt FROM upload_jobs", 2),
              (rows{{"1", "0"}, {"2", "0"}}));
    EXPECT_EQ(query(user_db(), "SELECT * FROM client_info", 2), clients);
    // Still two settings; a start that inserted the defaults again would give four.
    EXPECT_EQ(query(user_db(), "SELECT * FROM usercfg", 2).size(), 2u);
    // The whole list is compared, so it must be extended with any new index. SQLite also lists
    // here the automatic indexes it makes for UNIQUE constraints.
    EXPECT_EQ(
        query(user_db(), "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name", 1),
        (rows{{"i_book_history_doc_vqid"}, {"i_usercfg_name"}}));
}

TEST_F(databases, book_history_inserts_updates_and_keeps_other_keys) {
    // An empty set of entries counts as success and adds no row.
    EXPECT_TRUE(manager->store().write_book_history(doc, {}));
    EXPECT_TRUE(manager->store().read_book_history(doc).empty());
    EXPECT_TRUE(manager->store().write_book_history(doc, {{"page", "3"}, {"style", "book"}}));
    EXPECT_TRUE(manager->store().write_book_history("0", {{"style", "album"}}));
    // The second write merges into the first: page goes from 3 to 4, style stays as it was, and
    // zoom is new. Its value holds both kinds of quotes, which would break a statement built by
    // pasting the text in.
    EXPECT_TRUE(
        manager->store().write_book_history(doc, {{"page", "4"}, {"zoom", "it's \"120\""}}));
    EXPECT_EQ(
        manager->store().read_book_history(doc),
        (user_store::book_history{{"page", "4"}, {"style", "book"}, {"zoom", "it's \"120\""}}));
    // Four entries were written for this document but page came twice, so three rows remain: the
    // second page updated its row. Reading through the store alone might hide a duplicate key.
    EXPECT_EQ(query(user_db(), "SELECT * FROM book_history WHERE doc_vqid='" + doc + "'", 3).size(),
              3u);
    // Writing nothing does not clear what is there.
    EXPECT_TRUE(manager->store().write_book_history(doc, {}));
    EXPECT_EQ(manager->store().read_book_history(doc).size(), 3u);
}

TEST_F(databases, a_failing_history_entry_is_logged_and_reported_and_the_rest_is_written) {
    const fs::path log = user(anonymous_key) / "log" / "log.txt";
    // The trigger makes one chosen key fail inside SQLite. ABORT undoes only the statement that
    // raised it, so entries written before it can stand.
    tb::db::stm(user_db(), "CREATE TRIGGER refuse BEFORE INSERT ON book_history WHEN "
                           "NEW.key='bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .commit();
    // The refused key lies between the two good ones, both in the list and in sorted order, so "c"
    // shows that the loop goes on after a failure. The result is false although two of three
    // entries were stored.
    EXPECT_FALSE(manager->store().write_book_history(doc, {{"a", "1"}, {"bad", "2"}, {"c", "3"}}));
    EXPECT_EQ(manager->store().read_book_history(doc),
              (user_store::book_history{{"a", "1"}, {"c", "3"}}));
    EXPECT_TRUE(has_line(test_fixtures::read_file(log), "ERROR",
                         "vqm::appdata_manager::write_book_history: key=bad, "));
}

TEST_F(databases, pagination_is_grouped_by_style_and_volume_in_order_of_first_rows) {
    // A document without rows gives an empty list, unlike a closed database, for which the same
    // call throws.
    EXPECT_TRUE(manager->store().load_pagination(doc).empty());
    // The first pair is style and volume; the three numbers are pagenum, item_volume and
    // page_height.
    manager->store().store_page("ch1", doc, {"book", 1200}, {10, 5000, 800});
    manager->store().store_page("ch1", doc, {"book", 900}, {14, 5000, 600});
    manager->store().store_page("ch2", doc, {"book", 1200}, {3, 900, 800});
    manager->store().store_page("ch1", doc, {"album", 1200}, {7, 5000, 800});
    manager->store().store_page("ch1", "other", {"book", 1200}, {99, 1, 1});
    // The same key twice: one row with the second values.
    manager->store().store_page("ch1", doc, {"book", 1200}, {11, 5100, 810});
    EXPECT_EQ(query(pgn_db(),
                    "SELECT pagenum, item_volume, page_height FROM pagination WHERE doc_vqid='" +
                        doc + "' AND style='book' AND volume=1200 AND item_id='ch1'",
                    3),
              (rows{{"11", "5100", "810"}}));

    const auto tables = manager->store().load_pagination(doc);
    // An ASSERT, since the lines below index the vector. The three groups are book/1200, book/900
    // and album/1200. Storing ch1 again must not move its row to the end: book/1200 would then
    // begin with ch2, stored after the 900 row, and the first two groups would change places.
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0].style, "book");
    EXPECT_EQ(tables[0].volume, 1200);
    EXPECT_EQ(tables[1].volume, 900);
    EXPECT_EQ(tables[2].style, "album");
    // ch1 and ch2: the repeated ch1 counts once, and the page 99 of the document "other" is not
    // mixed in.
    ASSERT_EQ(tables[0].items.size(), 2u);
    const auto& ch1 = tables[0].items.at("ch1");
    EXPECT_EQ(ch1.pagenum, 11);
    EXPECT_EQ(ch1.item_volume, 5100);
    EXPECT_EQ(ch1.page_height, 810);
    EXPECT_EQ(tables[0].items.at("ch2").pagenum, 3);
    EXPECT_EQ(tables[1].items.at("ch1").pagenum, 14);
}

TEST_F(databases, a_table_of_pages_is_stored_whole_or_not_at_all) {
    manager->store().store_page("ch1", doc, {"book", 1200}, {10, 1, 1});
    manager->store().store_pages(doc, {"book", 1200}, {{"ch1", {12, 2, 2}}, {"ch2", {3, 4, 5}}});
    // Queries anew at each call, so the same check serves before and after the failure.
    const auto stored = [&] {
        return query(pgn_db(), "SELECT item_id, pagenum FROM pagination ORDER BY item_id", 2);
    };
    EXPECT_EQ(stored(), (rows{{"ch1", "12"}, {"ch2", "3"}}));

    // A row that cannot be written: the rows before it go as well, and the
    // database takes the next rows as usual.
    tb::db::stm(pgn_db(), "CREATE TRIGGER refuse BEFORE INSERT ON pagination WHEN "
                          "NEW.item_id='bad' BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .commit();
    // "a" comes before "bad" in the list and in sorted order, so it can already be inserted when
    // the trigger fires. ABORT undoes only the statement for "bad"; that "a" goes too needs a
    // rollback of the whole call.
    EXPECT_THROW(
        manager->store().store_pages(doc, {"book", 1200}, {{"a", {1, 1, 1}}, {"bad", {1, 1, 1}}}),
        std::runtime_error);
    EXPECT_EQ(stored(), (rows{{"ch1", "12"}, {"ch2", "3"}}));
    // Would fail or stay uncommitted if the failed call had left its transaction open.
    manager->store().store_pages(doc, {"book", 1200}, {{"ch3", {7, 1, 1}}});
    EXPECT_EQ(stored(), (rows{{"ch1", "12"}, {"ch2", "3"}, {"ch3", "7"}}));
}

TEST_F(databases, deletes_remove_their_rows_and_never_fail) {
    manager->store().store_page("ch1", doc, {"book", 1200}, {10, 1, 1});
    manager->store().store_page("ch2", doc, {"book", 1200}, {11, 1, 1});
    manager->store().store_page("ch1", doc, {"book", 900}, {12, 1, 1});
    manager->store().store_page("ch1", doc, {"album", 1200}, {13, 1, 1});
    manager->store().store_page("ch1", "other", {"book", 1200}, {14, 1, 1});
    // Ordered by rowid, the rows appear as they were stored. The document is not selected, so the
    // row of "other" reads the same as the first one: book, 1200, ch1.
    auto remaining = [&] {
        return query(pgn_db(), "SELECT style, volume, item_id FROM pagination ORDER BY rowid", 3);
    };
    // Of the five rows, the first delete takes ch2 and the second takes book/900. Book/1200 stays,
    // since the volume is part of what names a style here.
    manager->store().delete_page_item(doc, "ch2");
    manager->store().delete_page_style(doc, {"book", 900});
    EXPECT_EQ(remaining(),
              (rows{{"book", "1200", "ch1"}, {"album", "1200", "ch1"}, {"book", "1200", "ch1"}}));
    manager->store().delete_pagination(doc);
    EXPECT_EQ(remaining(), (rows{{"book", "1200", "ch1"}}));

    // A damaged database, and one that is not open.
    tb::db::stm(pgn_db(), "DROP TABLE pagination").commit();
    // These calls have no EXPECT around them: an exception leaving one of them would end the test
    // as failed.
    manager->store().delete_page_item(doc, "ch1");
    manager->store().delete_page_style(doc, {"book", 1200});
    manager->store().delete_pagination(doc);
    manager->store().close_pagination_db();
    manager->store().delete_page_item(doc, "ch1");
    manager->store().delete_page_style(doc, {"book", 1200});
    manager->store().delete_pagination(doc);
    // Loading has a result to give, so here a closed database is an error for the caller, while
    // the deletes only log it.
    EXPECT_THROW(manager->store().load_pagination(doc), std::runtime_error);
}

TEST_F(databases, a_failed_delete_leaves_a_warn_line_naming_what_failed) {
    const fs::path log = user(anonymous_key) / "log" / "log.txt";
    manager->store().close_pagination_db();
    manager->store().delete_page_item(doc, "ch1");
    manager->store().delete_page_style(doc, {"book", 1200});
    manager->store().delete_pagination(doc);
    const std::string text = test_fixtures::read_file(log);
    // The shared end of the three expected lines; only the method and the object of the delete
    // differ.
    const std::string reason = ": appdata: the pagination database is not open";
    EXPECT_TRUE(has_line(
        text, "WARN", "vqm::appdata_manager::delete_page_item: deleting the item's rows" + reason));
    EXPECT_TRUE(
        has_line(text, "WARN",
                 "vqm::appdata_manager::delete_page_style: deleting the style's rows" + reason));
    EXPECT_TRUE(
        has_line(text, "WARN",
                 "vqm::appdata_manager::delete_pagination: deleting the document's rows" + reason));
}

TEST_F(databases, damaged_databases_are_made_anew_the_user_database_kept_aside) {
    // The paths are copied while the manager still exists, as they are needed after it is
    // finished.
    const std::string db_file = manager->store().db_path();
    const std::string pgn_file = manager->store().pgn_path();
    finish(manager);
    for (const std::string& f : {db_file, pgn_file})
        std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
    manager = start(mode_(mode::anonymous));
    ASSERT_TRUE(manager->store().user_db());
    ASSERT_TRUE(manager->store().pagination_db());
    EXPECT_TRUE(query(pgn_db(), "SELECT * FROM pagination", 1).empty());
    EXPECT_EQ(query(user_db(), "SELECT * FROM usercfg", 2).size(), 2u);
    // The old file is moved under a new name with its bytes unchanged, while a fresh database with
    // the two default settings takes its place.
    EXPECT_EQ(manager->store().damaged_user_db(), db_file + ".damaged");
    EXPECT_EQ(test_fixtures::read_file(db_file + ".damaged"), std::string(4096, '\x5a'));
    const std::string text = test_fixtures::read_file(user(anonymous_key) / "log" / "log.txt");
    EXPECT_NE(text.find("uploads that were still waiting are lost"), std::string::npos) << text;
    EXPECT_NE(text.find("is damaged and is rebuilt"), std::string::npos) << text;
    // The user hears of it: where the old one went, and what is lost.
    const auto said = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        return e.rfind("trouble: ", 0) == 0;
    });
    ASSERT_NE(said, events.end());
    EXPECT_NE(said->find(db_file + ".damaged"), std::string::npos) << *said;
    EXPECT_NE(said->find("waiting to be uploaded to the server are lost"), std::string::npos)
        << *said;
}

// A user database that cannot be written at start (a full disk) is sound:
// the failure goes to the caller, and the file stays where it is with the
// uploads waiting in it.
TEST_F(databases, a_user_database_that_cannot_be_written_is_not_taken_for_damaged) {
    tb::db::stm(user_db(), "INSERT INTO upload_jobs VALUES (1, '/api/', '/a', '/tmp/a', 3)")
        .commit();
    const std::string db_file = manager->store().db_path();
    // Closed first, so that the call under the limit really opens the file again.
    manager->store().close_user_db();
    {
        // The limit lasts as long as this object; the block ends it before the open below, which
        // must succeed.
        test_fixtures::file_size_limit full(1);
        EXPECT_THROW(manager->store().open_databases(db_file), std::exception);
    }
    EXPECT_FALSE(std::filesystem::exists(db_file + ".damaged"));
    manager->store().open_databases(db_file);
    EXPECT_TRUE(manager->store().damaged_user_db().empty());
    // The waiting job survived the failed open, and the successful one set its retry count from 3
    // to 0.
    EXPECT_EQ(query(user_db(), "SELECT remote_item, retry_cnt FROM upload_jobs", 2),
              (rows{{"/a", "0"}}));
}

// A start whose user's files cannot be written (a full disk) cannot go on:
// it ends with the error the user is shown, telling what happened and what
// to do, not the database's own text, and the start is never reported.
TEST_F(databases, a_start_that_cannot_write_the_users_files_ends_with_a_clear_error) {
    finish(manager);
    // Without the folder the start has to write the user's files again, and so runs into the
    // limit.
    std::filesystem::remove_all(user(anonymous_key));
    // Drops what the fixture's first start recorded; its "started" would spoil the count below.
    events.clear();
    {
        test_fixtures::file_size_limit full(1);
        // The manager is built here directly, since the start's error comes out of draining the
        // central queue, which the test has to do inside its own try.
        manager = std::make_unique<recording_manager>(central, mode_(mode::anonymous), false,
                                                      callbacks_());
        try {
            test_fixtures::drain(central);
            ADD_FAILURE() << "the start went on";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), appdata_manager::start_failed_text());
        }
    }
    const std::string text = appdata_manager::start_failed_text();
    EXPECT_NE(text.find(product().string() + " could not be written"), std::string::npos) << text;
    EXPECT_NE(text.find("The disk may be full"), std::string::npos) << text;
    // Runs what the failed start may have left in the queue, now without the limit, so that a late
    // "started" would be caught.
    test_fixtures::drain(central);
    EXPECT_EQ(std::count(events.begin(), events.end(), "started"), 0);
    EXPECT_FALSE(manager->store().user_db());
}

// A killed run leaves temporary files behind; the next start clears them,
// and only them.
TEST_F(databases, a_start_clears_what_a_killed_run_left_and_nothing_else) {
    namespace fs = std::filesystem;
    // This reference ends with the manager at `finish` below; the paths taken from it are copies
    // and stay usable.
    user_store& store = manager->store();
    const fs::path net = store.net_folder();
    const fs::path cache = store.cache_folder();
    const fs::path skin = store.skin_folder();
    const fs::path queued = net / "notes_0a1b-2c3d-4e5f_1234-abcd-5678.hcl";
    {
        // The job's row names the snapshot by its full path, which is what keeps that file. The
        // block destroys the statement before the manager closes its database, and `bind` counts
        // parameters from 0.
        tb::db::stm put(user_db(),
                        "INSERT INTO upload_jobs VALUES (1, '/api/', '/notes.hcl', ?, 0)");
        put.bind(0, queued.string());
        put.commit();
    }
    // Seven entries, the number the log line at the end must state; a new entry here changes both.
    const fs::path stale[] = {
        net / "notes_0a1b-2c3d-4e5f_9999-abcd-0000.hcl",      // a snapshot no job names
        net / "notes_0a1b-2c3d-4e5f_9999-abcd-0000.hcl.ids",  // and what it changed
        net / "cover_snapshot_12ab-34cd-56ef.jpg",            // a cover copy never sent
        net / "621c6c06e2ffa50aae55f8ecbae11b1eff96130b.tmp", // the cookie file's temporary
        net / ".hcl-Ab12Z9",   // a merged list or its changes written over a snapshot
        cache / ".hcl-Ab12Z9", // a replaced item file's temporary
        skin / ".hcl-000000",
    };
    // An ofstream does not create folders, and the write into the book's folder would fail
    // silently without this.
    fs::create_directories(cache / "book_1234-5678-9abc");
    // Near misses of the forms above: .hcl-Ab12Z has five characters after the dash instead of
    // six, and the shortened .tmp name has 39 hex digits instead of 40. Place counts as well, as a
    // snapshot's form is kept in the cache folder.
    const fs::path kept[] = {
        queued,
        queued.string() + ".ids", // what a queued snapshot changed
        net / "notes.hcl.ids",
        net / "cookie.txt",
        net / "notes.hcl",
        net / "621c6c06e2ffa50aae55f8ecbae11b1eff96130.tmp", // one digit short
        net / "notes_0A1B-2C3D-4E5F.hcl",                    // not the hex groups made here
        net / ".hcl-Ab12Z",                                  // not the temporary's form
        net / ".hcl-Ab12Z9.ids",                             // nor this
        cache / "notes_0a1b-2c3d-4e5f.hcl",                  // a cached copy
        cache / ".hcl-Ab12Z",                                // not the temporary's form
        cache / "book_1234-5678-9abc" / ".hcl-Ab12Z9",       // inside a book
        store.user_folder() + "/.hcl-Ab12Z9",                // outside the folders swept
    };
    for (const auto& list : {std::vector<fs::path>(std::begin(stale), std::end(stale)),
                             std::vector<fs::path>(std::begin(kept), std::end(kept))})
        for (const fs::path& p : list)
            std::ofstream(p) << "left";
    // A link in the form of a temporary names a file that is not ours.
    fs::create_symlink(store.user_folder() + "/.hcl-Ab12Z9", cache / ".hcl-Link00");
    finish(manager);
    manager = start(mode_(mode::anonymous));
    for (const fs::path& p : stale)
        EXPECT_FALSE(fs::exists(p)) << p;
    // The content is compared, not just the presence, so a file emptied or written anew would also
    // fail.
    for (const fs::path& p : kept)
        EXPECT_EQ(test_fixtures::read_file(p), "left") << p;
    // Asks about the link itself; its target is in the kept list and is checked there.
    EXPECT_TRUE(fs::is_symlink(cache / ".hcl-Link00"));
    const std::string text = test_fixtures::read_file(user(anonymous_key) / "log" / "log.txt");
    EXPECT_NE(text.find("removed 7 files left by an earlier run"), std::string::npos) << text;
}

} // namespace

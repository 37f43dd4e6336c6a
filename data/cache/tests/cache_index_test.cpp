/*
 * Runs the cache index against a real SQLite file in a folder made for each test, and checks the
 * counters in memory as well as the rows on disk. Tests build cached copies with file(), wrap them
 * with record_of() and hand them to an index from open(); rows() then reads cache.db through a
 * connection of its own. An index holds open entries in records besides its rows, so several tests
 * clear records to force the next call to work from the database.
 */
#include "data/cache/cache_index.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using bat::cache_index;
using bat::item_path;

namespace {

struct index_on_folder : ::testing::Test {
    void SetUp() override { folder = test_fixtures::fresh_test_folder("quarlo_cache_index_"); }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // cannot turn a passed test into a failed one.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Starts the index as each test on this fixture does, init_database() before read_db().
    // Opening the same folder again must keep the stored total.
    std::unique_ptr<cache_index> open() {
        auto index = std::make_unique<cache_index>(folder.string());
        index->init_database();
        index->read_db();
        return index;
    }

    // The rows of an SQL query, each row's columns joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        // A separate connection sees only what the index has committed, so a match here proves
        // that the data reached the database and not just the index's memory.
        tb::db db((folder / "cache.db").string());
        tb::db::stm query(db, sql);
        std::vector<std::string> out;
        while (query.next_row()) {
            std::string row;
            // The bar goes before each column but the first, so the columns total_size and 12345
            // give "total_size|12345".
            for (int i = 0; i < sqlite3_column_count(query.stmt); ++i)
                row += (i ? "|" : "") + query.column_text(i);
            out.push_back(row);
        }
        return out;
    }

    fs::path file(const std::string& name, std::size_t size) {
        const fs::path p = folder / name;
        // The unnamed stream is closed at the end of this statement, so the file has its full size
        // before anyone measures it.
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        return p;
    }

    cache_index::record record_of(const item_path& key, const fs::path& local) {
        cache_index::record r(key);
        r.local = local.string();
        // 1336000000 is 15462 days and 83200 seconds after the epoch, that is 23:06:40 on
        // 2012-05-02, the text a later test expects.
        r.last_synch = r.last_access = bat::utc_time::from_seconds(1336000000);
        return r;
    }

    fs::path folder;
};

TEST(item_path, key_text_is_the_path_or_path_colon_item) {
    EXPECT_EQ(item_path("/books/a.zip", 0).key(), "/books/a.zip");
    // The item comes first in the constructor but last in the key text, after its archive.
    EXPECT_EQ(item_path("OEBPS/content.opf", "/books/a.zip", 0, 1).key(),
              "/books/a.zip:OEBPS/content.opf");
    const item_path k("http://host/f", 1);
    EXPECT_EQ(k.options, 0);
    EXPECT_EQ(k.format, 0);
    EXPECT_FALSE(k.get_request);
}

TEST_F(index_on_folder, a_first_start_creates_the_schema_and_a_second_reads_the_total) {
    {
        auto index = open();
        EXPECT_EQ(index->total_size, 0);
        // Set by hand, so the number can reach the second index only through write_total_size().
        index->total_size = 12345;
        index->write_total_size();
    }
    EXPECT_EQ(rows("SELECT name, value FROM system"),
              (std::vector<std::string>{"total_size|12345"}));
    // SQLite lists the index behind a UNIQUE constraint here too, under a name starting with
    // sqlite_autoindex_, so this exact list also rules out such a constraint.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"i_remote_item", "i_remote_path"}));
    auto again = open();
    EXPECT_EQ(again->total_size, 12345);
    // The second start must reuse the row of the first; a second total_size row would make the
    // count 2.
    EXPECT_EQ(rows("SELECT count(*) FROM system"), (std::vector<std::string>{"1"}));
}

TEST_F(index_on_folder, items_differing_in_case_or_separator_are_different_items) {
    auto index = open();
    // Against the first key, the second differs in the case of the item, the third in its
    // separator and the fourth in the case of the archive. A lookup that ignored case would mix up
    // three of them.
    const std::vector<item_path> keys = {
        item_path("OEBPS/a.html", "/b/book.zip", 0, 1),
        item_path("oebps/a.html", "/b/book.zip", 0, 1),
        item_path("OEBPS\\a.html", "/b/book.zip", 0, 1),
        item_path("OEBPS/a.html", "/b/BOOK.zip", 0, 1),
    };
    // Each key gets a file of its own, f0 to f3, so a lookup that hits the wrong row shows up as a
    // wrong local path.
    for (std::size_t i = 0; i < keys.size(); ++i)
        index->insert_item(record_of(keys[i], file("f" + std::to_string(i), 10)));
    index->records.clear(); // read back from the rows
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i].key());
        cache_index::record r(keys[i]);
        ASSERT_TRUE(index->load_item(r));
        EXPECT_EQ(r.local, (folder / ("f" + std::to_string(i))).string());
        EXPECT_EQ(r.key.format, 1);
        EXPECT_EQ(r.last_synch.text(), "2012-05-02T23:06:40");
    }
    // Only the A differs from the stored OEBPS/a.html, so a miss is the right answer.
    cache_index::record other(item_path("OEBPS/A.html", "/b/book.zip", 0, 1));
    EXPECT_FALSE(index->load_item(other));
}

// Follows the total through 100, 100, 100, 50 and 50: the first insert adds 100 bytes, two updates
// with copies of 300 and 50 bytes change nothing, the delete takes off the 50 bytes of the current
// copy, and a second delete finds no row.
TEST_F(index_on_folder, the_total_moves_only_when_a_row_is_inserted_or_deleted) {
    auto index = open();
    const item_path key("/b/a.txt", 0);
    cache_index::record r = record_of(key, file("one", 100));
    index->insert_item(r);
    EXPECT_EQ(index->total_size, 100);

    // An update of the open entry, with a new copy: the old file goes.
    cache_index::record newer = record_of(key, file("two", 300));
    index->insert_item(newer);
    EXPECT_FALSE(fs::exists(folder / "one"));
    EXPECT_EQ(index->total_size, 100);

    // A row that exists while its entry is not open: all columns updated.
    index->records.clear();
    cache_index::record rewritten = record_of(key, file("three", 50));
    rewritten.key.kind = 2;
    rewritten.whole_archive = true;
    rewritten.remote_modified = "Tue, 01 May 2012 10:20:30 GMT";
    index->insert_item(rewritten);
    EXPECT_EQ(index->total_size, 100);
    // The key's kind lands in the column "type" and the flag is stored as 1.
    EXPECT_EQ(rows("SELECT local, type, whole_archive, remote_modified FROM items"),
              (std::vector<std::string>{(folder / "three").string() +
                                        "|2|1|Tue, 01 May 2012 10:20:30 GMT"}));

    // A whole archive is measured by the file its key names, as the last test shows, and this test
    // makes no /b/a.txt. With the flag off the copy "three" is measured: 100 - 50 = 50.
    rewritten.whole_archive = false;
    index->delete_item(rewritten);
    EXPECT_EQ(index->total_size, 50);
    index->delete_item(rewritten); // no row any more: nothing subtracted
    EXPECT_EQ(index->total_size, 50);
    EXPECT_TRUE(rows("SELECT * FROM items").empty());
}

TEST_F(index_on_folder, the_open_entry_wins_over_its_row_and_folders_are_left_in_place) {
    auto index = open();
    const item_path key("/b/book.zip", 0);
    fs::create_directories(folder / "old_folder");
    cache_index::record r = record_of(key, folder / "old_folder");
    r.use_count = 2;
    index->insert_item(r);
    tb::db db((folder / "cache.db").string());
    // Changes the row behind the index's back. With no WHERE clause it hits the single row there
    // is, so the row and the open entry now disagree about local.
    tb::db::stm(db, "UPDATE items SET local='elsewhere'").commit();

    cache_index::record loaded(key);
    ASSERT_TRUE(index->load_item(loaded));
    EXPECT_EQ(loaded.local, (folder / "old_folder").string());
    EXPECT_EQ(loaded.use_count, 2);

    index->insert_item(record_of(key, file("new_copy", 1)));
    // Replacing a copy deletes the old one when it is a file, as with "one" in the test before; a
    // folder must survive the same step.
    EXPECT_TRUE(fs::is_directory(folder / "old_folder"));
}

TEST_F(index_on_folder, a_whole_archive_measures_its_archive_and_finds_rows_of_its_entries) {
    auto index = open();
    const fs::path archive = file("book.zip", 777);
    fs::create_directories(folder / "book_1");
    cache_index::record whole = record_of(item_path("", archive.string(), 0, 1), folder / "book_1");
    whole.whole_archive = true;
    // The local copy is a folder, so the size comes from the archive named by the key, 777 bytes.
    EXPECT_EQ(cache_index::get_filesize(whole), 777);
    index->insert_item(whole);
    EXPECT_EQ(index->total_size, 777);

    // An entry never asked for is found through any row of its archive.
    index->records.clear();
    cache_index::record entry(item_path("OEBPS/c1.html", archive.string(), 0, 1));
    ASSERT_TRUE(index->find_archive_item(entry));
    // The lookup rewrites the record it was given: the item asked for gives way to the empty item
    // of the row that was found.
    EXPECT_EQ(entry.key.item, "");
    EXPECT_EQ(entry.local, (folder / "book_1").string());
    // Finding the row must not open an entry for it.
    EXPECT_TRUE(index->records.empty());
}

} // namespace

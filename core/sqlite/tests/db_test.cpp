/*
 * Tests the SQLite layer on real database files: binding and reading, failure texts and log lines,
 * retries on a locked database, and the table look-up. Each test gets its own folder, database and
 * log. Locking is produced by a second connection to the same file that holds an exclusive
 * transaction. Error lines are read back from the log at the end of a test, after logging has been
 * shut down.
 */
#include "core/sqlite/db.h"

#include "core/log/log.h"

#include "tests/fixtures/error_of.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// At namespace scope because the wait hook is a plain function pointer, which cannot carry
// captured state. Cleared before each test.
std::vector<int> sleeps;
void record_sleep(int ms) {
    sleeps.push_back(ms);
}

// A fresh folder with a database file and a log file for every test.
struct sqlite_db : ::testing::Test {
    fs::path dir;
    fs::path log_path;

    void SetUp() override {
        dir = test_fixtures::fresh_test_folder("quarlo_db_");
        log_path = dir / "log.txt";
        init_logging(log_path.string());
        sleeps.clear();
    }
    void TearDown() override {
        shutdown_logging();
        fs::remove_all(dir);
    }
    std::string file() const { return (dir / "db.bin").string(); }

    // The log's ERROR lines, each from the "TB:" prefix on.
    std::vector<std::string> error_lines() {
        // Logging is not started again afterwards, so call this once the test has done everything
        // it wants logged.
        shutdown_logging();
        std::vector<std::string> out;
        std::ifstream in(log_path);
        for (std::string l; std::getline(in, l);) {
            size_t at = l.find(" ERROR ");
            // Skips the level column: "... ERROR  : TB:tb::db::db: code=14" yields "TB:tb::db::db:
            // code=14". Lines of other levels are dropped.
            if (at != std::string::npos)
                out.push_back(l.substr(l.find(": ", at) + 2));
        }
        return out;
    }

    // Runs one statement that returns no rows; a query that yields a row throws.
    static void exec(tb::db& d, const std::string& sql) { tb::db::stm(d, sql).commit(); }
};

using test_fixtures::error_of;

TEST_F(sqlite_db, binds_steps_and_reads_columns) {
    tb::db d(file());
    exec(d, "CREATE TABLE items (id TEXT, n INTEGER, note TEXT)");
    {
        tb::db::stm insert(d, "INSERT INTO items (id, n, note) VALUES (?, ?, ?)");
        // The length 9 keeps the zero byte in the string that is passed in, so it is the bind that
        // cuts the text to "a".
        insert.bind(0, std::string("a\0ignored", 9)); // text ends at its first zero byte
        insert.bind_int(1, -7);
        insert.commit(); // unbound third parameter stays NULL
    }
    // Only the first of two statements runs.
    exec(d, "INSERT INTO items (id, n) VALUES ('b', 2); INSERT INTO items (id, n) VALUES ('c', 3)");

    tb::db::stm select(d, "SELECT id, n, note FROM items ORDER BY id");
    std::vector<std::string> rows;
    while (select.next_row())
        rows.push_back(select.column_text(0) + "|" + select.column_text(1) + "|" +
                       select.column_text(2));
    // Integers are read as text, so -7 comes back as "-7". The NULL notes read as empty, leaving
    // nothing after the last bar.
    EXPECT_EQ(rows, (std::vector<std::string>{"a|-7|", "b|2|"}));
    EXPECT_TRUE(select.done);
    // Stepping again would start the query over; the statement stays at its end.
    EXPECT_FALSE(select.next_row());
    EXPECT_FALSE(select.next_row());
    EXPECT_TRUE(error_lines().empty());
}

TEST_F(sqlite_db, failures_log_and_throw_fixed_texts) {
    // SQLite creates a missing file but not a missing folder, so the open fails.
    EXPECT_EQ(error_of([&] { tb::db((dir / "missing" / "db.bin").string()); }),
              "unable to open the database");

    tb::db d(file());
    exec(d, "CREATE TABLE t (a TEXT)");
    EXPECT_EQ(error_of([&] { tb::db::stm(d, "SELEC nothing"); }),
              "db: unable to prepare statement");

    tb::db::stm insert(d, "INSERT INTO t (a) VALUES (?)");
    // The statement has one parameter. Position 1 asks SQLite for index 2 and position -1 for
    // index 0, both out of range. The statement stays usable after these failures, as the good
    // bind below shows.
    EXPECT_EQ(error_of([&] { insert.bind(1, "x"); }), "db: unable to bind");
    EXPECT_EQ(error_of([&] { insert.bind_int(-1, 1); }), "db: unable to bind");
    insert.bind(0, "first"); // position 0 is the first "?"
    insert.commit();

    tb::db::stm rows(d, "SELECT a FROM t");
    // The table holds a row, so the first step returns it and commit rejects the statement.
    EXPECT_EQ(error_of([&] { rows.commit(); }), "unable to exec statement");

    auto lines = error_lines();
    // One line per failure above: open, prepare, two binds, and commit.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "TB:tb::db::db: code=14");
    EXPECT_EQ(
        lines[1].rfind(
            "TB:tb::db::stm::stm:unable to prepare, code=1, stm: SELEC nothing error msg: ", 0),
        0u)
        << lines[1];
    EXPECT_EQ(lines[2],
              "TB:tb::db::stm::bind:unable to bind, code=25, stm: INSERT INTO t (a) VALUES (?)");
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_EQ(
        lines[4].rfind("TB:tb::db::stm::commit: code=100, stm: SELECT a FROM t error msg: ", 0), 0u)
        << lines[4];
}

TEST_F(sqlite_db, locked_database_is_retried_three_times_then_fails) {
    tb::db writer(file());
    exec(writer, "CREATE TABLE t (a TEXT)");
    tb::db other(file());
    // Set before the statements are created, because each one copies the hook when it is
    // constructed.
    other.busy_sleep = record_sleep;
    // Prepared while the file is free: preparing needs the schema.
    auto insert = std::make_unique<tb::db::stm>(other, "INSERT INTO t (a) VALUES ('x')");
    auto select = std::make_unique<tb::db::stm>(other, "SELECT a FROM t");

    // The exclusive lock keeps the other connection from reading as well as writing, so both the
    // insert and the select run into it.
    exec(writer, "BEGIN EXCLUSIVE");
    EXPECT_EQ(error_of([&] { insert->commit(); }), "unable to exec statement");
    // One wait after each of the first three attempts; the fourth failure throws without waiting.
    EXPECT_EQ(sleeps, (std::vector<int>{40, 40, 40}));
    EXPECT_EQ(error_of([&] { select->next_row(); }), "unable to exec statement");
    exec(writer, "COMMIT");

    // Once the lock is gone the same connection works again.
    tb::db::stm retry(other, "INSERT INTO t (a) VALUES ('y')");
    retry.commit();

    auto lines = error_lines();
    // Two failed calls, each with three retry lines and one final line.
    ASSERT_EQ(lines.size(), 8u);
    const std::string insert_tail =
        ", stm: INSERT INTO t (a) VALUES ('x') error msg: database is locked";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], "TB:tb::db::stm::commit: retry, code=5" + insert_tail);
    EXPECT_EQ(lines[3], "TB:tb::db::stm::commit: code=5" + insert_tail);
    EXPECT_EQ(lines[4], "TB:tb::db::stm::next_row: retry, code=5, stm: SELECT a FROM t error msg: "
                        "database is locked");
    EXPECT_EQ(
        lines[7],
        "TB:tb::db::stm::next_row: code=5, stm: SELECT a FROM t error msg: database is locked");
}

TEST_F(sqlite_db, busy_retries_sleep_for_real_by_default) {
    tb::db writer(file());
    exec(writer, "CREATE TABLE t (a TEXT)");
    tb::db other(file());
    // Prepared before the lock is taken, since preparing reads the schema from the file.
    tb::db::stm insert(other, "INSERT INTO t (a) VALUES ('x')");
    exec(writer, "BEGIN EXCLUSIVE");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of([&] { insert.commit(); }), "unable to exec statement");
    // Three waits of 40 ms. Sleeping may take longer but not less, so only the lower bound is
    // checked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
    exec(writer, "ROLLBACK");
}

TEST_F(sqlite_db, table_exists_compares_the_name_only) {
    tb::db d(file());
    exec(d, "CREATE TABLE items (a TEXT)");
    exec(d, "CREATE TEMP TABLE session (a TEXT)");
    EXPECT_TRUE(tb::db::table_exists(d, "items")); // empty, still there
    EXPECT_TRUE(tb::db::table_exists(d, "ITEMS")); // SQLite names ignore case
    EXPECT_TRUE(tb::db::table_exists(d, "session"));
    EXPECT_FALSE(tb::db::table_exists(d, "usercfg"));
    // Names that would have been valid SQL around a real table.
    EXPECT_FALSE(tb::db::table_exists(d, "items WHERE 0"));
    // Bound as a value, the text is just an unknown name and nothing in it is executed; the later
    // check finds the table still there.
    EXPECT_FALSE(tb::db::table_exists(d, "items; DROP TABLE items"));
    EXPECT_FALSE(tb::db::table_exists(d, "(SELECT 1)"));
    // The schema table does not list itself, so its own name is reported as missing.
    EXPECT_FALSE(tb::db::table_exists(d, "sqlite_master"));
    EXPECT_TRUE(tb::db::table_exists(d, "items"));
    auto lines = error_lines();
    // One line for each of the five names that were not found; successful look-ups log nothing.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "TB:tb::db::table_exists: no such table: usercfg");
}

TEST_F(sqlite_db, table_exists_takes_a_quote_as_part_of_the_name) {
    tb::db d(file());
    exec(d, "CREATE TABLE \"reader's notes\" (a TEXT)");
    EXPECT_TRUE(tb::db::table_exists(d, "reader's notes"));
    // Pasted between quotes in the SQL, this text would match every name; as a bound value it
    // matches none.
    EXPECT_FALSE(tb::db::table_exists(d, "x' OR name LIKE '%"));
    // Doubling a quote is an escape only inside SQL text. In a bound value it is two characters,
    // so the name differs.
    EXPECT_FALSE(tb::db::table_exists(d, "reader''s notes"));
}

} // namespace

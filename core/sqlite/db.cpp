/*
 * Wraps an SQLite connection and its prepared statements, turning error codes into a log line
 * followed by an exception. A statement is prepared on construction, bound, and then stepped
 * either by commit, which expects no rows, or by next_row in a loop. Both go through one stepping
 * function that waits and retries while the database is locked. Statements borrow the connection's
 * handle, so they must be destroyed before it.
 */
#include "core/sqlite/db.h"

#include "core/log/log.h"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tb {

namespace {

// Up to four attempts in all, with 3 x 40 = 120 ms of waiting before a call gives up.
const int busy_retries = 3;
const int busy_wait_ms = 40;

void sleep_ms_(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Gives an empty text rather than null, so the result can be streamed into a log line.
const char* error_message_(sqlite3* handle) {
    const char* msg = handle ? sqlite3_errmsg(handle) : nullptr;
    return msg ? msg : "";
}

} // namespace

db::db(const std::string& path) : busy_sleep(sleep_ms_) {
    int rc = sqlite3_open(path.c_str(), &handle);
    if (rc != SQLITE_OK) {
        // SQLite hands out a connection even when opening fails; it still has
        // to be closed.
        sqlite3_close(handle);
        // The destructor does not run when a constructor throws, so the handle has to be closed
        // and cleared here.
        handle = nullptr;
        log_line line("TB");
        line << "tb::db::db"
             << ": code=" << rc;
        line.flush_error();
        throw std::runtime_error("unable to open the database");
    }
}

db::~db() {
    sqlite3_close(handle);
}

// The wait function is copied now; changing the connection's later does not affect this statement.
db::stm::stm(::tb::db& connection, const std::string& text)
    : db(connection.handle), sql(text), busy_sleep(connection.busy_sleep) {
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        log_line line("TB");
        line << "tb::db::stm::stm"
             << ":unable to prepare, code=" << rc << ", stm: " << sql
             << " error msg: " << error_message_(db);
        line.flush_error();
        throw std::runtime_error("db: unable to prepare statement");
    }
}

db::stm::~stm() {
    sqlite3_finalize(stmt);
}

void db::stm::bind_failed_(int code) {
    log_line line("TB");
    line << "tb::db::stm::bind"
         << ":unable to bind, code=" << code << ", stm: " << sql;
    line.flush_error();
    throw std::runtime_error("db: unable to bind");
}

void db::stm::bind(int position, const std::string& text) {
    // Positions count from 0 here but from 1 in SQLite. Length -1 ends the text at its first zero
    // byte, and SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string may go
    // away before the step.
    int rc = sqlite3_bind_text(stmt, position + 1, text.c_str(), -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        bind_failed_(rc);
}

void db::stm::bind_int(int position, std::int32_t value) {
    int rc = sqlite3_bind_int(stmt, position + 1, value);
    if (rc != SQLITE_OK)
        bind_failed_(rc);
}

int db::stm::step_(const char* caller) {
    for (int attempt = 0;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return rc;
        // The counter moves only on a busy result: attempts 1 to 3 wait and loop, the fourth busy
        // result falls through to the error below.
        if (rc == SQLITE_BUSY && ++attempt <= busy_retries) {
            log_line line("TB");
            line << caller << ": retry, code=" << rc << ", stm: " << sql
                 << " error msg: " << error_message_(db);
            line.flush_error();
            if (busy_sleep)
                busy_sleep(busy_wait_ms);
            continue;
        }
        log_line line("TB");
        line << caller << ": code=" << rc << ", stm: " << sql
             << " error msg: " << error_message_(db);
        line.flush_error();
        throw std::runtime_error("unable to exec statement");
    }
}

void db::stm::commit() {
    int rc = step_("tb::db::stm::commit");
    // A row here means the statement was a query, which is treated as an error.
    if (rc == SQLITE_ROW) {
        log_line line("TB");
        line << "tb::db::stm::commit"
             << ": code=" << rc << ", stm: " << sql << " error msg: " << error_message_(db);
        line.flush_error();
        throw std::runtime_error("unable to exec statement");
    }
}

bool db::stm::next_row() {
    // Needed because SQLite restarts a finished statement when it is stepped again, which would
    // return the first row once more.
    if (done)
        return false;
    if (step_("tb::db::stm::next_row") == SQLITE_ROW)
        return true;
    done = true;
    return false;
}

std::string db::stm::column_text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt, column);
    // Copied at once, since SQLite's pointer is only valid until the next step or conversion. The
    // copy ends at the first zero byte.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bool db::table_exists(::tb::db& connection, const std::string& name) {
    try {
        // Temporary tables are listed in a schema table of their own, hence the union. Both halves
        // use ?1, so a single bind fills them.
        stm query(connection, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name "
                              "= ?1 COLLATE NOCASE "
                              "UNION ALL "
                              "SELECT 1 FROM sqlite_temp_master WHERE type IN ('table','view') AND "
                              "name = ?1 COLLATE NOCASE");
        query.bind(0, name);
        if (query.next_row())
            return true;
    } catch (const std::runtime_error&) {
        return false; // Discarded: the statement logged it
    }
    log_line line("TB");
    line << "tb::db::table_exists"
         << ": no such table: " << name;
    line.flush_error();
    return false;
}

} // namespace tb

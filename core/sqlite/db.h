// Thin layer over SQLite: one connection and its prepared statements.
//
// Failures are logged at ERROR under "TB" and thrown as std::runtime_error
// with a short fixed text. A database that another connection holds locked is
// stepped again up to three times, 40 ms apart, before that happens. The
// SQLite handles are public for what the layer does not wrap.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tb {

struct db {
    // Opens (creating when missing) the database file at `path` (UTF-8).
    explicit db(const std::string& path);
    db(const db&) = delete;
    db& operator=(const db&) = delete;
    // Closes the connection; every statement must be destroyed before.
    ~db();

    // One prepared statement; parameters and columns are numbered from 0.
    struct stm {
        // Compiles the first statement of `sql`; the rest of the text is ignored.
        stm(::tb::db& connection, const std::string& sql);
        stm(const stm&) = delete;
        stm& operator=(const stm&) = delete;
        ~stm();

        void bind(int position, const std::string& text);
        void bind_int(int position, std::int32_t value);

        // Steps to the end; for statements that return no rows.
        void commit();
        // Steps once: true when a row is ready, false at (and after) the end.
        bool next_row();
        // The column of the current row as text; empty for NULL.
        std::string column_text(int column) const;

        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        bool done = false;
        std::string sql;
        void (*busy_sleep)(int milliseconds) = nullptr; // copied from the connection

    private:
        // Steps with the busy retries; returns SQLITE_ROW or SQLITE_DONE.
        int step_(const char* caller);
        void bind_failed_(int code);
    };

    // True when a table (or view) of that name exists. The name is only ever
    // compared, never placed into SQL text.
    static bool table_exists(::tb::db& connection, const std::string& name);

    sqlite3* handle = nullptr;
    // How a statement waits between busy retries; tests replace it.
    void (*busy_sleep)(int milliseconds);
};

} // namespace tb

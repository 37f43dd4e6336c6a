// The user database "db.bin" and the pagination database "pgn.bin".
//
// Statements are prepared, bound and stepped one by one through the SQLite
// layer; each commits on its own. Outside values always go in as bindings.
#include "data/manager/user_store.h"

#include "core/itemtree/item_file.h"
#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/sqlite/db.h"
#include "core/text/unique_id.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace vqm {

namespace {

// Runs one statement with `texts` bound to its parameters in order.
void exec_(tb::db& database, const std::string& sql,
           std::initializer_list<std::string> texts = {}) {
    // Bind positions count from 0 here, so the first "?" takes the first text. Everything is bound
    // as text; where a column is declared INT, SQLite's column affinity turns "12" into the
    // integer 12 on storing and comparing.
    tb::db::stm s(database, sql);
    int position = 0;
    for (const std::string& text : texts)
        s.bind(position++, text);
    s.commit();
}

// The layer reads text only; numbers are read with SQLite's own integer read.
std::int32_t column_int_(const tb::db::stm& s, int column) {
    // Valid only while `s` stands on a row, that is after next_row() returned true. A NULL column
    // reads as 0.
    return sqlite3_column_int(s.stmt, column);
}

// True when SQLite found the file behind `d` to be no database or a damaged
// one. A full disk, a lock or a missing right is no damage: the file is
// sound and must stay where it is.
bool is_damaged_(const tb::db* d) {
    // A connection that was never made has no error code to ask, so it counts as not damaged and
    // its file is left alone.
    if (!d || !d->handle)
        return false;
    // The low byte is the primary result code; the bits above it only refine it.
    // SQLITE_CORRUPT_INDEX, for example, is 779, and 779 & 0xff gives 11, which is SQLITE_CORRUPT.
    // The code belongs to the latest call on the handle, so ask before using the connection again.
    const int code = sqlite3_errcode(d->handle) & 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

} // namespace

user_store::user_store(std::string anonymous_key, std::string site_root)
    : anonymous_key_(std::move(anonymous_key)), site_root_(std::move(site_root)) {}

// Defined here and not in the header, where tb::db is only declared: the unique_ptr members need
// the complete type to delete it.
user_store::~user_store() = default;

// The user key must be settled first, since pgn_path() builds on the user folder and throws for an
// unusable key. The pagination database is only opened here; its tables come from
// prepare_pagination().
void user_store::open_databases(const std::string& db_file) {
    damaged_user_db_.clear();
    db_.reset();
    pgn_.reset();
    pgn_ = std::make_unique<tb::db>(pgn_path());
    try {
        open_user_db_(db_file);
    } catch (const std::exception& e) {
        // A damaged user database is kept aside for recovery and a fresh one
        // made; what it held (the uploads still waiting among it) is lost
        // only now, and the log says so. Any other failure goes to the
        // caller with the file untouched.
        if (!is_damaged_(db_.get()))
            throw;
        // Closed before the rename, as an open connection would go on using the moved file. The
        // damage test above had to come first, because it reads the error code from this
        // connection.
        db_.reset();
        const std::string aside = db_file + ".damaged";
        std::error_code ec;
        // A file already kept under that name is replaced, so only the latest damaged database
        // remains. If the rename fails, the original SQLite error is rethrown and db_ stays null.
        std::filesystem::rename(db_file, aside, ec);
        if (ec)
            throw;
        log_line line(product_prefix);
        line << "vqm::appdata_manager::open_databases: the user database " << db_file
             << " is damaged (" << e.what() << "); it was moved aside to " << aside
             << " and a new one made: uploads that were still waiting are lost";
        line.flush_error();
        damaged_user_db_ = aside;
        // This second try stands outside the try block, so a failure with the new file goes
        // straight to the caller and cannot loop.
        open_user_db_(db_file);
    }
}

void user_store::open_user_db_(const std::string& db_file) {
    // Stored in db_ before any statement runs, so that when the schema step throws,
    // open_databases() still has the handle to read the error code from.
    db_ = std::make_unique<tb::db>(db_file);
    create_user_schema_();
    tb::db::stm(*db_, "PRAGMA synchronous=OFF;").commit();
    // 2 means MEMORY: temporary tables and indexes are kept out of files.
    tb::db::stm(*db_, "PRAGMA temp_store=2;").commit();
}

void user_store::prepare_pagination() {
    // Reaches the database through the member pgn_ each time, so the second run below works on the
    // new connection.
    auto prepare = [this] {
        create_pagination_schema_();
        tb::db::stm(*pgn_, "PRAGMA synchronous=OFF;").commit();
        tb::db::stm(*pgn_, "PRAGMA temp_store=2;").commit();
    };
    try {
        prepare();
    } catch (const std::exception& e) {
        // Page counts are a cache: a damaged one is made again from nothing.
        log_caught("vqm::appdata_manager::prepare_pagination: the pagination cache " + pgn_path() +
                       " is damaged and is rebuilt",
                   e);
        // The connection is closed before its file is removed. A failed removal is not reported
        // here: the old file is then opened again, and if it still cannot be used the second
        // prepare() throws to the caller.
        pgn_.reset();
        std::error_code ec;
        std::filesystem::remove(pgn_path(), ec);
        pgn_ = std::make_unique<tb::db>(pgn_path());
        prepare();
    }
}

void user_store::use_user_db(std::unique_ptr<tb::db> database) {
    db_ = std::move(database);
}

// Afterwards the locale and skin getters give their defaults, while the book history calls throw.
void user_store::close_user_db() {
    db_.reset();
}

void user_store::close_pagination_db() {
    pgn_.reset();
}

tb::db& user_store::user_db_() {
    if (!db_)
        throw std::runtime_error("appdata: the user database is not open");
    return *db_;
}

tb::db& user_store::pagination_db_() {
    if (!pgn_)
        throw std::runtime_error("appdata: the pagination database is not open");
    return *pgn_;
}

// Each table is tested by itself, so a file lacking some gets just those. An existing table is
// kept as it is: changing a CREATE text here does not change databases already made.
void user_store::create_user_schema_() {
    tb::db& d = user_db_();
    if (!tb::db::table_exists(d, "client_info")) {
        // The row is written only together with the table, so the client id lasts as long as the
        // database file; a file made anew gets a new id.
        exec_(d, "CREATE TABLE client_info (client_id CHAR(33), created CHAR(64))");
        const std::string created =
            hicl::time_text(boost::posix_time::second_clock::universal_time());
        exec_(d, "INSERT INTO client_info VALUES ('" + new_unique_id() + "','" + created + "')");
    }
    if (!tb::db::table_exists(d, "session"))
        exec_(d, "CREATE TABLE session (token CHAR(512), created CHAR(64), expires CHAR(64))");
    if (!tb::db::table_exists(d, "upload_jobs")) {
        exec_(d, "CREATE TABLE upload_jobs (id INTEGER PRIMARY KEY, remote_path CHAR(512), "
                 "remote_item char(512), temp_file CHAR(512), retry_cnt INT)");
    } else {
        // Every queued upload is tried again after a restart.
        tb::db::stm reset(d, "UPDATE upload_jobs SET retry_cnt=?");
        reset.bind_int(0, 0);
        reset.commit();
    }
    if (!tb::db::table_exists(d, "upload_sent"))
        exec_(d, "CREATE TABLE upload_sent (id INTEGER PRIMARY KEY, remote_item CHAR(512), "
                 "version CHAR(33))");
    if (!tb::db::table_exists(d, "book_history")) {
        // Nothing in the table forbids two rows with the same document and key;
        // write_book_history() keeps them single by looking before it inserts.
        exec_(d, "CREATE TABLE book_history (doc_vqid CHAR(33), key CHAR(33), value VARCHAR(512))");
        exec_(d, "CREATE INDEX i_book_history_doc_vqid ON book_history(doc_vqid)");
    }
    if (!tb::db::table_exists(d, "usercfg")) {
        // The column order matters: usercfg_value_() reads the value as column 1 of a "SELECT *".
        exec_(d, "CREATE TABLE usercfg (key CHAR(12), value VARCHAR(512))");
        exec_(d, "CREATE INDEX i_usercfg_name ON usercfg(key)");
        exec_(d, "INSERT INTO usercfg VALUES ('locale','en-us')");
        exec_(d, "INSERT INTO usercfg VALUES ('skin_name','default')");
    }
}

void user_store::create_pagination_schema_() {
    tb::db& p = pagination_db_();
    if (tb::db::table_exists(p, "pagination"))
        return;
    exec_(p, "CREATE TABLE pagination (  doc_vqid CHAR(33), style CHAR(16), volume INT, item_id "
             "VARCHAR(33), pagenum INT, item_volume INT, page_height INT)");
    exec_(p, "CREATE INDEX i_pagination_doc_vqid ON pagination(doc_vqid)");
    exec_(p, "CREATE INDEX i_pagination_item ON pagination(item_id)");
}

// `sql` must give the value as its second column. The fallback serves both a closed database and a
// missing row, but an SQLite error still reaches the caller.
std::string user_store::usercfg_value_(const char* sql, const char* fallback) {
    if (!db_)
        return fallback;
    tb::db::stm s(*db_, sql);
    return s.next_row() ? s.column_text(1) : std::string(fallback);
}

std::string user_store::get_locale() {
    return usercfg_value_("SELECT * FROM usercfg WHERE key='locale'", "en-us");
}

std::string user_store::get_skin_name() {
    return usercfg_value_("SELECT * FROM usercfg WHERE key='skin_name'", "default");
}

user_store::book_history user_store::read_book_history(const std::string& doc_id) {
    tb::db::stm s(user_db_(), "SELECT * FROM book_history WHERE doc_vqid=?");
    s.bind(0, doc_id);
    book_history values;
    // Columns are 0 doc_vqid, 1 key, 2 value. Should a key occur twice, the later row wins; an
    // unknown document gives an empty map.
    while (s.next_row())
        values[s.column_text(1)] = s.column_text(2);
    return values;
}

bool user_store::write_book_history(const std::string& doc_id, const book_history& values) {
    // Read once, outside the try: a closed database or failed read throws instead of returning
    // false. The snapshot stays right during the loop because the keys of `values` are unique.
    const book_history stored = read_book_history(doc_id);
    bool all_written = true;
    for (const auto& [key, value] : values) {
        try {
            if (stored.count(key) == 0)
                exec_(user_db_(), "INSERT INTO book_history (doc_vqid, key, value) VALUES (?,?,?)",
                      {doc_id, key, value});
            else
                exec_(user_db_(), "UPDATE book_history SET value=? WHERE doc_vqid=? AND key=?",
                      {value, doc_id, key});
        } catch (const std::exception& e) {
            // The other entries are still written; the caller learns that
            // this one was not.
            log_line line(product_prefix);
            line << "vqm::appdata_manager::write_book_history"
                 << ": key=" << key << ", " << e.what();
            line.flush_error();
            all_written = false;
        }
    }
    return all_written;
}

std::vector<user_store::pagination_table> user_store::load_pagination(const std::string& doc_id) {
    tb::db::stm s(pagination_db_(), "SELECT style, volume, item_id, pagenum, item_volume, "
                                    "page_height FROM pagination WHERE doc_vqid=?");
    s.bind(0, doc_id);
    std::vector<pagination_table> tables;
    while (s.next_row()) {
        const std::string style = s.column_text(0);
        const std::int32_t volume = column_int_(s, 1);
        auto table = tables.begin();
        // Rows of one table need not be adjacent. Rows for (a,1), (b,1), (a,1) give two tables,
        // the first holding the items of rows one and three.
        while (table != tables.end() && !(table->style == style && table->volume == volume))
            ++table;
        if (table == tables.end())
            table = tables.insert(tables.end(), pagination_table{style, volume, {}});
        // The numbers 3, 4 and 5 follow the SELECT list and fill page_info in its member order, so
        // the three must change together.
        table->items[s.column_text(2)] =
            page_info{column_int_(s, 3), column_int_(s, 4), column_int_(s, 5)};
    }
    return tables;
}

void user_store::store_page(const std::string& item_id, const std::string& doc_id,
                            const page_key& key, const page_info& info) {
    tb::db& p = pagination_db_();
    const std::string volume = std::to_string(key.volume);
    bool exists = false;
    {
        // The inner block finishes this read before the write below starts on the same connection.
        tb::db::stm s(p, "SELECT * FROM pagination WHERE doc_vqid=? AND style=? AND volume=? AND "
                         "item_id=?");
        s.bind(0, doc_id);
        s.bind(1, key.style);
        s.bind(2, volume);
        s.bind(3, item_id);
        exists = s.next_row();
    }
    // Both statements take their parameters in the same order, three counts and then the four key
    // columns, so one list of texts serves either.
    exec_(p,
          exists ? "UPDATE pagination SET pagenum=?, item_volume=?, page_height=? WHERE "
                   "doc_vqid=? AND style=? AND volume=? AND item_id=?"
                 : "INSERT INTO pagination (pagenum, item_volume, page_height, doc_vqid, style, "
                   "volume, item_id) VALUES (?,?,?,?,?,?,?)",
          {std::to_string(info.pagenum), std::to_string(info.item_volume),
           std::to_string(info.page_height), doc_id, key.style, volume, item_id});
}

void user_store::store_pages(const std::string& doc_id, const page_key& key,
                             const std::map<std::string, page_info>& items) {
    tb::db& p = pagination_db_();
    // As statements of their own, the rows would each write and remove the
    // database's journal: a book's count stores a hundred rows and more.
    exec_(p, "BEGIN");
    try {
        for (const auto& [item_id, info] : items)
            store_page(item_id, doc_id, key, info);
        exec_(p, "COMMIT");
    } catch (...) {
        // SQLite may already have rolled back by itself after some errors, and ROLLBACK then
        // fails. Catching that here lets the rethrow below pass on the error that stopped the
        // storing.
        try {
            exec_(p, "ROLLBACK");
        } catch (...) {
            log_caught("vqm::appdata_manager::store_pages: rolling back");
        }
        throw;
    }
}

void user_store::delete_page_item(const std::string& doc_id, const std::string& item_id) {
    try {
        // Removes the item's rows for every style and volume. pagination_db_() is called inside
        // the try, so its exception for a closed database is logged too.
        exec_(pagination_db_(), "DELETE FROM pagination WHERE doc_vqid=? AND item_id=?",
              {doc_id, item_id});
    } catch (...) {
        log_caught("vqm::appdata_manager::delete_page_item: deleting the item's rows");
    }
}

void user_store::delete_page_style(const std::string& doc_id, const page_key& key) {
    try {
        // Takes the rows of all items, but for this one style and volume; the document's other
        // tables stay.
        exec_(pagination_db_(), "DELETE FROM pagination WHERE doc_vqid=? AND style=? AND volume=?",
              {doc_id, key.style, std::to_string(key.volume)});
    } catch (...) {
        log_caught("vqm::appdata_manager::delete_page_style: deleting the style's rows");
    }
}

void user_store::delete_pagination(const std::string& doc_id) {
    try {
        exec_(pagination_db_(), "DELETE FROM pagination WHERE doc_vqid=?", {doc_id});
    } catch (...) {
        log_caught("vqm::appdata_manager::delete_pagination: deleting the document's rows");
    }
}

} // namespace vqm

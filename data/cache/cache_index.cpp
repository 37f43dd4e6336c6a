/*
 * Keeps the cache's index in two layers: rows in an SQLite table and, above them, a map of the
 * entries opened so far. A lookup asks the map first and then the table, and a row found by its
 * exact key is copied into the map. Changes go to both layers, so an open entry can be trusted
 * without a query. The total size is a running number in memory, adjusted as rows come and go and
 * measured from the files on disk. init_database must run before the other database calls, because
 * it creates the connection they use.
 */
#include "data/cache/cache_index.h"

#include "core/log/caught.h"
#include "core/log/log.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace bat {

namespace {

// The order matters: fill_record reads these columns by position, and find_archive_item appends
// remote_item after them as column 8.
const char* const select_columns = "SELECT local, type, format, whole_archive, last_synch, "
                                   "remote_modified, last_access, pending_action";

// Runs a statement without parameters or results on the connection itself.
void exec_plain(tb::db& db, const char* sql) {
    // The result code is not passed on and nothing is thrown, which lets the transaction's
    // destructor use this while an exception is unwinding.
    sqlite3_exec(db.handle, sql, nullptr, nullptr, nullptr);
}

// Fills `r` from a row of the select list above (columns 0 to 7).
void fill_record(cache_index::record& r, const tb::db::stm& row) {
    // Only stored fields are set. The key's path and item and the use count keep what the caller
    // had in `r`.
    r.local = row.column_text(0);
    r.key.kind = sqlite3_column_int(row.stmt, 1);
    r.key.format = sqlite3_column_int(row.stmt, 2);
    r.whole_archive = sqlite3_column_int(row.stmt, 3) != 0;
    r.last_synch = utc_time::from_text(row.column_text(4));
    r.remote_modified = row.column_text(5);
    r.last_access = utc_time::from_text(row.column_text(6));
    // NULL (every row written before anything was marked) reads as 0.
    r.local_change = sqlite3_column_int(row.stmt, 7) == 1;
}

void log_error(const char* where, const std::string& text, const std::string& path) {
    log_line line(product_prefix);
    line << where << ": " << text << ": " << path;
    line.flush_error();
}

} // namespace

// SQLite does not nest BEGIN, so two of these scopes must not overlap on one connection.
cache_index::transaction::transaction(tb::db& connection) : db(connection) {
    exec_plain(db, "BEGIN;");
}

cache_index::transaction::~transaction() {
    exec_plain(db, "END;");
}

void cache_index::init_database() {
    // SQLite creates a missing file but not a missing folder, so the folder has to exist by now;
    // download_cache::start_ sees to that.
    db = std::make_unique<tb::db>((fs::path(folder) / "cache.db").string());
    if (!tb::db::table_exists(*db, "system")) {
        tb::db::stm(*db, "CREATE TABLE system (name CHAR(33), value CHAR(64))").commit();
        // write_total_size only updates, so the row it looks for has to exist from the start.
        tb::db::stm insert(*db, "INSERT INTO system (name, value) VALUES (?,?)");
        insert.bind(0, "total_size");
        insert.bind_int(1, 0);
        insert.commit();
    }
    if (!tb::db::table_exists(*db, "items")) {
        // Nothing here makes path and item unique. insert_item keeps it to one row per item by
        // looking for a row before it adds one.
        tb::db::stm(*db, "CREATE TABLE items (local CHAR(512), type INT, remote_path CHAR(512), "
                         "remote_item CHAR(256), format INT, whole_archive INT, last_synch "
                         "CHAR(64), remote_modified CHAR(64), last_access CHAR(64), "
                         "pending_action INT )")
            .commit();
        tb::db::stm(*db, "CREATE INDEX i_remote_path ON items(remote_path)").commit();
        tb::db::stm(*db, "CREATE INDEX i_remote_item ON items(remote_item)").commit();
    }
    // Both settings belong to the connection and not to the file, so they are set at each open.
    // With synchronous off SQLite does not wait for the disk, which is faster but can cost data in
    // a power failure.
    tb::db::stm(*db, "PRAGMA synchronous=OFF;").commit();
    tb::db::stm(*db, "PRAGMA temp_store=2;").commit();
    log_line line(product_prefix);
    line << "bat::storage::init_database"
         << ": exit";
    line.flush_info();
}

void cache_index::read_db() {
    {
        log_line line(product_prefix);
        line << "bat::storage::read_db";
        line.flush_debug();
    }
    tb::db::stm query(*db, "SELECT value FROM system WHERE name=?");
    query.bind(0, "total_size");
    // Without a row the total stays at its initial 0.
    if (query.next_row()) {
        // Text that is no number, or one too large, makes stoll throw. It is caught here because
        // start_ would otherwise give up the whole index over a bad total.
        try {
            total_size = std::stoll(query.column_text(0));
        } catch (const std::exception& e) {
            log_caught("bat::storage::read_db: reading the total size", e);
            total_size = 0;
        }
    }
}

void cache_index::write_total_size() {
    tb::db::stm update(*db, "UPDATE system SET value=? WHERE name=?");
    update.bind(0, std::to_string(total_size));
    update.bind(1, "total_size");
    update.commit();
}

// The pointer leads into a std::map, so it stays valid while other entries are added and ends when
// this entry is erased.
cache_index::record* cache_index::find_open(const item_path& key) {
    auto it = records.find(id_of(key));
    return it == records.end() ? nullptr : &it->second;
}

bool cache_index::load_item(record& r) {
    if (record* open = find_open(r.key)) {
        // The caller gets a copy: changing `r`, its use count included, does not change the open
        // entry.
        r = *open;
        return true;
    }
    tb::db::stm query(*db, std::string(select_columns) +
                               " FROM items WHERE remote_path=? AND remote_item=? LIMIT 1");
    query.bind(0, r.key.path);
    query.bind(1, r.key.item);
    if (!query.next_row())
        return false;
    fill_record(r, query);
    // The whole of `r` becomes the open entry, so a use count set by the caller would go in too; a
    // fresh record brings 0.
    records[id_of(r.key)] = r;
    return true;
}

// Tries the open entry, then the exact row, then any row with the same path. If "b.txt" is asked
// for and only "a.txt" of that archive has a row, the result is true with the key's item changed
// to "a.txt".
bool cache_index::find_archive_item(record& r) {
    if (record* open = find_open(r.key)) {
        r = *open;
        return true;
    }
    {
        tb::db::stm query(*db,
                          std::string(select_columns) +
                              ", remote_item FROM items WHERE remote_path=? AND remote_item=?");
        query.bind(0, r.key.path);
        query.bind(1, r.key.item);
        if (query.next_row()) {
            fill_record(r, query);
            r.key.item = query.column_text(8);
            records[id_of(r.key)] = r;
            return true;
        }
    }
    tb::db::stm query(*db, std::string(select_columns) +
                               ", remote_item FROM items WHERE remote_path=? LIMIT 1");
    query.bind(0, r.key.path);
    if (!query.next_row())
        return false;
    fill_record(r, query);
    // This may be another entry than the one asked for, so it is not put in the map. If that entry
    // is open, its use count is not seen here.
    r.key.item = query.column_text(8);
    return true;
}

// An open item is known to have a row and is updated directly. Otherwise the table is asked first,
// since a row from an earlier run may not have been loaded yet.
void cache_index::insert_item(const record& r) {
    if (record* open = find_open(r.key)) {
        // Comparing as paths and not as text keeps the file when only the spelling differs, as in
        // "a//b" and "a/b". Without that, the copy just recorded would be deleted as the old one.
        if (fs::path(r.local) != fs::path(open->local) && !open->local.empty()) {
            std::error_code ec;
            const fs::file_status st = fs::status(open->local, ec);
            // Only files are removed; the folder of a whole archive is left in place. A failed
            // removal is logged and the record is still written.
            if (fs::exists(st) && !fs::is_directory(st)) {
                fs::remove(open->local, ec);
                if (ec)
                    log_error("bat::storage::insert_item", ec.message(), open->local);
            }
        }
        *open = r;
        // The whole entry was just replaced, use count included, so `r` should start as a copy
        // from load_item. The scope is declared before the statement so that the statement is
        // destroyed before "END;" runs.
        transaction scope(*db);
        tb::db::stm update(*db, "UPDATE items SET local=?, last_synch=?, remote_modified=?, "
                                "last_access=? WHERE remote_path=? AND remote_item=?");
        update.bind(0, r.local);
        update.bind(1, r.last_synch.text());
        update.bind(2, r.remote_modified);
        update.bind(3, r.last_access.text());
        update.bind(4, r.key.path);
        update.bind(5, r.key.item);
        update.commit();
        return;
    }
    records[id_of(r.key)] = r;
    transaction scope(*db);
    bool exists = false;
    {
        // The inner block ends this query before the same table is written.
        tb::db::stm query(*db, "SELECT * FROM items WHERE remote_path=? AND remote_item=? LIMIT 1");
        query.bind(0, r.key.path);
        query.bind(1, r.key.item);
        exists = query.next_row();
    }
    if (exists) {
        tb::db::stm update(*db,
                           "UPDATE items SET local=?, type=?, format=?, whole_archive=?, "
                           "last_synch=?, remote_modified=?, last_access=? WHERE remote_path=? "
                           "AND remote_item=?");
        update.bind(0, r.local);
        update.bind_int(1, r.key.kind);
        update.bind_int(2, r.key.format);
        update.bind_int(3, r.whole_archive ? 1 : 0);
        update.bind(4, r.last_synch.text());
        update.bind(5, r.remote_modified);
        update.bind(6, r.last_access.text());
        update.bind(7, r.key.path);
        update.bind(8, r.key.item);
        update.commit();
        return;
    }
    // pending_action is not in the list, so it stays NULL until write_local_change sets it.
    tb::db::stm insert(*db, "INSERT INTO items (local, type, format, whole_archive, last_synch, "
                            "remote_modified, last_access, remote_path, remote_item) VALUES "
                            "(?,?,?,?,?,?,?,?,?)");
    insert.bind(0, r.local);
    insert.bind_int(1, r.key.kind);
    insert.bind_int(2, r.key.format);
    insert.bind_int(3, r.whole_archive ? 1 : 0);
    insert.bind(4, r.last_synch.text());
    insert.bind(5, r.remote_modified);
    insert.bind(6, r.last_access.text());
    insert.bind(7, r.key.path);
    insert.bind(8, r.key.item);
    insert.commit();
    // The size is read from disk, so the copy must be in place before the item is inserted.
    total_size += get_filesize(r);
}

void cache_index::delete_item(const record& r) {
    // `r` is still read after this line, so it must be the caller's own copy and not a reference
    // into `records`.
    records.erase(id_of(r.key));
    transaction scope(*db);
    bool exists = false;
    {
        tb::db::stm query(*db,
                          "SELECT local FROM items WHERE remote_path=? AND remote_item=? LIMIT 1");
        query.bind(0, r.key.path);
        query.bind(1, r.key.item);
        exists = query.next_row();
    }
    // An item without a row leaves the total as it is.
    if (!exists)
        return;
    tb::db::stm erase(*db, "DELETE FROM items WHERE remote_path=? AND remote_item=?");
    erase.bind(0, r.key.path);
    erase.bind(1, r.key.item);
    erase.commit();
    // This measures the file itself, so the caller may delete the copy only after this call;
    // otherwise 0 would be subtracted.
    total_size -= get_filesize(r);
}

void cache_index::write_local_change(const record& r) {
    if (record* open = find_open(r.key))
        open->local_change = r.local_change;
    // A single statement is its own transaction in SQLite, so no scope is opened. For an unknown
    // item it matches no row and changes nothing.
    tb::db::stm update(*db, "UPDATE items SET pending_action=? WHERE remote_path=? AND "
                            "remote_item=?");
    update.bind_int(0, r.local_change ? 1 : 0);
    update.bind(1, r.key.path);
    update.bind(2, r.key.item);
    update.commit();
}

std::int64_t cache_index::get_filesize(const record& r) {
    // A whole archive's copy is a folder, which has no file size of its own, so the archive stands
    // for it: a 5 MB archive counts as 5 MB, however large its contents are.
    const std::string& measured = r.whole_archive ? r.key.path : r.local;
    if (measured.empty())
        return 0;
    std::error_code ec;
    const fs::file_status st = fs::status(measured, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) {
        // The file can vanish after the status call, so this result is checked again through `ec`.
        const std::uintmax_t size = fs::file_size(measured, ec);
        if (!ec)
            return static_cast<std::int64_t>(size);
    }
    // A missing file is an ordinary case and gives 0 silently; other errors are logged and also
    // give 0.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        log_line line(product_prefix);
        line << "get_filesize"
             << ": " << ec.message();
        line.flush_error();
    }
    return 0;
}

} // namespace bat

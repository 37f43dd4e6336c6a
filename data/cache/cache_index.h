// The index of the download cache: "cache.db" in the cache folder, and the
// entries opened since start kept in memory.
//
// Every cached item has one row saying where its local copy lives, when the
// copy was made and last handed out, and the source's modification text.
// An entry opened once stays in `records` until it is deleted, so repeated
// requests for an item cost no query, and its use count (never stored) lives
// there. Used only on the cache's own thread; nothing here locks.
#pragma once

#include "core/sqlite/db.h"
#include "core/tasks/storage_service.h"
#include "data/cache/utc_time.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace bat {

struct cache_index {
    // One cached item.
    struct record {
        record() = default;
        explicit record(const item_path& k) : key(k) {}

        std::string local; // the copy: a file, or a folder for a whole archive
        item_path key;
        utc_time last_synch;  // when the copy was last made from its source
        utc_time last_access; // when a requester last received it
        std::string remote_modified;
        bool whole_archive = false; // `local` is a folder with all entries of the archive
        // The copy holds a change made here that its source does not have
        // yet; stored as "pending_action" 1.
        bool local_change = false;
        int use_count = 0; // requesters holding the path; memory only
    };

    // "BEGIN;" at construction and "END;" at the end of the scope, also when
    // a statement inside threw (what was done is kept).
    struct transaction {
        explicit transaction(tb::db& connection);
        transaction(const transaction&) = delete;
        transaction& operator=(const transaction&) = delete;
        ~transaction();

        tb::db& db;
    };

    // Identity of an item: path and entry name, byte for byte.
    using item_id = std::pair<std::string, std::string>;
    static item_id id_of(const item_path& key) { return {key.path, key.item}; }

    explicit cache_index(std::string cache_folder) : folder(std::move(cache_folder)) {}

    // Opens "cache.db" in the folder, creating its tables when missing.
    void init_database();
    // Loads `total_size`.
    void read_db();
    // Stores `total_size`.
    void write_total_size();

    // True and `r` filled when the item of `r.key` is known; the open entry
    // wins over its row.
    bool load_item(record& r);
    // As load_item, or else filled from any row of the same archive (not
    // opened then); the key's `item` tells which row it was.
    bool find_archive_item(record& r);
    // Writes the record to its entry and its row; a copy replaced by another
    // file is deleted.
    void insert_item(const record& r);
    // Forgets the item: entry and row.
    void delete_item(const record& r);
    // Stores `r.local_change` in the open entry and the row of a known item.
    void write_local_change(const record& r);
    // Size of the copy (of the archive itself for a whole archive); 0 when
    // there is none.
    static std::int64_t get_filesize(const record& r);

    // The entry of an open item, or null.
    record* find_open(const item_path& key);

    std::string folder;
    std::unique_ptr<tb::db> db;
    std::map<item_id, record> records;
    std::int64_t total_size = 0;
};

} // namespace bat

// The user's store on this computer: one user's private folder under the
// product's data folder, the user database "db.bin" and the pagination
// database "pgn.bin", the book history and pagination rows kept there, the
// server paths of the user and of a document, and temporary files.
//
// Owned by the data manager (data/manager/appdata_manager.h), which settles
// the user key and opens the databases; the documents reach the store through
// their host. Everything runs on the manager's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tb {
struct db;
} // namespace tb

namespace vqm {

struct user_store {
    // The page count of one spine item for one page style and volume.
    struct page_info {
        std::int32_t pagenum = 0;
        std::int32_t item_volume = 0;
        std::int32_t page_height = 0;
    };
    // A page style name and the page volume a pagination was made for.
    struct page_key {
        std::string style;
        std::int32_t volume = 0;
    };
    // Every stored item of one document for one page key.
    struct pagination_table {
        std::string style;
        std::int32_t volume = 0;
        std::map<std::string, page_info> items; // by item id
    };
    using book_history = std::map<std::string, std::string>;
    using path_map = std::map<std::string, std::string>;

    // `anonymous_key` names the built-in anonymous account; `site_root` is
    // the site below which the user's pages are.
    user_store(std::string anonymous_key, std::string site_root);
    user_store(const user_store&) = delete;
    user_store& operator=(const user_store&) = delete;
    ~user_store();

    // ---- The user ----

    // The key of the user served: names the user folder, part of server
    // paths. Empty until the manager settles it.
    const std::string& user_key() const { return key_; }
    void set_user_key(const std::string& key) { key_ = key; }
    // The "usercfg" rows of "db.bin"; the defaults while it is not open.
    std::string get_locale();
    std::string get_skin_name();
    bool is_registered_user() const { return key_ != anonymous_key_; }
    // The anonymous account, and any user whose "db" folder exists here.
    bool is_known_user(const std::string& key) const;

    // ---- Folders and files ----
    // The product folder and the user folder are private to the owner
    // (0700). Each call creates what is missing of its folders and throws
    // when the user key cannot name a folder.

    std::string user_folder();
    std::string net_folder();
    std::string store_folder();
    std::string cache_folder();
    std::string skin_folder();
    std::string log_folder();
    // <user>/pending: what a document keeps of the changes to its item files
    // that could not be merged into them yet, one folder per document.
    std::string pending_folder();
    std::string cookie_path(); // <user>/net/cookie.txt
    std::string db_path();     // <user>/db/db.bin
    std::string pgn_path();    // <user>/db/pgn.bin
    // The cookie file's path, made without creating any folder; empty for
    // a key that cannot name a folder.
    std::string cookie_file() const;
    // <product>/app.cfg; nothing is created. Read before any manager exists.
    static std::string app_config_path();
    // <product>: the folder of every user's files; nothing is created.
    static std::string data_folder();
    // Writes "app.cfg" with the user key; skipped silently when the file
    // cannot be written, and for a key that cannot name a folder.
    void save_app_config();
    // A new empty file in the net folder named after the file name of
    // `server_path`.
    std::string create_temp_file(const std::string& server_path);
    // A new empty file in `folder`: the stem of `model`, "_", three random
    // groups of four hexadecimal digits joined by "-", the extension of
    // `model`. Throws "appdata: unable create temp file" after 10 attempts.
    static std::string make_unique_file(const std::string& folder, const std::string& model);
    // Whether `file_name` has the form `make_unique_file` gives.
    static bool is_unique_file_name(const std::string& file_name);
    // Removes what a killed run can leave behind in the user's folders, run
    // once at start with "db.bin" open: the temporary files of replaced item
    // files (cache and skin folders), the cookie file's temporaries, and the
    // files of the net folder in the form of `make_unique_file` that no
    // queued upload names. Only regular
    // files directly in those folders and with those names are touched; the
    // count removed is logged and returned.
    std::size_t clear_stale_temporaries();

    // ---- Server paths and document ids ----

    // The MD5 of title, author and identifier, in 32 lower-case hex digits.
    static std::string make_vqid(const std::string& title, const std::string& author,
                                 const std::string& identifier);
    // The document's path keys; "local_store" is a local folder (empty for
    // a doc id that cannot name one), the rest are server paths.
    path_map get_doc_paths(const std::string& doc_id);
    path_map get_user_paths() const;
    // The site's page of that name: only "wall" has one.
    std::string page_url(const std::string& name) const;

    // ---- Databases ----
    // Errors of the SQLite layer reach the caller except where said.

    // Opens "db.bin" at `db_file` and "pgn.bin", creates the user schema
    // (every queued upload back to waiting) and sets the user database's
    // pragmas. A damaged "db.bin" is moved aside (`damaged_user_db`) and a
    // new one made, with an ERROR line saying that waiting uploads are lost.
    void open_databases(const std::string& db_file);
    // Creates the pagination schema and sets its database's pragmas; a
    // damaged "pgn.bin" (a cache) is made anew with a WARN line.
    void prepare_pagination();
    // Where the damaged user database found at the last opening was kept;
    // empty when it was sound.
    const std::string& damaged_user_db() const { return damaged_user_db_; }
    // "db.bin" and "pgn.bin" while open, else null.
    tb::db* user_db() const { return db_.get(); }
    tb::db* pagination_db() const { return pgn_.get(); }
    // Takes `database` as "db.bin" (the owner's tests give one of their own).
    void use_user_db(std::unique_ptr<tb::db> database);
    void close_user_db();
    void close_pagination_db();

    book_history read_book_history(const std::string& doc_id);
    // Inserts or updates each entry; stored keys that `values` lacks stay.
    // An entry that fails is logged and skipped: false tells the caller.
    [[nodiscard]] bool write_book_history(const std::string& doc_id, const book_history& values);
    // The document's tables in the order their first rows come.
    std::vector<pagination_table> load_pagination(const std::string& doc_id);
    // Updates the row of (document, style, volume, item) or inserts it.
    void store_page(const std::string& item_id, const std::string& doc_id, const page_key& key,
                    const page_info& info);
    // store_page for every item, in one transaction: all rows are stored, or
    // none when one fails (which throws).
    void store_pages(const std::string& doc_id, const page_key& key,
                     const std::map<std::string, page_info>& items);
    // The deletes never fail: errors, and a database not open, are logged
    // (WARN) and go no further.
    void delete_page_item(const std::string& doc_id, const std::string& item_id);
    void delete_page_style(const std::string& doc_id, const page_key& key);
    void delete_pagination(const std::string& doc_id);

private:
    void create_user_schema_();
    void create_pagination_schema_();
    tb::db& user_db_();
    tb::db& pagination_db_();
    std::string usercfg_value_(const char* sql, const char* fallback);

    const std::string anonymous_key_;
    const std::string site_root_;
    std::string key_;
    std::unique_ptr<tb::db> db_;  // "db.bin"; absent until opened
    std::unique_ptr<tb::db> pgn_; // "pgn.bin"; absent until opened
    std::string damaged_user_db_;
    void open_user_db_(const std::string& db_file);
};

} // namespace vqm

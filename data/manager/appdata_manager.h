// The data manager of one user.
//
// `vqm::appdata_manager` serves every request of the program for the data of
// one user: the built-in anonymous account, a stored user or a user signing
// in. It owns that user's folder under the product's data folder, the user
// database "db.bin" and the pagination database "pgn.bin", and (once the
// online services run) the download cache and the transfer engine.
//
// Life: the owner creates it on the thread that services the owner's queue;
// its first queue item (`start_`) settles which user it serves and opens the
// databases of a user known on this computer; the owner learns the outcome
// through the notifications of `callbacks`, always posted to the manager's
// own queue. Everything else runs on that thread too; only the transfer
// engine and the download cache work elsewhere and post their results back.
//
// Built in stages. Routing requests by their tag (`send_`, `close_` and the
// work they keep) belongs to the request dispatch, and the online steps
// (`start_services`, `restore_session`, `signin_`) to the online session;
// both are marked below, with what they do until they are built.
#pragma once

#include "core/net/settings.h"
#include "core/tasks/aqueue.h"
#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tb {
struct db;
namespace ft {
struct engine;
}
} // namespace tb

namespace vqm {

struct appdata_manager : bat::data_manager {
    // Which user to serve, as the owner orders it at construction.
    struct user_mode {
        enum value : std::int32_t {
            stored_user = 0, // a user known by `user_key`
            anonymous = 1,   // the built-in anonymous account
            signing_in = 2,  // a user signing in with `user_name` and `password`
        };
        std::int32_t mode = anonymous;
        std::string user_name;
        std::string password;
        std::string user_key;
    };

    // The owner's notifications; an empty one is never posted.
    struct callbacks {
        // The server rejected the session token or a sign-in, or a user name
        // cannot be used.
        std::function<void()> token_expired;
        // A server call failed in transport; a reconnection is scheduled.
        std::function<void()> connection_lost;
        // A newer UI string table arrived.
        std::function<void(std::shared_ptr<std::stringstream>)> strings_updated;
        // Kept for the owner; never posted.
        std::function<void()> skin_updated;
        // The user's databases have just been opened.
        std::function<void()> started;
        // Offline, and this computer holds no data of the user.
        std::function<void()> unknown_user;
        // The server refused an upload of this server item as not authorized.
        std::function<void(const std::string&)> upload_error;
        // A session token was verified.
        std::function<void()> signed_in;
    };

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

    // Creates the queue "data_manager" under `parent`, posts `start_` and
    // opens the connection "upload" on itself.
    appdata_manager(tb::aqueue& parent, const user_mode& order, bool go_online,
                    const callbacks& notify);
    // Closes "upload", writes "app.cfg", drops the online work and closes the
    // databases. On the thread that services `parent`.
    ~appdata_manager() override;

    void process(connection* c, std::int32_t id, const request& r) override { send_(c, id, r); }
    void cancel(connection* c) override { close_(c); }

    // ---- Start-up ----

    // The first item on the manager's queue: settles the user key, opens
    // the databases of a known user, then restores the session or signs in
    // (online) or reports an unknown user (offline). A key that cannot name
    // a folder is refused before anything is made.
    void start_();
    // Moves the process log into the user's folder, starts the online
    // services when there is no transfer engine, opens and prepares both
    // databases and posts `started`. Does nothing once "db.bin" is open.
    void init_database();

    // ---- The user ----

    // The key of the user served: names the user folder, part of server paths.
    const std::string& user_key() const { return key_; }
    static const char* platform_name() { return "win"; }
    static const char* app_version() { return "1.0.124"; }
    // The "usercfg" rows of "db.bin"; the defaults while it is not open.
    std::string get_locale();
    std::string get_skin_name();
    bool is_registered_user() const { return key_ != anonymous.key; }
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
    std::string cookie_path(); // <user>/net/cookie.txt
    std::string db_path();     // <user>/db/db.bin
    std::string pgn_path();    // <user>/db/pgn.bin
    // <product>/app.cfg; nothing is created.
    std::string app_config_path() const;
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

    book_history read_book_history(const std::string& doc_id);
    // Inserts or updates each entry; stored keys that `values` lacks stay.
    // An entry that fails is logged and skipped: false tells the caller.
    [[nodiscard]] bool write_book_history(const std::string& doc_id, const book_history& values);
    // The document's tables in the order their first rows come.
    std::vector<pagination_table> load_pagination(const std::string& doc_id);
    // Updates the row of (document, style, volume, item) or inserts it.
    void store_page(const std::string& item_id, const std::string& doc_id, const page_key& key,
                    const page_info& info);
    // The deletes never fail: errors, and a database not open, are ignored.
    void delete_page_item(const std::string& doc_id, const std::string& item_id);
    void delete_page_style(const std::string& doc_id, const page_key& key);
    void delete_pagination(const std::string& doc_id);

    // ---- Request dispatch (data/manager/request_dispatch.cpp) ----
    // To be filled by the request routing. Until then no tag is routed, so
    // every request stays unanswered, as one with an unknown tag does.

    // `process`: routes one request by its tag.
    void send_(connection* c, std::int32_t id, const request& r);
    // `cancel`: drops the work of a closed connection, then destroys it.
    void close_(connection* c);
    // At destruction: cancels the server calls in flight and drops every
    // transaction. Nothing to drop yet.
    void drop_requests_();

    // ---- Online session (data/manager/online_session.cpp) ----
    // To be filled by the online session. Until then the manager works
    // offline whatever `online` says: these do nothing.

    // Creates the download cache, and the transfer engine while online.
    virtual void start_services();
    // Resumes a known user's stored session.
    virtual void restore_session();
    // Signs in with the user mode's name and password.
    virtual void signin_();
    // The transfer engine thread's exception handler: logs, goes on.
    bool on_except_(const std::exception& e);

    // ---- State ----

    // Read from the settings once, at construction.
    const tb::ft::anonymous_account anonymous;
    const std::string site_root;

    bool online;
    std::int32_t signed_in = 0; // 1 while a verified session exists
    std::int32_t reconnect_attempts = 0;
    std::string auth_token; // sent with server calls; empty when none
    user_mode mode;
    callbacks notifications;

    std::unique_ptr<tb::db> db;  // "db.bin"; absent until opened
    std::unique_ptr<tb::db> pgn; // "pgn.bin"; absent until opened
    std::shared_ptr<bat::storage> storage;
    std::shared_ptr<tb::ft::engine> ft;
    // The jobs it started in the download cache.
    std::unique_ptr<bat::storage::job_owners> storage_owners;
    // Owner tokens of its own delayed calls.
    tb::aqueue::delayed_owners owners;
    // Its own connection, for work that must outlive a client.
    connection* upload = nullptr;

private:
    // Posts `f` to the manager's queue unless it is empty.
    void notify_(const std::function<void()>& f);
    void create_user_schema_();
    void create_pagination_schema_();
    tb::db& user_db_();
    tb::db& pagination_db_();
    std::string usercfg_value_(const char* sql, const char* fallback);

    std::string key_;
};

} // namespace vqm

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
// The request dispatch and its transactions, the resource transactions, the
// online session and the upload queue are here.
#pragma once

#include "core/net/api_account.h"
#include "core/net/ft.h"
#include "core/net/settings.h"
#include "core/tasks/aqueue.h"
#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"
#include "data/cache/utc_time.h"
#include "data/manager/user_store.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tb {
struct db;
} // namespace tb

namespace jj::xml {
struct empty;
template <class Tag> struct dom_t;
} // namespace jj::xml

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

    // What the site's pages (the wall, the forums) load with while a session
    // is verified: the deployment's Basic credentials and the session's
    // cookie file, for the pages below `site_root` only. All empty once the
    // session has ended.
    struct page_access {
        std::string site_root;
        std::string user;
        std::string password;
        std::string cookie_file;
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
        // The page host's credentials for the site: given when a session is
        // verified, emptied at sign-out.
        std::function<void(const page_access&)> page_access_changed;
    };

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
    // Virtual for the owner's tests.
    virtual void init_database();

    // ---- The user ----

    // The user's store: folders, databases, server paths (user_store.h).
    user_store& store() { return store_; }
    const user_store& store() const { return store_; }
    // The key of the user served: names the user folder, part of server paths.
    const std::string& user_key() const { return store_.user_key(); }
    bool is_registered_user() const { return store_.is_registered_user(); }
    static const char* platform_name() { return "win"; }
    static const char* app_version() { return "1.0.124"; }
    // <product>/app.cfg; nothing is created. Read before any manager exists.
    static std::string app_config_path() { return user_store::app_config_path(); }

    // ---- Request dispatch (data/manager/request_dispatch.cpp) ----
    // Every request is routed by its tag: most become a transaction (`tproc`,
    // data/manager/tproc.h), a few are answered at once, and "netapi" is a
    // signed REST call carried out here. Transactions stay in `transactions`
    // until they have answered; a started write or remove of a server path
    // holds back the reads of that path until it is done.

    // The server-call record of one REST call in flight.
    struct ft_trans {
        ft_trans(bat::data_manager::connection* c, std::int32_t k)
            : connection(c), kind(k), body(std::make_shared<std::stringstream>()) {}

        bat::data_manager::connection* connection; // the client of a "netapi" call; none else
        std::int32_t kind;                         // 0 "netapi" and sign-out, 1 token calls
        std::shared_ptr<std::stringstream> body;   // the reply body as it arrives
        // A "netapi" call's request id and user_id, to answer it when the
        // call is dropped.
        std::int32_t id = 0;
        std::string user_id;
    };
    struct tproc;

    // What the server's reply document says: status 0 with the "result"
    // element, or -1 with the document element (a status other than 0) or
    // with no node (no reply document at all).
    struct parsed_reply {
        std::int32_t status = -1;
        std::shared_ptr<jj::xml::dom_t<jj::xml::empty>> node;
    };
    static parsed_reply parse_reply(std::istream& input);
    // True when the parsed text was a reply document (an element with a
    // "status" child), whatever its status.
    static bool is_reply_document(const parsed_reply& parsed);

    // `process`: routes one request by its tag.
    void send_(connection* c, std::int32_t id, const request& r);
    // `cancel`: drops the work of a closed connection, then destroys it.
    // Its writes and removes not yet answered go on, re-sent on "upload".
    void close_(connection* c);
    // A transaction of `c` answered request `id`: drops it and starts the
    // next one waiting on its path.
    void erase_(connection* c, std::int32_t id);
    // The end of a client's REST call, and its body chunks.
    void on_page_request_status(const std::shared_ptr<ft_trans>& record, const request& r,
                                connection* c, std::int32_t id, tb::ft::status s,
                                const std::string& text);
    void on_page_request_data(const std::shared_ptr<ft_trans>& record,
                              const std::shared_ptr<std::vector<char>>& chunk);
    // A shutdown still draining after its time: completes it.
    void on_shutdown_timeout();
    // True while a transaction of the upload queue ("upload") exists.
    bool has_upload_transaction() const;
    // Removes `record` from the server-call list when it is there.
    void remove_call(const std::shared_ptr<ft_trans>& record);
    // At destruction: cancels the server calls in flight and drops every
    // transaction.
    void drop_requests_();

    // The route of "write_file_internal", also taken directly by a write for
    // the upload of its snapshot: queues the upload of "temp_file" to the
    // request path. False when the request is refused or nothing was queued.
    [[nodiscard]] virtual bool write_internal_(const request& r);

    // The REST endpoint and the file API below the site root.
    std::string rest_url() const { return site_root + "services/api/rest/xml/"; }
    std::string file_api_url() const { return site_root + "api/"; }
    // The built-in resources: "res" in the application folder.
    static std::wstring resources_path();
    // The key of the UI string table of the user's locale on the back-end
    // host.
    bat::item_path strings_key();

    // ---- Online session (data/manager/online_session.cpp) ----
    // A registered user signs in with name and password for a session token,
    // which is verified, kept in "db.bin" (table "session") and renewed past
    // half its lifetime; transport failures are retried after a growing
    // delay; a sign-out deletes the token on the server. The anonymous
    // account never uses a token.

    // Creates the download cache, and the transfer engine while online. A
    // user this computer does not know yet (a first sign-in) gets only an
    // engine without cookie file: its folders are made once a token arrives.
    virtual void start_services();
    // Resumes a known user's stored session: verifies it, or renews it past
    // half its lifetime; signs in when none is stored.
    virtual void restore_session();
    // Signs in with the user mode's name and password, after a sign-out of
    // any session still held.
    virtual void signin_();
    // Arms the next attempt after a transport failure: 250 ms doubled per
    // attempt, at most `reconnect_limit_ms`.
    virtual void schedule_reconnect();
    // The delay of attempt `attempt` (1 for the first).
    std::int64_t reconnect_delay_ms(std::int32_t attempt) const;
    // The REST calls of the session and their results.
    void request_token();
    void renew_token(const std::string& token);
    void verify_token(const std::string& token);
    void on_token_request_status(const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                                 const std::string& text);
    void on_token_verify_status(const std::shared_ptr<ft_trans>& record, const std::string& token,
                                tb::ft::status s, const std::string& text);
    // Drops every server call in flight (answering clients' "netapi" calls
    // as failed), deletes the session on the server and here, then posts
    // `continuation` (may be empty).
    void signout(std::function<void()> continuation);
    void on_signout_status(const std::shared_ptr<ft_trans>& record,
                           const std::function<void()>& continuation);
    void on_signout_timeout(const std::shared_ptr<ft_trans>& record,
                            const std::function<void()>& continuation);
    // Before the owner destroys the manager: lets the transactions end (at
    // most 5 s), signs out when asked, then posts `done` (may be empty).
    void shutdown(std::function<void()> done, bool sign_out);
    // Deletes the transfer engine's cookie file.
    void clear_cookies();
    // Deletes every stored session but `token`'s, and forgets the token in
    // use; with an empty token only the latter.
    void clear_online_session(const std::string& token);
    // Deletes every stored session and forgets the token in use.
    void delete_sessions();
    // The transfer engine thread's exception handler: logs, goes on.
    bool on_except_(const std::exception& e);
    // The download cache's notifications: a transfer failed (a reconnection
    // is asked for), or one was refused as not authorized.
    void on_cache_failure();
    void on_cache_not_authorized();
    // Revalidates the cached UI string table in the background (online);
    // a table that arrives is posted to the owner as `strings_updated`.
    void refresh_strings();
    void on_string_update(tb::owner_token token, const std::string& path);

    // ---- Upload queue (data/manager/upload_queue.cpp) ----
    // Every write of a registered user leaves a snapshot of the new content
    // in the net folder and a row of "upload_jobs" in "db.bin"; the rows
    // survive restarts and lost connections. The queue sends them one at a
    // time, oldest first, on the connection "upload", and only under a
    // verified session: it reads the server's copy through the download
    // cache, closes every queued job of that file whose snapshot is older
    // than that copy, and uploads the job's snapshot. A job leaves the queue
    // when it is closed (uploaded, refused, superseded or without its
    // snapshot), together with its snapshot; `retry_cnt` 0 marks a waiting
    // job. A job answered "not authorized", or whose transfer failed, waits
    // for the next verified session. While a file has queued jobs, its
    // cached copy is marked as changed here (bat::storage::set_local_change),
    // so that no older server copy replaces the change before it is sent.

    // One row of "upload_jobs", named by its three columns.
    struct upload_entry {
        std::string remote_path; // the file API address
        std::string remote_item; // the server path
        std::string temp_file;   // the snapshot
        bool operator==(const upload_entry& o) const {
            return remote_path == o.remote_path && remote_item == o.remote_item &&
                   temp_file == o.temp_file;
        }
    };

    // Queues the upload of `temp_file` to `remote_item` at `remote_path`
    // (retry_cnt 0) and starts the queue. Throws when the row cannot be
    // written.
    virtual void upload_job(const std::string& remote_path, const std::string& remote_item,
                            const std::string& temp_file);
    // Starts the oldest waiting job, unless a job is in progress, the
    // manager is offline or not signed in, or "db.bin" is not open. Run 1 s
    // after a session is verified and after each closed job.
    virtual void start_upload();
    // Removes the job's snapshot and row, and schedules the next start.
    void close_upload(const upload_entry& job);
    // Marks the cached copy of every file with queued jobs, as the writes
    // did: jobs left by an earlier run keep their changes too.
    void mark_queued_copies_();
    // Puts the job back to waiting.
    void reset_upload_retry(const upload_entry& job);
    // The results of the job's read of the server copy and of its upload.
    void on_upload_online(const upload_entry& job, const reply& answer);
    void on_upload_complete(const upload_entry& job, const reply& answer);
    // Sends the job's upload.
    void send_upload_(const upload_entry& job);
    // The job in progress, if any.
    std::optional<upload_entry> upload_running;
    // The delayed starts of the queue.
    tb::owner_token upload_owner;

    // ---- State ----

    // Read from the settings once, at construction.
    const tb::ft::anonymous_account anonymous;
    const std::string site_root;
    const tb::ft::api_account api;
    const tb::ft::basic_credentials basic;
    const std::string backend_root; // ends in "/"
    const std::string ca_file;      // empty: the system's authorities
    const std::int64_t reconnect_limit_ms;
    // Where the built-in resources are read: `resources_path()`.
    std::string res_folder;
    // The current UTC time; sessions are stored and aged by it.
    std::function<bat::utc_time()> utc_clock;

    bool online;
    std::int32_t signed_in = 0; // 1 while a verified session exists
    std::int32_t reconnect_attempts = 0;
    std::string auth_token; // sent with server calls; empty when none
    user_mode mode;
    callbacks notifications;

    std::shared_ptr<bat::storage> storage;
    std::shared_ptr<tb::ft::engine> ft;
    // The jobs it started in the download cache.
    std::unique_ptr<bat::storage::job_owners> storage_owners;
    // Owner tokens of its own delayed calls.
    tb::aqueue::delayed_owners owners;
    // The pending reconnection's delayed calls; empty when none.
    tb::owner_token reconnect_owner;
    // The time-outs of sign-outs.
    tb::owner_token signout_owner;
    // Its own connection, for work that must outlive a client.
    connection* upload = nullptr;
    // Every transaction in order of creation, running or waiting.
    std::vector<std::shared_ptr<tproc>> transactions;
    // The REST calls in flight.
    std::vector<std::shared_ptr<ft_trans>> calls;
    // A shutdown waiting for the transactions to end, and what it then runs.
    bool shutdown_pending = false;
    std::function<void()> shutdown_done;

private:
    // Posts `f` to the manager's queue unless it is empty.
    void notify_(const std::function<void()>& f);
    // Posts the page host's credentials (empty ones when `on` is false).
    void notify_page_access_(bool on);
    // Makes a signed REST call of the session; its result goes to `done`
    // on the manager's queue. The record is listed in `calls`.
    std::shared_ptr<ft_trans> session_call_(
        std::int32_t kind, const char* method,
        const std::vector<std::pair<std::string, std::string>>& fields,
        std::function<void(const std::shared_ptr<ft_trans>&, tb::ft::status, const std::string&)>
            done);
    bool listed_(const std::shared_ptr<ft_trans>& record) const;
    user_store store_;
};

} // namespace vqm

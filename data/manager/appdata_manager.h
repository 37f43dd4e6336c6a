// The data manager of one user.
//
// `vqm::appdata_manager` serves every request of the program for the data of
// one user: the built-in anonymous account, a stored user or a user signing
// in. It settles which user that is and owns the parts that do the work:
// - the user's store (user_store.h): the user's folder, the databases
//   "db.bin" and "pgn.bin", server paths and temporary files;
// - the online session (online_session.h): the transfer engine and the
//   download cache, the session token, reconnection and sign-out;
// - the request router (request_router.h): `process` and `cancel`, the
//   routing table and the transactions;
// - the upload queue (upload_queue.h): the user's writes on their way to
//   the server.
// A part takes the steps of another that would tie the two both ways
// through the manager (manager_steps.h).
//
// Life: the owner creates it on the thread that services the owner's queue;
// its first queue item (`start_`) settles which user it serves and opens the
// databases of a user known on this computer; the owner learns the outcome
// through the notifications of `callbacks`, always posted to the manager's
// own queue. Everything else runs on that thread too; only the transfer
// engine and the download cache work elsewhere and post their results back.
#pragma once

#include "core/tasks/aqueue.h"
#include "data/broker/connection.h"
#include "data/manager/manager_notices.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/request_router.h"
#include "data/manager/upload_queue.h"
#include "data/manager/user_store.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vqm {

struct appdata_manager : bat::data_manager, manager_steps {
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
    using callbacks = manager_callbacks;
    using page_access = vqm::page_access;

    // Creates the queue "data_manager" under `parent`, posts `start_` and
    // opens the connection "upload" on itself.
    appdata_manager(tb::aqueue& parent, const user_mode& order, bool go_online,
                    const callbacks& notify);
    // Closes "upload", writes "app.cfg" (unless `names_last_user` is off),
    // drops the online work and closes the databases. On the thread that
    // services `parent`.
    ~appdata_manager() override;

    void process(connection* c, std::int32_t id, const request& r) override {
        router_.send_(c, id, r);
    }
    void cancel(connection* c) override { router_.close_(c); }

    // ---- Start-up ----

    // The first item on the manager's queue: settles the user key, opens
    // the databases of a known user, then restores the session or signs in
    // (online) or reports an unknown user (offline). A key that cannot name
    // a folder is refused before anything is made.
    void start_();
    // Moves the process log into the user's folder, starts the online
    // services when there is no transfer engine, opens and prepares both
    // databases and posts `started`. Does nothing once "db.bin" is open.
    // When the user's files cannot be made or written (a full disk), the
    // start cannot go on: throws `start_failed_text()`, the cause logged.
    void init_database() override;
    // What the user is told when a start ends because the program's files
    // in the user's data folder could not be written (or read).
    static std::string start_failed_text();
    // Before the owner destroys the manager: lets the transactions end (at
    // most 5 s), signs out when asked, then posts `done` (may be empty).
    void shutdown(std::function<void()> done, bool sign_out);

    // ---- The steps the parts take through the manager ----
    // Each forwards to the part that owns it; the owner's tests override
    // them to watch or hold a step.

    // A new cache learns at once what the upload queue holds (once "db.bin"
    // is open): which copies wait for an upload, and the versions sent.
    void start_services() override {
        session_.start_services();
        uploads_.mark_queued_copies_();
    }
    void restore_session() override { session_.restore_session(); }
    void signin_() override { session_.signin_(); }
    void schedule_reconnect() override { session_.schedule_reconnect(); }
    void start_upload() override { uploads_.start_upload(); }
    bool write_internal_(const request& r) override { return uploads_.write_internal_(r); }
    void drop_uploads(const std::string& remote_item) override {
        uploads_.drop_uploads(remote_item);
    }
    bool queue_removal(const std::string& remote_item) override {
        return uploads_.queue_removal(remote_item);
    }
    void on_shutdown_timeout() override { router_.on_shutdown_timeout(); }

    // ---- The parts ----

    user_store& store() { return store_; }
    online_session& session() { return session_; }
    request_router& router() { return router_; }
    upload_queue& uploads() { return uploads_; }
    const manager_settings& settings() const { return settings_; }
    // The notifications; the owner may drop one it no longer wants.
    callbacks& notifications() { return notices_.callbacks(); }
    // The user as settled by `start_`.
    const user_mode& mode() const { return mode_; }
    // Whether the destruction writes this manager's user into "app.cfg" as
    // the user the next start resumes (a completed sign-in always does). The
    // owner turns it off for a manager that serves only while another user
    // starts, whose end must not put back the user before the sign-in.
    bool names_last_user = true;

    // ---- Forwarded ----

    // The key of the user served: names the user folder, part of server paths.
    const std::string& user_key() const { return store_.user_key(); }
    bool is_registered_user() const { return store_.is_registered_user(); }
    static const char* platform_name() { return manager_settings::platform_name(); }
    static const char* app_version() { return manager_settings::app_version(); }
    // <product>/app.cfg; nothing is created. Read before any manager exists.
    static std::string app_config_path() { return user_store::app_config_path(); }
    // The built-in resources: "res" in the application folder.
    static std::wstring resources_path() { return request_router::resources_path(); }

private:
    // The body of `init_database`; throws what failed.
    void open_user_files_();

    const manager_settings settings_;
    notifier notices_;
    user_mode mode_;
    user_store store_;
    online_session session_;
    request_router router_;
    upload_queue uploads_;
};

} // namespace vqm

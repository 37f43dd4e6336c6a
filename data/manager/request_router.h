// The data manager's request router: its side of the broker.
//
// Every request is routed by its tag through one table: the tag, what makes
// its transaction (`tproc`, data/manager/tproc.h) or answers the request
// itself, and whether the transaction may wait. A request whose tag is not
// in the table is logged and gets no answer. Transactions stay in the list
// until they have answered; a started write or remove of a server path
// holds back the transactions that may wait (the reads) of that path until
// it is done. A connection that closes takes its work with it, but its
// writes and removes not yet answered go on, re-sent on the manager's own
// connection "upload".
//
// Owned by the data manager (data/manager/appdata_manager.h), which forwards
// `process` and `cancel` here; everything runs on the manager's thread.
#pragma once

#include "core/tasks/aqueue.h"
#include "data/broker/data_manager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqm {

struct manager_settings;
struct manager_steps;
struct notifier;
struct online_session;
struct tproc;
struct user_store;

struct request_router {
    using connection = bat::data_manager::connection;
    using request = bat::data_manager::request;

    // `broker` is the manager this router serves.
    request_router(bat::data_manager& broker, tb::aqueue& queue, const manager_settings& settings,
                   user_store& store, online_session& session, const notifier& notices,
                   manager_steps& steps);
    request_router(const request_router&) = delete;
    request_router& operator=(const request_router&) = delete;
    ~request_router();

    // `process`: routes one request by its tag.
    void send_(connection* c, std::int32_t id, const request& r);
    // `cancel`: drops the work of a closed connection, then destroys it.
    // Its writes and removes not yet answered go on, re-sent on "upload".
    void close_(connection* c);
    // A transaction of `c` answered request `id`: drops it and starts the
    // next one waiting on its path.
    void erase_(connection* c, std::int32_t id);
    // True when a started transaction holds `r` back: a write or remove of
    // its server path, or for a removal an upload of it.
    bool held_back_(const request& r) const;

    // The manager's own connection "upload", for work that must outlive a
    // client: opened on the manager once it has posted its start, null
    // before and once closed.
    void open_upload_connection();
    connection* upload_connection() const { return upload_; }
    // At the manager's end: closes "upload" as any closed connection.
    void close_upload_connection();
    // At the manager's end: cancels the server calls in flight and drops
    // every transaction.
    void drop_requests_();
    // True while a transaction of the upload queue ("upload") exists.
    bool has_upload_transaction() const;
    // Every transaction in order of creation, running or waiting.
    const std::vector<std::shared_ptr<tproc>>& transactions() const { return transactions_; }

    // ---- Shutdown ----

    // Lets the transactions end before a shutdown: starts the waiting ones
    // and posts `done` once the last is erased, or after 5 s at most.
    void drain(std::function<void()> done);
    // A shutdown still draining after its time: completes it.
    void on_shutdown_timeout();

    // ---- What the transactions use ----

    tb::aqueue& queue() { return queue_; }
    const manager_settings& settings() const { return settings_; }
    user_store& store() { return store_; }
    online_session& session() { return session_; }
    manager_steps& steps() { return steps_; }
    // Where the built-in resources are read: `resources_path()`, unless the
    // owner's tests name another folder.
    const std::string& resources_folder() const { return res_folder_; }
    void set_resources_folder(const std::string& folder) { res_folder_ = folder; }
    // The built-in resources: "res" in the application folder.
    static std::wstring resources_path();

    // What the manager tells its owner.
    const notifier& notices() const { return notices_; }

private:
    // The request being routed.
    struct routed {
        connection* c;
        std::int32_t id;
        const request& r;
    };
    // One row of the routing table. `make` returns the request's
    // transaction, or null when it answered or handed on the request itself.
    struct route {
        const char* tag;
        std::shared_ptr<tproc> (request_router::*make)(const routed& x);
        bool may_wait; // waits behind a started write or remove of its path
    };
    static const route routes_[];

    std::shared_ptr<tproc> make_cfg_(const routed& x);
    std::shared_ptr<tproc> make_strings_(const routed& x);
    std::shared_ptr<tproc> make_skin_(const routed& x);
    std::shared_ptr<tproc> make_page_(const routed& x);
    std::shared_ptr<tproc> call_netapi_(const routed& x);
    std::shared_ptr<tproc> clear_page_cache_(const routed& x);
    std::shared_ptr<tproc> clear_file_cache_(const routed& x);
    std::shared_ptr<tproc> make_read_(const routed& x);
    std::shared_ptr<tproc> make_read_internal_(const routed& x);
    std::shared_ptr<tproc> make_copy_(const routed& x);
    std::shared_ptr<tproc> make_remove_(const routed& x);
    std::shared_ptr<tproc> write_internal_(const routed& x);
    std::shared_ptr<tproc> make_write_(const routed& x);
    std::shared_ptr<tproc> make_upload_(const routed& x);

    // Answers the request at once.
    void answer_(const routed& x, std::int32_t type, std::int32_t status);
    // Logs the refusal and answers it.
    void refuse_(const routed& x);
    // The copy every route that reaches the server works on: with the
    // session's token.
    request with_token_(const request& r) const;
    // Work that must outlive the client goes on on "upload"; the client's
    // request is only acknowledged.
    void resend_(const routed& x, request copy);

    bat::data_manager& broker_;
    tb::aqueue& queue_;
    const manager_settings& settings_;
    user_store& store_;
    online_session& session_;
    const notifier& notices_;
    manager_steps& steps_;

    std::string res_folder_;
    connection* upload_ = nullptr;
    std::vector<std::shared_ptr<tproc>> transactions_;
    // A shutdown waiting for the transactions to end, and what it then runs.
    bool shutdown_pending_ = false;
    std::function<void()> shutdown_done_;
    // The time-outs of shutdowns.
    tb::aqueue::delayed_owners owners_;
};

} // namespace vqm

// The data manager's transactions: one request's work with the download
// cache or the server, ended by exactly one reply.
//
// A transaction is created by the router (`request_router::send_`), may
// wait behind a write or remove of its path, is started, receives the
// answers of the cache or the transfer engine on its own queue "tproc" (a
// child of its connection's queue, so on the manager's thread), and ends in
// `finish`, which answers the client and asks the router to erase it. When
// the transaction is dropped first (its client closed, the manager goes),
// its queue goes with it, and with it every answer still on the way; its
// destructor cancels its cache requests and transfers.
//
// The transactions share the manager's download cache and transfer engine
// as they were when they were made: a later `start_services` replaces the
// manager's, never theirs.
#pragma once

#include "core/net/ft.h"
#include "core/tasks/aqueue.h"
#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"
#include "data/manager/request_router.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace vqm {

struct tproc : std::enable_shared_from_this<tproc> {
    using request_type = bat::data_manager::request;
    using reply_type = bat::data_manager::reply;
    using connection_type = bat::data_manager::connection;

    tproc(const request_type& r, std::int32_t id, request_router* m, connection_type* c);
    tproc(const tproc&) = delete;
    tproc& operator=(const tproc&) = delete;
    virtual ~tproc();

    // Begins the work; this one only marks the transaction started.
    virtual void start();
    // Answers the client and posts the erase of this transaction to the
    // router. Nothing of the transaction may be used after the handler that
    // called it returns.
    virtual void finish(const reply_type& answer);

    // Whether the file at `local` is larger than the request's parameter
    // "max_size" (bytes) allows; such a file is refused with an ERROR line
    // naming `where`. False without the parameter.
    bool too_large(const char* where, const std::string& local) const;

    // Where the cache and the transfer engine post their answers.
    std::shared_ptr<tb::aqueue::safe_reference> reference() const { return queue.get_reference(); }

    request_router* router; // the router that made it
    connection_type* connection;
    std::int32_t id;
    request_type request;
    tb::aqueue queue;
    bool started = false;
    bool finished = false; // answered; only its erase is still to come
};

// Reads a server file through the download cache ("read_file",
// "read_file_internal") and answers with the local copy.
struct tproc_file : tproc {
    tproc_file(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
               bool allow_server);
    ~tproc_file() override;

    void start() override;
    // The cache could not provide the file.
    virtual void on_status(tb::owner_token cookie, bat::storage::status s);
    // The cache provides the file at `local`.
    virtual void on_path(tb::owner_token cookie, const std::string& local);

    // The key of the request path's copy: the file API's "quarlo.read_file"
    // of that path, with the request's parameters but none of those the
    // data manager reads itself (a local file, the content of a write, log
    // labels, cache flags).
    bat::item_path read_key() const;
    // The failed read's answer.
    reply_type failure(bat::storage::status s) const;

    bool allow_server;
    std::shared_ptr<bat::storage> cache;
    // The tokens of the requests still waiting at the cache.
    bat::storage::job_owners tokens;
};

// Writes a server file ("write_file"): the cached copy takes the client's
// content, and a snapshot of it is queued for upload before the client is
// answered.
struct tproc_write : tproc_file {
    tproc_write(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
                bool upload_allowed);
    ~tproc_write() override;

    void on_status(tb::owner_token cookie, bat::storage::status s) override;
    void on_path(tb::owner_token cookie, const std::string& local) override;

    // A registered user's writes are uploaded, online or not; the anonymous
    // account's stay in its cache.
    bool upload_allowed;

private:
    // Puts the client's content into `local`; false (logged) when it could
    // not be stored. Removes the content parameter used from `w`.
    bool store_content_(request_type& w, const std::string& local);
    // Answers a write that did not take: status 3, the copy given back.
    void fail_(const std::string& local);
};

// A call of the file API made directly with the transfer engine, its body
// collected as it arrives.
struct tproc_call : tproc {
    tproc_call(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
               std::shared_ptr<tb::ft::engine> engine);
    ~tproc_call() override;

    // Posts `post` to the file API with this transaction as the transfer's
    // cookie; the answers come to on_status and on_data.
    void send_(const tb::ft::post_request& post);
    virtual void on_status(tb::ft::status s, const std::string& text) = 0;
    void on_data(const std::shared_ptr<tb::ft::bytes>& chunk);

    std::shared_ptr<tb::ft::engine> ft;
    std::stringstream body;
    bool sent = false;  // a transfer was started
    bool ended = false; // and has ended
};

// Stores a local file on the server ("upload", the upload queue's request).
struct tproc_upload : tproc_call {
    using tproc_call::tproc_call;
    ~tproc_upload() override;
    void start() override;
    void on_status(tb::ft::status s, const std::string& text) override;
};

// Copies files on the server ("copy_file").
struct tproc_copy : tproc_call {
    using tproc_call::tproc_call;
    ~tproc_copy() override;
    void start() override;
    void on_status(tb::ft::status s, const std::string& text) override;
};

// Removes a server file and its cached copy ("remove_file"). With the
// server, the client is answered with the server's outcome, and the path's
// reads wait until then.
struct tproc_remove : tproc_call {
    tproc_remove(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
                 bool allow_server, std::shared_ptr<tb::ft::engine> engine);
    ~tproc_remove() override;
    void start() override;
    void on_status(tb::ft::status s, const std::string& text) override;
    // Queues the removal in the upload queue; false when it cannot.
    bool queue_removal_();

    bool allow_server;
};

// A file of the back-end host through the download cache ("skin"): the
// cache's copy, or the built-in file of the same name when the cache cannot
// give one or the request's "timeout" (milliseconds, online only) passes
// first. After a time-out the download goes on and fills the cache for the
// next request.
struct tproc_dynfile : tproc {
    tproc_dynfile(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
                  bool online);
    ~tproc_dynfile() override;

    void start() override;
    virtual void on_status(tb::owner_token cookie, bat::storage::status s);
    virtual void on_path(tb::owner_token cookie, const std::string& local);
    void on_timeout();

    // The back-end base followed by the request path.
    bat::item_path dynfile_key() const;
    // Answers with the built-in file named like the request path: status 1,
    // or 3 when there is no such file.
    void answer_fallback();

    bool online;
    std::shared_ptr<bat::storage> cache;
    bat::storage::job_owners tokens;
    tb::aqueue::delayed_owners delayed;
};

// A skin archive ("skin"): the cache's copy is copied into the user's skin
// folder, and the client gets that copy.
struct tproc_skin : tproc_dynfile {
    using tproc_dynfile::tproc_dynfile;
    ~tproc_skin() override;
    void on_path(tb::owner_token cookie, const std::string& local) override;
};

// The UI string table of the user's locale ("strings"): the cached table as
// it is (downloaded when there is none), else the built-in one; once
// answered, the table is revalidated in the background.
struct tproc_strings : tproc {
    tproc_strings(const request_type& r, std::int32_t id, request_router* m, connection_type* c);
    ~tproc_strings() override;

    void start() override;
    void finish(const reply_type& answer) override;
    void on_status(tb::owner_token cookie, bat::storage::status s);
    void on_path(tb::owner_token cookie, const std::string& local);
    // Answers with the whole file; false when it cannot be read or is empty.
    bool answer_from_file(const std::string& path);

    bat::item_path key;
    std::shared_ptr<bat::storage> cache;
    bat::storage::job_owners tokens;
};

// A web page or picture by URL ("page"), cached per user_id.
struct tproc_page : tproc {
    tproc_page(const request_type& r, std::int32_t id, request_router* m, connection_type* c,
               bool allow_server);
    ~tproc_page() override;

    void start() override;
    void on_status(tb::owner_token cookie, bat::storage::status s);
    void on_path(tb::owner_token cookie, const std::string& local);
    bat::item_path page_key() const;

    bool allow_server;
    std::shared_ptr<bat::storage> cache;
    bat::storage::job_owners tokens;
};

// The user's settings file "user.cfg" in the cache ("cfg"): read, or
// replaced by the parameter "data".
struct tproc_cfg : tproc {
    tproc_cfg(const request_type& r, std::int32_t id, request_router* m, connection_type* c);
    ~tproc_cfg() override;

    void start() override;
    void on_status(tb::owner_token cookie, bat::storage::status s);
    void on_read(tb::owner_token cookie, const std::string& local);
    void on_write(tb::owner_token cookie, const std::string& local);
    static bat::item_path cfg_key();

    std::shared_ptr<bat::storage> cache;
    bat::storage::job_owners tokens;
};

} // namespace vqm

// The online session of the data manager's user.
//
// A registered user signs in with name and password for a session token,
// which is verified, kept in "db.bin" (table "session") and renewed past
// half its lifetime; transport failures are retried after a growing delay;
// a sign-out deletes the token on the server. The anonymous account never
// uses a token. The session owns what every server call goes through: the
// transfer engine and the download cache, and the list of REST calls in
// flight (its own token calls and the clients' "netapi" calls). It also
// revalidates the UI string table in the background and tells the owner
// what the site's pages load with.
//
// Owned by the data manager (data/manager/appdata_manager.h); everything
// runs on the manager's thread, where the engine and the cache post their
// results. No log line holds the password or a token.
#pragma once

#include "core/net/ft.h"
#include "core/tasks/aqueue.h"
#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"
#include "data/cache/utc_time.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace jj::xml {
struct empty;
template <class Tag> struct dom_t;
} // namespace jj::xml

namespace vqm {

struct manager_settings;
struct manager_steps;
struct notifier;
struct user_store;

// Whether a verified session exists. The numbers are those the session has
// always been compared with.
enum class session_state : std::int32_t {
    none = 0,     // not signed in, or no longer
    verified = 1, // a verified session token is held
};

struct online_session {
    using connection = bat::data_manager::connection;
    using request = bat::data_manager::request;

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
        // Why the call failed, as the transfer engine told it.
        tb::ft::failure cause;
    };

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

    // `online`: whether the manager may reach the server at all.
    online_session(tb::aqueue& queue, const manager_settings& settings, user_store& store,
                   const notifier& notices, manager_steps& steps, bool online);
    online_session(const online_session&) = delete;
    online_session& operator=(const online_session&) = delete;
    ~online_session();

    // The name and password the user signs in with, as the manager settled
    // them.
    void set_credentials(const std::string& user_name, const std::string& password);

    // ---- State ----

    bool online() const { return online_; }
    session_state signed_in() const { return signed_in_; }
    // Sent with server calls; empty when none.
    const std::string& auth_token() const { return auth_token_; }
    std::int32_t reconnect_attempts() const { return reconnect_attempts_; }
    // The pending reconnection's delayed calls; empty when none.
    tb::owner_token reconnect_owner() const { return reconnect_owner_; }
    // The REST calls in flight, oldest first.
    const std::vector<std::shared_ptr<ft_trans>>& calls() const { return calls_; }
    // The transfer engine (online only) and the download cache; null while
    // there is none.
    const std::shared_ptr<tb::ft::engine>& engine() const { return ft_; }
    const std::shared_ptr<bat::storage>& download_cache() const { return storage_; }

    // The state as the owner's tests set it: the session taken as verified
    // or not, a token of their own, a count of attempts, a clock, a cache
    // of their own in place of the download cache.
    void set_signed_in(session_state state) { signed_in_ = state; }
    void set_auth_token(const std::string& token) { auth_token_ = token; }
    void set_reconnect_attempts(std::int32_t attempts) { reconnect_attempts_ = attempts; }
    void set_clock(std::function<bat::utc_time()> clock) { utc_clock_ = std::move(clock); }
    void use_download_cache(std::shared_ptr<bat::storage> cache) { storage_ = std::move(cache); }

    // ---- Services ----

    // Creates the download cache, and the transfer engine while online. A
    // user this computer does not know yet (a first sign-in) gets only an
    // engine without cookie file: its folders are made once a token arrives.
    void start_services();
    // Drops the download cache's jobs, the cache and the engine.
    void stop_services();
    // The transfer engine thread's exception handler: logs, goes on.
    bool on_except_(const std::exception& e);
    // The download cache's notifications: a transfer failed (a reconnection
    // is asked for), or one was refused as not authorized.
    void on_cache_failure();
    void on_cache_not_authorized();

    // ---- The session ----

    // Resumes a known user's stored session: verifies it, or renews it past
    // half its lifetime; signs in when none is stored.
    void restore_session();
    // Signs in with the user's name and password, after a sign-out of any
    // session still held.
    void signin_();
    // Arms the next attempt after a transport failure: 250 ms doubled per
    // attempt, at most the deployment's limit.
    void schedule_reconnect();
    // After a failure that the reconnection answers: the attempts count
    // from the start again.
    void reset_reconnect_attempts() { reconnect_attempts_ = 0; }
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
    // Deletes the transfer engine's cookie file.
    void clear_cookies();
    // Deletes every stored session but `token`'s, and forgets the token in
    // use; with an empty token only the latter.
    void clear_online_session(const std::string& token);
    // Deletes every stored session and forgets the token in use.
    void delete_sessions();

    // ---- The clients' REST calls ("netapi") ----

    // Sends request `id` of `c` as a signed REST call with the session's
    // token; the client is answered when the call ends. Online, with an
    // engine, only.
    void send_client_call(connection* c, std::int32_t id, const request& r);
    // The end of a client's REST call, and the body chunks of any call.
    void on_page_request_status(const std::shared_ptr<ft_trans>& record, const request& r,
                                connection* c, std::int32_t id, tb::ft::status s,
                                const std::string& text);
    void on_page_request_data(const std::shared_ptr<ft_trans>& record,
                              const std::shared_ptr<std::vector<char>>& chunk);
    // Removes `record` from the call list when it is there.
    void remove_call(const std::shared_ptr<ft_trans>& record);
    // Cancels and forgets the client calls of `c`, which is closing.
    void cancel_calls_of(connection* c);
    // At the manager's end: cancels every call in flight.
    void drop_calls();

    // ---- The UI string table ----

    // The key of the string table of the user's locale on the back-end host.
    bat::item_path strings_key();
    // Revalidates the cached string table in the background (online); a
    // table that arrives is posted to the owner as `strings_updated`.
    void refresh_strings();
    void on_string_update(tb::owner_token token, const std::string& path);

private:
    // Posts the page host's credentials (empty ones when `on` is false).
    void notify_page_access_(bool on);
    // Makes a signed REST call of the session; its result goes to `done`
    // on the manager's queue. The record is listed in the calls.
    std::shared_ptr<ft_trans> session_call_(
        std::int32_t kind, const char* method,
        const std::vector<std::pair<std::string, std::string>>& fields,
        std::function<void(const std::shared_ptr<ft_trans>&, tb::ft::status, const std::string&)>
            done);
    bool listed_(const std::shared_ptr<ft_trans>& record) const;

    tb::aqueue& queue_;
    const manager_settings& settings_;
    user_store& store_;
    const notifier& notices_;
    manager_steps& steps_;

    bool online_;
    session_state signed_in_ = session_state::none;
    std::int32_t reconnect_attempts_ = 0;
    std::string auth_token_;
    std::string user_name_;
    std::string password_;
    // The current UTC time; sessions are stored and aged by it.
    std::function<bat::utc_time()> utc_clock_;

    std::shared_ptr<bat::storage> storage_;
    std::shared_ptr<tb::ft::engine> ft_;
    // The jobs it started in the download cache.
    std::unique_ptr<bat::storage::job_owners> storage_owners_;
    // Owner tokens of its own delayed calls.
    tb::aqueue::delayed_owners owners_;
    tb::owner_token reconnect_owner_;
    // The time-outs of sign-outs.
    tb::owner_token signout_owner_;
    // The upload queue's start after a verified session.
    tb::owner_token upload_owner_;
    std::vector<std::shared_ptr<ft_trans>> calls_;
};

} // namespace vqm

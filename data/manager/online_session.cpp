// The online session: the transfer engine and download cache, session
// tokens (requested, verified, renewed, stored in "db.bin"), the
// reconnection after transport failures, the sign-out, the clients' REST
// calls and the string table's refresh.
//
// No log line here holds the password or a token.
#include "data/manager/online_session.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/net/request.h"
#include "core/sqlite/db.h"
#include "core/xml/dom.h"
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"
#include "data/cache/download_cache.h"
#include "data/manager/manager_notices.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/user_store.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <fstream>
#include <limits>

namespace vqm {

namespace {

const char* const request_status_name = "vqm::appdata_manager::on_token_request_status";
const char* const verify_status_name = "vqm::appdata_manager::on_token_verify_status";

void log_error_(const char* where, const std::string& what) {
    log_line line(product_prefix);
    line << where << what;
    line.flush_error();
}

void log_info_(const char* where, const std::string& what) {
    log_line line(product_prefix);
    line << where << what;
    line.flush_info();
}

using status = bat::data_manager::reply_status;
using kind = bat::data_manager::reply_type;

} // namespace

// The two owner tokens made here tag delayed jobs: one the sign-out timeout, the other the start
// of uploads, so that cancelling the first leaves the second alone. The clock is kept as a
// function that `restore_session` and the token handler both ask.
online_session::online_session(tb::aqueue& queue, const manager_settings& settings,
                               user_store& store, const notifier& notices, manager_steps& steps,
                               bool online)
    : queue_(queue), settings_(settings), store_(store), notices_(notices), steps_(steps),
      online_(online), utc_clock_([] { return bat::utc_time::now(); }), owners_(&queue) {
    signout_owner_ = owners_.add();
    upload_owner_ = owners_.add();
}

// The delayed jobs capture `this`, so their owners are given up before the members go.
online_session::~online_session() {
    owners_.clear();
}

void online_session::set_credentials(const std::string& user_name, const std::string& password) {
    user_name_ = user_name;
    password_ = password;
}

// Replaces the engine and the cache together, since the cache is created over the engine. The
// engine is made when the session is online; the cache is made for a known user, even offline,
// when the engine pointer it gets is empty.
void online_session::start_services() {
    // Transactions that are running keep the cache and engine they started
    // with; new work uses the new ones.
    bat::storage::job_owners::reset_ptr(storage_owners_);
    storage_.reset();
    ft_.reset();
    // A first sign-in makes no folder before the server has given a token:
    // a name it refuses leaves nothing behind. Its token calls need no
    // cookie jar and no cache.
    const bool known = store_.is_known_user(store_.user_key());
    if (online_)
        ft_ = tb::ft::make_engine(settings_.basic.user, settings_.basic.password,
                                  known ? store_.cookie_path() : std::string(),
                                  [this](const std::exception& e) { return on_except_(e); },
                                  tb::ft::limits(), settings_.ca_file,
                                  {settings_.site_root, settings_.backend_root});
    // An unknown user leaves with at most an engine. `open_user_files_` calls this again once the
    // user's folder exists, because it then finds no cache.
    if (!known)
        return;
    bat::download_cache::owner_callbacks owner;
    owner.reply_to = queue_.get_reference();
    owner.on_failure = [this] { on_cache_failure(); };
    owner.on_not_authorized = [this] { on_cache_not_authorized(); };
    storage_ = bat::download_cache::create(owner, store_.cache_folder(), ft_);
    storage_owners_ = std::make_unique<bat::storage::job_owners>(storage_);
}

// The owners were made from the cache, so they go before it, and the cache goes before the engine
// it was given.
void online_session::stop_services() {
    bat::storage::job_owners::reset_ptr(storage_owners_);
    storage_.reset();
    ft_.reset();
}

bool online_session::on_except_(const std::exception& e) {
    log_line line(product_prefix);
    line << "vqm::appdata_manager::on_except_"
         << ": " << e.what();
    line.flush_error();
    return true;
}

// Sorts a reply into three cases. A `status` of 0 with a `result` gives status 0 and that node.
// Another status gives the root as the node, so the caller can look into the refusal. Input that
// does not parse, or a status of 0 without `result`, leaves the node empty.
online_session::parsed_reply online_session::parse_reply(std::istream& input) {
    parsed_reply out;
    std::shared_ptr<jj::xml::dom> root;
    try {
        jj::xml::dom_parser<std::istream, jj::xml::dom> builder(input, false, false);
        root = builder.parse();
    } catch (...) {
        // Not a reply document at all: the caller tells that from the empty
        // node.
        log_caught("vqm::appdata_manager::parse_reply: parsing the reply");
        return out;
    }
    if (!root)
        return out;
    // A missing `status` reads as -1, so such a document is handled as a refusal and comes back
    // with its root.
    if (jj::xml::get_child_int(root, "status", -1) != 0) {
        out.node = root;
        return out;
    }
    if (auto result = root->find_child("result")) {
        out.status = 0;
        out.node = result;
    }
    return out;
}

// Tells a refusal by the server from a document that merely parses: an XML page without a `status`
// child has a node but is no reply.
bool online_session::is_reply_document(const parsed_reply& parsed) {
    return parsed.status == 0 || (parsed.node && parsed.node->find_child("status"));
}

// Being in `calls_` is what makes a call live. Sign-out and the cancelling methods take records
// out, and the handlers ignore a late result whose record is no longer there.
bool online_session::listed_(const std::shared_ptr<ft_trans>& record) const {
    return std::find(calls_.begin(), calls_.end(), record) != calls_.end();
}

// Sends one of the session's own calls, which has no client connection. Kind 1 marks the calls
// that obtain or check a token and kind 0 the deletion of one; `renew_token` looks at this. The
// record is returned so that sign-out can cancel the call when time runs out.
std::shared_ptr<online_session::ft_trans> online_session::session_call_(
    std::int32_t kind, const char* method,
    const std::vector<std::pair<std::string, std::string>>& fields,
    std::function<void(const std::shared_ptr<ft_trans>&, tb::ft::status, const std::string&)>
        done) {
    auto record = std::make_shared<ft_trans>(nullptr, kind);
    if (!ft_) {
        // Offline nothing reaches the server: the call fails at once.
        log_error_("vqm::appdata_manager::session_call_", std::string(": offline: ") + method);
        // Listed although nothing is sent, because the handlers drop a result whose record is not
        // in the list. Posting `done` instead of calling it lets the caller receive the record
        // first.
        calls_.push_back(record);
        queue_.post([record, done] { done(record, tb::ft::status::failed, std::string()); });
        return record;
    }
    tb::ft::post_request post(settings_.api.key, settings_.api.secret, std::string(), false);
    post.add_param("method", method);
    for (const auto& [name, value] : fields)
        post.add_param(name, value);
    post.add_param("api_key", settings_.api.key);
    tb::ft::callbacks cbs;
    // The lambda holds its own reference to the record, so the body can still be read after the
    // record has left `calls_`.
    cbs.on_status = [record, done](tb::ft::status s, const std::string& text) {
        done(record, s, text);
    };
    cbs.on_data = [this, record](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t) {
        on_page_request_data(record, chunk);
    };
    calls_.push_back(record);
    // The record's address is the handle of the transfer: the same pointer is given to `cancel`
    // later.
    ft_->send_post(queue_.get_reference(), settings_.rest_url(), post, cbs, record.get());
    return record;
}

// First step of a sign-in: the reply brings a token, which `on_token_request_status` stores and
// then has verified.
void online_session::request_token() {
    session_call_(1, "quarlo.gettoken", {{"username", user_name_}, {"password", password_}},
                  [this](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                         const std::string& text) { on_token_request_status(record, s, text); });
}

// The reply has the form of a first token's, so the same handler stores the new token and verifies
// it.
void online_session::renew_token(const std::string& token) {
    // One token call at a time: a renewal while one is in flight is not sent.
    if (std::any_of(calls_.begin(), calls_.end(), [](const auto& c) { return c->kind == 1; }))
        return;
    session_call_(1, "quarlo.new_token", {{"auth_token", token}},
                  [this](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                         const std::string& text) { on_token_request_status(record, s, text); });
}

// The token is captured with the handler because the reply is not read for it: what becomes the
// session's token is the one sent. These calls are of kind 1 too, so a renewal is not sent while a
// verification is in flight.
void online_session::verify_token(const std::string& token) {
    session_call_(
        1, "quarlo.isvalid_token", {{"auth_token", token}},
        [this, token](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                      const std::string& text) { on_token_verify_status(record, token, s, text); });
}

// A transport failure leads to a reconnection, a refusal to `token_expired`, and a token to a row
// in "db.bin" followed by its verification. The session is not signed in yet when this ends.
void online_session::on_token_request_status(const std::shared_ptr<ft_trans>& record,
                                             tb::ft::status s, const std::string& text) {
    if (!listed_(record))
        return; // dropped by a sign-out
    // While the record stayed listed, `renew_token` would take the call for one still in flight.
    // The handler's own reference keeps the body readable below.
    remove_call(record);
    if (s != tb::ft::status::ok) {
        log_error_(request_status_name, ": " + text);
        notices_.post(notices_.callbacks().connection_lost);
        steps_.schedule_reconnect();
        return;
    }
    // The server could be reached, whatever it answered, so the count of failed attempts starts
    // over.
    reconnect_attempts_ = 0;
    const parsed_reply parsed = parse_reply(*record->body);
    if (parsed.status != 0) {
        log_error_(request_status_name, ": token_expired");
        notices_.post(notices_.callbacks().token_expired);
        return;
    }
    const std::string token = jj::xml::get_child_string(parsed.node, "token", std::string());
    const int expires_min = jj::xml::get_child_int(parsed.node, "expires_min", 0);
    if (token.empty()) {
        log_error_(request_status_name, ": empty token");
        notices_.post(notices_.callbacks().token_expired);
        return;
    }
    // The server knows the user: now a first sign-in gets its folders,
    // databases and log.
    if (!store_.is_known_user(store_.user_key()))
        steps_.init_database();
    // Comes after `init_database`, since the refresh goes through the cache and a user not yet
    // known has none.
    refresh_strings();
    // The times are this computer's: `restore_session` later measures the token's age by the same
    // clock. A lifetime of 90 minutes is stored as the creation time plus 5400 seconds; 0 is
    // stored as an empty text, meaning that no end is known.
    const bat::utc_time created = utc_clock_();
    const std::string expires =
        expires_min != 0
            ? bat::utc_time::from_seconds(created.seconds + std::int64_t(expires_min) * 60).text()
            : std::string();
    try {
        // The order of the values is the one `restore_session` reads back: token, creation, end.
        tb::db::stm put(*store_.user_db(), "INSERT INTO session VALUES (?,?,?)");
        put.bind(0, token);
        put.bind(1, created.text());
        put.bind(2, expires);
        put.commit();
    } catch (...) {
        // Not stored: not verified either.
        log_caught(std::string(request_status_name) + ": storing the session token");
        return;
    }
    // Rows of earlier tokens are still in the table here; `clear_online_session` removes them once
    // this one is accepted.
    verify_token(token);
}

// The last step of a sign-in or a restored session. The state becomes `verified` here and uploads
// are scheduled, but only after the server accepted the token and named its user.
void online_session::on_token_verify_status(const std::shared_ptr<ft_trans>& record,
                                            const std::string& token, tb::ft::status s,
                                            const std::string& text) {
    if (!listed_(record))
        return; // dropped by a sign-out
    remove_call(record);
    // For an account that is not registered this ends without a notification or a reconnection.
    if (s == tb::ft::status::unauthorized) {
        if (store_.is_registered_user()) {
            log_error_(verify_status_name, ": token_expired 2");
            notices_.post(notices_.callbacks().token_expired);
        }
        return;
    }
    if (s != tb::ft::status::ok) {
        log_error_(verify_status_name, ": " + text);
        notices_.post(notices_.callbacks().connection_lost);
        steps_.schedule_reconnect();
        return;
    }
    reconnect_attempts_ = 0;
    const parsed_reply parsed = parse_reply(*record->body);
    // The server was reached but does not accept the token. An account that is not registered
    // tries a sign-in at once; a registered user is reported to the owner.
    if (parsed.status != 0) {
        if (!store_.is_registered_user()) {
            steps_.signin_();
            return;
        }
        log_error_(verify_status_name, ": token_expired");
        notices_.post(notices_.callbacks().token_expired);
        return;
    }
    // This also empties `auth_token_`, so it has to come before the new token is set.
    clear_online_session(token);
    // Acceptance alone is not enough: a result without `name` leaves the session without a token
    // and is reported as expired.
    if (!parsed.node->find_child("name")) {
        log_error_(verify_status_name, ": token_expired 1");
        notices_.post(notices_.callbacks().token_expired);
        return;
    }
    // Token and state are set before the notifications are queued, so the owner finds the session
    // complete when it hears of it.
    auth_token_ = token;
    signed_in_ = session_state::verified;
    notices_.post(notices_.callbacks().signed_in);
    notify_page_access_(true);
    store_.save_app_config();
    // Uploads start one second later, through the manager, because the upload queue is built on
    // this session and not the other way round.
    queue_.post_delayed({1000, [this] { steps_.start_upload(); }, upload_owner_});
    log_info_(verify_status_name, ": success");
}

// Chooses how to resume from the stored row: without a database or a row it signs in, with an
// unknown lifetime it asks the server, and otherwise the token's age decides.
void online_session::restore_session() {
    // A reconnection that led here has run its course. Releasing its owner leaves
    // `schedule_reconnect` nothing old to cancel.
    if (reconnect_owner_) {
        owners_.release(reconnect_owner_);
        reconnect_owner_ = tb::owner_token();
    }
    if (!store_.is_registered_user() || !online_)
        return;
    if (!store_.user_db()) {
        steps_.signin_();
        return;
    }
    tb::db::stm rows(*store_.user_db(), "SELECT * FROM session;");
    if (!rows.next_row()) {
        steps_.signin_();
        return;
    }
    const std::string token = rows.column_text(0);
    const std::string created_text = rows.column_text(1);
    const std::string expires_text = rows.column_text(2);
    // An empty end was stored for a token that came without a lifetime, so its age says nothing.
    if (expires_text.empty()) {
        verify_token(token);
        return;
    }
    const bat::utc_time created = bat::utc_time::from_text(created_text);
    const bat::utc_time expires = bat::utc_time::from_text(expires_text);
    if (!created.set || !expires.set) {
        // A row whose times cannot be read: the server says whether it holds.
        verify_token(token);
        return;
    }
    const std::int64_t lifetime = expires.seconds - created.seconds;
    const std::int64_t elapsed = utc_clock_().seconds - created.seconds;
    // Past half its life a token is renewed. With 60 minutes, an age of 30 gives 3600 > 3600,
    // which is false, so the token is only verified; at 31 minutes 3720 > 3600 renews it. A token
    // already past its end is also sent for renewal. A younger one in a verified session needs no
    // call.
    if (elapsed * 2 > lifetime)
        renew_token(token);
    else if (signed_in_ != session_state::verified)
        verify_token(token);
}

// Starts afresh from the user name and password: whatever session is left is signed out first, and
// the token request follows as the continuation.
void online_session::signin_() {
    if (reconnect_owner_) {
        owners_.release(reconnect_owner_);
        reconnect_owner_ = tb::owner_token();
    }
    // Set before the engine is looked at, because `start_services` makes one only when this is
    // true. A manager created offline goes online here.
    online_ = true;
    signed_in_ = session_state::none;
    // A user restored from this computer may come without a password; no token can then be asked
    // for, and the owner is told instead.
    if (password_.empty()) {
        log_error_("vqm::appdata_manager::signin_", ": token_expired");
        notices_.post(notices_.callbacks().token_expired);
        return;
    }
    if (!ft_)
        steps_.start_services();
    // With no token held the request is queued at once. Otherwise it waits for the server's answer
    // to the sign-out, at most three seconds.
    signout([this] { request_token(); });
}

// With a limit of 10000, attempt 1 gives 500, attempt 2 gives 1000 and attempt 5 gives 8000;
// attempt 6 reaches 16000 and is cut to 10000. Doubling stops as soon as the limit is reached, so
// a large attempt number costs no more steps. A limit of 0 means no wait.
std::int64_t online_session::reconnect_delay_ms(std::int32_t attempt) const {
    // 250 ms doubled per attempt, bounded before it can overflow.
    std::int64_t delay = 250;
    for (std::int32_t i = 0; i < attempt && delay < settings_.reconnect_limit_ms; ++i)
        delay *= 2;
    return std::min(delay, settings_.reconnect_limit_ms);
}

// Keeps at most one reconnection pending: an earlier one is cancelled, and the new one wats by the
// raised count.
void online_session::schedule_reconnect() {
    if (reconnect_owner_) {
        queue_.cancel_delayed(reconnect_owner_);
        owners_.release(reconnect_owner_);
        reconnect_owner_ = tb::owner_token();
    }
    // The anonymous account has no session to resume, and offline nothing
    // reaches the server.
    if (!store_.is_registered_user() || !online_)
        return;
    // Counted before the delay is worked out, so the first wait is 500 ms where the limit allows
    // it. At the largest value the count stays put instead of overflowing.
    if (reconnect_attempts_ < std::numeric_limits<std::int32_t>::max())
        ++reconnect_attempts_;
    // `restore_session` does not verify a young token again while the state is `verified`, so
    // without this line the retry could end without a call.
    signed_in_ = session_state::none;
    const std::int64_t delay = reconnect_delay_ms(reconnect_attempts_);
    reconnect_owner_ = owners_.add();
    // Both jobs carry the same owner, so cancelling that owner drops the pair. This one goes to
    // the router by way of the manager.
    queue_.post_delayed({delay, [this] { steps_.on_shutdown_timeout(); }, reconnect_owner_});
    queue_.post_delayed({delay,
                         [this] {
                             // A known user may have a stored token to resume with. A first
                             // sign-in that never got one has no database yet and starts again
                             // from the password.
                             if (store_.is_known_user(store_.user_key()))
                                 steps_.restore_session();
                             else
                                 steps_.signin_();
                         },
                         reconnect_owner_});
}

// The count is set back each time, so failures reported by the cache wait for the first step of
// the delay and do not lengthen it.
void online_session::on_cache_failure() {
    notices_.post(notices_.callbacks().connection_lost);
    reconnect_attempts_ = 0;
    steps_.schedule_reconnect();
}

// Only tells the owner; the token and the session state stay as they are until a sign-out or a new
// sign-in changes them.
void online_session::on_cache_not_authorized() {
    log_error_("vqm::appdata_manager::on_cache_not_authorized", ": token_expired");
    notices_.post(notices_.callbacks().token_expired);
}

// Ends the session here and on the server, then posts `continuation`, which may be empty. The
// local side does not depend on the server: the stored rows go at once, and a missing answer is
// cut short by a timeout.
void online_session::signout(std::function<void()> continuation) {
    signed_in_ = session_state::none;
    notify_page_access_(false);
    // Every call in flight is dropped; its late result finds no record. A
    // client waiting for its REST call is told it failed.
    std::vector<std::shared_ptr<ft_trans>> dropped;
    // The list is emptied before clients are told, so a client that reacts to its reply by
    // cancelling calls does not change the list being walked.
    dropped.swap(calls_);
    for (const auto& record : dropped) {
        if (ft_)
            ft_->cancel(record.get());
        // The session's own calls have no connection, so there is no client to answer for them.
        if (record->connection)
            record->connection->on_reply(
                record->id,
                bat::data_manager::reply(record->user_id, bat::data_manager::reply_type::data,
                                         bat::data_manager::reply_status::failed));
    }
    // Without a token there is nothing for the server to delete, so only the local rows are
    // removed.
    if (auth_token_.empty()) {
        delete_sessions();
        notices_.post(continuation);
        return;
    }
    const auto record = session_call_(
        0, "quarlo.deltoken", {{"auth_token", auth_token_}},
        [this, continuation](const std::shared_ptr<ft_trans>& r, tb::ft::status,
                             const std::string&) { on_signout_status(r, continuation); });
    // Whichever comes first ends the wait: an answer cancels this job, and the timeout takes the
    // record off the list so that a late answer is ignored.
    queue_.post_delayed({3000,
                         [this, record, continuation] { on_signout_timeout(record, continuation); },
                         signout_owner_});
    // The request already carries its copy of the token, so the member and the rows can go while
    // the call is under way.
    delete_sessions();
}

// The call's result is not looked at: signing out here goes on even when the server refused or the
// call failed offline.
void online_session::on_signout_status(const std::shared_ptr<ft_trans>& record,
                                       const std::function<void()>& continuation) {
    if (!listed_(record))
        return;
    remove_call(record);
    // Without this the timeout would still fire and post the continuation a second time.
    queue_.cancel_delayed(signout_owner_);
    // Every transfer writes the cookie jar as it ends, the cache's downloads
    // (the string table's, say) among them: the engine and the cache end,
    // their transfers with them, before the jar goes.
    stop_services();
    clear_cookies();
    // A new engine with an empty cookie jar, and a new cache.
    steps_.start_services();
    notices_.post(continuation);
}

// No answer came within three seconds: the call is cancelled and taken off the list, and the
// sign-out continues as if it had been answered.
void online_session::on_signout_timeout(const std::shared_ptr<ft_trans>& record,
                                        const std::function<void()>& continuation) {
    log_error_("vqm::appdata_manager::on_signout_timeout", "");
    if (listed_(record) && ft_)
        ft_->cancel(record.get());
    remove_call(record);
    clear_cookies();
    notices_.post(continuation);
}

// A missing file is no error, and a failed removal is logged and not thrown, so the sign-out still
// reaches its continuation.
void online_session::clear_cookies() {
    try {
        const boost::filesystem::path cookies(store_.cookie_file());
        if (!cookies.empty() && boost::filesystem::exists(cookies))
            boost::filesystem::remove(cookies);
    } catch (const std::exception& e) {
        log_error_("vqm::appdata_manager::clear_cookies", std::string(": ") + e.what());
    }
}

// Leaves only the rows of `token`; an empty token deletes none. The token in memory is forgotten
// in each case, even when the deletion fails.
void online_session::clear_online_session(const std::string& token) {
    if (!token.empty() && store_.user_db()) {
        try {
            tb::db::stm drop(*store_.user_db(), "DELETE FROM session WHERE token <> ?");
            drop.bind(0, token);
            drop.commit();
        } catch (const std::exception& e) {
            log_error_("vqm::appdata_manager::clear_online_session", std::string(": ") + e.what());
        }
    }
    auth_token_.clear();
}

// With the rows gone, a later `restore_session` finds none and signs in. A failed deletion is
// logged, and the token in memory is cleared all the same.
void online_session::delete_sessions() {
    if (store_.user_db()) {
        try {
            tb::db::stm(*store_.user_db(), "DELETE FROM session").commit();
        } catch (const std::exception& e) {
            log_error_("vqm::appdata_manager::delete_sessions", std::string(": ") + e.what());
        }
    }
    auth_token_.clear();
}

// When `on` is false an empty record is sent, not silence, so the owner learns that the earlier
// credentials no longer hold.
void online_session::notify_page_access_(bool on) {
    if (!notices_.callbacks().page_access_changed)
        return;
    page_access access;
    if (on) {
        access.site_root = settings_.site_root;
        access.user = settings_.basic.user;
        access.password = settings_.basic.password;
        access.cookie_file = store_.cookie_file();
    }
    notices_.page_access_changed(access);
}

// ---- the clients' REST calls ----

void online_session::send_client_call(connection* c, std::int32_t id, const request& r) {
    // Only what the client marked as its own files is read from the disk.
    bool multipart = false;
    // One file parameter is enough to make the whole request multipart.
    for (const auto& [name, value] : r.params)
        multipart = multipart || r.is_file_param(name);
    tb::ft::post_request post(settings_.api.key, settings_.api.secret, std::string(), multipart);
    post.add_param("api_key", settings_.api.key);
    // Until a token has been verified the call goes out without one.
    if (!auth_token_.empty())
        post.add_param("auth_token", auth_token_);
    for (const auto& [name, value] : r.params) {
        // The five leading characters of a file parameter are cut off and the rest is passed as
        // the path. `substr` throws for a shorter value, so what `is_file_param` accepts must have
        // at least five.
        if (r.is_file_param(name))
            post.add_file(name, value.substr(5));
        else
            post.add_param(name, value);
    }
    // Kind 0 keeps client calls from holding back a token renewal. The connection in the record
    // lets sign-out and `cancel_calls_of` find the client.
    auto record = std::make_shared<ft_trans>(c, 0);
    record->id = id;
    record->user_id = r.user_id;
    tb::ft::callbacks cbs;
    // The request is copied into the handler, since the caller's own may be gone when the result
    // comes. The connection is a bare pointer and relies on the delivery through the client's
    // queue.
    cbs.on_status = [this, record, r, c, id](tb::ft::status s, const std::string& text) {
        on_page_request_status(record, r, c, id, s, text);
    };
    cbs.on_data = [this, record](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t) {
        on_page_request_data(record, chunk);
    };
    // Put aside in the record, where the status handler takes it for the log and for the reply to
    // the client.
    cbs.on_failure = [record](const tb::ft::failure& why) { record->cause = why; };
    // Results come through the client's queue: they die with it.
    ft_->send_post(c->queue.get_reference(), settings_.rest_url(), post, cbs, record.get());
    calls_.push_back(record);
}

// Serves client calls and the session's own alike: chunks are appended in the order they arrive,
// and those of a dropped call are discarded.
void online_session::on_page_request_data(const std::shared_ptr<ft_trans>& record,
                                          const std::shared_ptr<std::vector<char>>& chunk) {
    if (!chunk || std::find(calls_.begin(), calls_.end(), record) == calls_.end())
        return;
    record->body->write(chunk->data(), static_cast<std::streamsize>(chunk->size()));
}

void online_session::on_page_request_status(const std::shared_ptr<ft_trans>& record,
                                            const request& r, connection* c, std::int32_t id,
                                            tb::ft::status s, const std::string&) {
    // A call no longer listed was cancelled or already answered by a sign-out, so replying here
    // could reach the client twice.
    if (std::find(calls_.begin(), calls_.end(), record) == calls_.end())
        return;
    if (s == tb::ft::status::not_found) {
        // The server has no such call: an error response like any other.
        record->cause.kind = tb::ft::failure_kind::error_response;
        record->cause.response_code = 404;
        record->cause.reason = "HTTP 404";
    }
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_page_request_status"
             << ": req=" << r.path.path << " st=" << static_cast<int>(s);
        if (s == tb::ft::status::failed || s == tb::ft::status::not_found)
            line << " (" << tb::ft::kind_name(record->cause.kind) << ", " << record->cause.host
                 << ", code " << record->cause.response_code << ": " << record->cause.reason << ")";
        line.flush_info();
    }
    bat::data_manager::reply answer(r.user_id, kind::data, status::ok);
    if (s == tb::ft::status::ok) {
        // The body is passed on unread: a refusal written inside the reply document still arrives
        // with status `ok`, and the client has to look into it.
        answer.data = record->body;
    } else if (s == tb::ft::status::unauthorized) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_page_request_status"
             << ": token_expired";
        line.flush_error();
        notices_.post(notices_.callbacks().token_expired);
        answer.status = status::not_authorized;
    } else {
        notices_.post(notices_.callbacks().connection_lost);
        // Set back as for a cache failure, so the reconnection waits for the first step of the
        // delay.
        reconnect_attempts_ = 0;
        steps_.schedule_reconnect();
        answer.status = status::failed;
        answer.cause = record->cause;
    }
    c->on_reply(id, answer);
    remove_call(record);
}

// Does nothing for a record that is already gone, which happens when a client's reaction to its
// reply has emptied the list.
void online_session::remove_call(const std::shared_ptr<ft_trans>& record) {
    auto it = std::find(calls_.begin(), calls_.end(), record);
    if (it != calls_.end())
        calls_.erase(it);
}

// Ends the calls of one client without replying to it. `erase` returns the following element, so
// the loop steps forward only when it keeps a record.
void online_session::cancel_calls_of(connection* c) {
    if (!ft_)
        return;
    for (auto it = calls_.begin(); it != calls_.end();) {
        if ((*it)->connection != c) {
            ++it;
            continue;
        }
        ft_->cancel(it->get());
        it = calls_.erase(it);
    }
}

// Unlike a sign-out this tells no client and leaves the token alone; late results find no record
// and are ignored.
void online_session::drop_calls() {
    if (ft_)
        for (const auto& record : calls_)
            ft_->cancel(record.get());
    calls_.clear();
}

// ---- the string table of the back-end host ----

bat::item_path online_session::strings_key() {
    // `backend_root` ends in "/", so the parts join without another separator. A locale `xx` gives
    // a path ending in "res/str/xx/strings.rsd".
    return bat::item_path(settings_.backend_root + "res/str/" + store_.get_locale() +
                              "/strings.rsd",
                          bat::item_path::remote);
}

// Asks the cache for the string table; offline, or without a cache, nothing happens. The result
// comes back on the manager's queue, as a path or as a status.
void online_session::refresh_strings() {
    if (!online_ || !storage_ || !storage_owners_)
        return;
    // Each request has its own token, released by whichever answer comes.
    const tb::owner_token token = storage_owners_->add();
    const bat::item_path key = strings_key();
    // A weak reference, so that a waiting answer does not keep the cache alive after
    // `stop_services` has let it go.
    std::weak_ptr<bat::storage> from = storage_;
    bat::storage::callbacks answer;
    answer.on_path = [this, token, key, from](const std::string& path) {
        // Given back at once: the next refresh revalidates it again.
        if (std::shared_ptr<bat::storage> cache = from.lock())
            cache->release(key);
        on_string_update(token, path);
    };
    answer.on_status = [this, token](bat::storage::status) {
        // A sign-out may have taken the owners away before the answer arrives.
        if (storage_owners_)
            storage_owners_->release(token);
    };
    storage_->get(queue_.get_reference(), key, answer, token, false);
}

void online_session::on_string_update(tb::owner_token token, const std::string& path) {
    if (storage_owners_)
        storage_owners_->release(token);
    // The cache's hold on the file has already been given back, so the content is read into memory
    // now and the owner gets that copy, not the path.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in.is_open())
        content << in.rdbuf();
    // An empty file passes this test and is handed on as an empty table.
    if (!in.is_open() || in.bad()) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_string_update"
             << ": unable to open file: " << path;
        line.flush_error();
        return;
    }
    notices_.strings_updated(std::make_shared<std::stringstream>(content.str()));
}

} // namespace vqm

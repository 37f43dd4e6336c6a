// The manager's online session: the transfer engine and download cache,
// session tokens (requested, verified, renewed, stored in "db.bin"), the
// reconnection after transport failures, the sign-out and the shutdown.
//
// No log line here holds the password or a token.
#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/sqlite/db.h"
#include "core/xml/dom.h"
#include "core/xml/dom_search.h"
#include "data/cache/download_cache.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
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

} // namespace

void appdata_manager::start_services() {
    // Transactions that are running keep the cache and engine they started
    // with; new work uses the new ones.
    bat::storage::job_owners::reset_ptr(storage_owners);
    storage.reset();
    ft.reset();
    // A first sign-in makes no folder before the server has given a token:
    // a name it refuses leaves nothing behind. Its token calls need no
    // cookie jar and no cache.
    const bool known = store_.is_known_user(store_.user_key());
    if (online)
        ft = tb::ft::make_engine(basic.user, basic.password,
                                 known ? store_.cookie_path() : std::string(),
                                 [this](const std::exception& e) { return on_except_(e); },
                                 tb::ft::limits(), ca_file, {site_root, backend_root});
    if (!known)
        return;
    bat::download_cache::owner_callbacks owner;
    owner.reply_to = queue.get_reference();
    owner.on_failure = [this] { on_cache_failure(); };
    owner.on_not_authorized = [this] { on_cache_not_authorized(); };
    storage = bat::download_cache::create(owner, store_.cache_folder(), ft);
    storage_owners = std::make_unique<bat::storage::job_owners>(storage);
}

bool appdata_manager::listed_(const std::shared_ptr<ft_trans>& record) const {
    return std::find(calls.begin(), calls.end(), record) != calls.end();
}

std::shared_ptr<appdata_manager::ft_trans> appdata_manager::session_call_(
    std::int32_t kind, const char* method,
    const std::vector<std::pair<std::string, std::string>>& fields,
    std::function<void(const std::shared_ptr<ft_trans>&, tb::ft::status, const std::string&)>
        done) {
    auto record = std::make_shared<ft_trans>(nullptr, kind);
    if (!ft) {
        // Offline nothing reaches the server: the call fails at once.
        log_error_("vqm::appdata_manager::session_call_", std::string(": offline: ") + method);
        calls.push_back(record);
        queue.post([record, done] { done(record, tb::ft::status::failed, std::string()); });
        return record;
    }
    tb::ft::post_request post(api.key, api.secret, std::string(), false);
    post.add_param("method", method);
    for (const auto& [name, value] : fields)
        post.add_param(name, value);
    post.add_param("api_key", api.key);
    tb::ft::callbacks cbs;
    cbs.on_status = [record, done](tb::ft::status s, const std::string& text) {
        done(record, s, text);
    };
    cbs.on_data = [this, record](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t) {
        on_page_request_data(record, chunk);
    };
    calls.push_back(record);
    ft->send_post(queue.get_reference(), rest_url(), post, cbs, record.get());
    return record;
}

void appdata_manager::request_token() {
    session_call_(1, "quarlo.gettoken", {{"username", mode.user_name}, {"password", mode.password}},
                  [this](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                         const std::string& text) { on_token_request_status(record, s, text); });
}

void appdata_manager::renew_token(const std::string& token) {
    // One token call at a time: a renewal while one is in flight is not sent.
    if (std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c->kind == 1; }))
        return;
    session_call_(1, "quarlo.new_token", {{"auth_token", token}},
                  [this](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                         const std::string& text) { on_token_request_status(record, s, text); });
}

void appdata_manager::verify_token(const std::string& token) {
    session_call_(
        1, "quarlo.isvalid_token", {{"auth_token", token}},
        [this, token](const std::shared_ptr<ft_trans>& record, tb::ft::status s,
                      const std::string& text) { on_token_verify_status(record, token, s, text); });
}

void appdata_manager::on_token_request_status(const std::shared_ptr<ft_trans>& record,
                                              tb::ft::status s, const std::string& text) {
    if (!listed_(record))
        return; // dropped by a sign-out
    remove_call(record);
    if (s != tb::ft::status::ok) {
        log_error_(request_status_name, ": " + text);
        notify_(notifications.connection_lost);
        schedule_reconnect();
        return;
    }
    reconnect_attempts = 0;
    const parsed_reply parsed = parse_reply(*record->body);
    if (parsed.status != 0) {
        log_error_(request_status_name, ": token_expired");
        notify_(notifications.token_expired);
        return;
    }
    const std::string token = jj::xml::get_child_string(parsed.node, "token", std::string());
    const int expires_min = jj::xml::get_child_int(parsed.node, "expires_min", 0);
    if (token.empty()) {
        log_error_(request_status_name, ": empty token");
        notify_(notifications.token_expired);
        return;
    }
    // The server knows the user: now a first sign-in gets its folders,
    // databases and log.
    if (!store_.is_known_user(store_.user_key()))
        init_database();
    refresh_strings();
    const bat::utc_time created = utc_clock();
    const std::string expires =
        expires_min != 0
            ? bat::utc_time::from_seconds(created.seconds + std::int64_t(expires_min) * 60).text()
            : std::string();
    try {
        tb::db::stm put(*store_.user_db(), "INSERT INTO session VALUES (?,?,?)");
        put.bind(0, token);
        put.bind(1, created.text());
        put.bind(2, expires);
        put.commit();
    } catch (const std::exception&) {
        return; // not stored: not verified either
    }
    verify_token(token);
}

void appdata_manager::on_token_verify_status(const std::shared_ptr<ft_trans>& record,
                                             const std::string& token, tb::ft::status s,
                                             const std::string& text) {
    if (!listed_(record))
        return; // dropped by a sign-out
    remove_call(record);
    if (s == tb::ft::status::unauthorized) {
        if (is_registered_user()) {
            log_error_(verify_status_name, ": token_expired 2");
            notify_(notifications.token_expired);
        }
        return;
    }
    if (s != tb::ft::status::ok) {
        log_error_(verify_status_name, ": " + text);
        notify_(notifications.connection_lost);
        schedule_reconnect();
        return;
    }
    reconnect_attempts = 0;
    const parsed_reply parsed = parse_reply(*record->body);
    if (parsed.status != 0) {
        if (!is_registered_user()) {
            signin_();
            return;
        }
        log_error_(verify_status_name, ": token_expired");
        notify_(notifications.token_expired);
        return;
    }
    clear_online_session(token);
    if (!parsed.node->find_child("name")) {
        log_error_(verify_status_name, ": token_expired 1");
        notify_(notifications.token_expired);
        return;
    }
    auth_token = token;
    signed_in = 1;
    notify_(notifications.signed_in);
    notify_page_access_(true);
    store_.save_app_config();
    queue.post_delayed({1000, [this] { start_upload(); }, upload_owner});
    log_info_(verify_status_name, ": success");
}

void appdata_manager::restore_session() {
    if (reconnect_owner) {
        owners.release(reconnect_owner);
        reconnect_owner = tb::owner_token();
    }
    if (!is_registered_user() || !online)
        return;
    if (!store_.user_db()) {
        signin_();
        return;
    }
    tb::db::stm rows(*store_.user_db(), "SELECT * FROM session;");
    if (!rows.next_row()) {
        signin_();
        return;
    }
    const std::string token = rows.column_text(0);
    const std::string created_text = rows.column_text(1);
    const std::string expires_text = rows.column_text(2);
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
    const std::int64_t elapsed = utc_clock().seconds - created.seconds;
    if (elapsed * 2 > lifetime)
        renew_token(token);
    else if (signed_in != 1)
        verify_token(token);
}

void appdata_manager::signin_() {
    if (reconnect_owner) {
        owners.release(reconnect_owner);
        reconnect_owner = tb::owner_token();
    }
    online = true;
    signed_in = 0;
    if (mode.password.empty()) {
        log_error_("vqm::appdata_manager::signin_", ": token_expired");
        notify_(notifications.token_expired);
        return;
    }
    if (!ft)
        start_services();
    signout([this] { request_token(); });
}

std::int64_t appdata_manager::reconnect_delay_ms(std::int32_t attempt) const {
    // 250 ms doubled per attempt, bounded before it can overflow.
    std::int64_t delay = 250;
    for (std::int32_t i = 0; i < attempt && delay < reconnect_limit_ms; ++i)
        delay *= 2;
    return std::min(delay, reconnect_limit_ms);
}

void appdata_manager::schedule_reconnect() {
    if (reconnect_owner) {
        queue.cancel_delayed(reconnect_owner);
        owners.release(reconnect_owner);
        reconnect_owner = tb::owner_token();
    }
    // The anonymous account has no session to resume, and offline nothing
    // reaches the server.
    if (!is_registered_user() || !online)
        return;
    if (reconnect_attempts < std::numeric_limits<std::int32_t>::max())
        ++reconnect_attempts;
    signed_in = 0;
    const std::int64_t delay = reconnect_delay_ms(reconnect_attempts);
    reconnect_owner = owners.add();
    queue.post_delayed({delay, [this] { on_shutdown_timeout(); }, reconnect_owner});
    queue.post_delayed({delay,
                        [this] {
                            if (store_.is_known_user(store_.user_key()))
                                restore_session();
                            else
                                signin_();
                        },
                        reconnect_owner});
}

void appdata_manager::on_cache_failure() {
    notify_(notifications.connection_lost);
    reconnect_attempts = 0;
    schedule_reconnect();
}

void appdata_manager::on_cache_not_authorized() {
    log_error_("vqm::appdata_manager::on_cache_not_authorized", ": token_expired");
    notify_(notifications.token_expired);
}

void appdata_manager::signout(std::function<void()> continuation) {
    signed_in = 0;
    notify_page_access_(false);
    // Every call in flight is dropped; its late result finds no record. A
    // client waiting for its REST call is told it failed.
    std::vector<std::shared_ptr<ft_trans>> dropped;
    dropped.swap(calls);
    for (const auto& record : dropped) {
        if (ft)
            ft->cancel(record.get());
        if (record->connection)
            record->connection->on_reply(record->id,
                                         reply(record->user_id, bat::data_manager::reply_type::data,
                                               bat::data_manager::reply_status::failed));
    }
    if (auth_token.empty()) {
        delete_sessions();
        notify_(continuation);
        return;
    }
    const auto record = session_call_(
        0, "quarlo.deltoken", {{"auth_token", auth_token}},
        [this, continuation](const std::shared_ptr<ft_trans>& r, tb::ft::status,
                             const std::string&) { on_signout_status(r, continuation); });
    queue.post_delayed({3000,
                        [this, record, continuation] { on_signout_timeout(record, continuation); },
                        signout_owner});
    delete_sessions();
}

void appdata_manager::on_signout_status(const std::shared_ptr<ft_trans>& record,
                                        const std::function<void()>& continuation) {
    if (!listed_(record))
        return;
    remove_call(record);
    queue.cancel_delayed(signout_owner);
    ft.reset();
    clear_cookies();
    // A new engine with an empty cookie jar, and a new cache.
    start_services();
    notify_(continuation);
}

void appdata_manager::on_signout_timeout(const std::shared_ptr<ft_trans>& record,
                                         const std::function<void()>& continuation) {
    log_error_("vqm::appdata_manager::on_signout_timeout", "");
    if (listed_(record) && ft)
        ft->cancel(record.get());
    remove_call(record);
    clear_cookies();
    notify_(continuation);
}

void appdata_manager::shutdown(std::function<void()> done, bool sign_out) {
    log_info_("vqm::appdata_manager::shutdown", "");
    if (transactions.empty()) {
        if (sign_out)
            signout(done);
        else
            notify_(done);
        return;
    }
    // Waiting transactions would never start: they start now.
    const std::vector<std::shared_ptr<tproc>> all = transactions;
    for (const auto& t : all)
        if (!t->started)
            t->start();
    shutdown_pending = true;
    shutdown_done = sign_out ? std::function<void()>([this, done] { signout(done); }) : done;
    queue.post_delayed({5000, [this] { on_shutdown_timeout(); }, owners.add()});
}

void appdata_manager::clear_cookies() {
    try {
        const boost::filesystem::path cookies(store_.cookie_file());
        if (!cookies.empty() && boost::filesystem::exists(cookies))
            boost::filesystem::remove(cookies);
    } catch (const std::exception& e) {
        log_error_("vqm::appdata_manager::clear_cookies", std::string(": ") + e.what());
    }
}

void appdata_manager::clear_online_session(const std::string& token) {
    if (!token.empty() && store_.user_db()) {
        try {
            tb::db::stm drop(*store_.user_db(), "DELETE FROM session WHERE token <> ?");
            drop.bind(0, token);
            drop.commit();
        } catch (const std::exception& e) {
            log_error_("vqm::appdata_manager::clear_online_session", std::string(": ") + e.what());
        }
    }
    auth_token.clear();
}

void appdata_manager::delete_sessions() {
    if (store_.user_db()) {
        try {
            tb::db::stm(*store_.user_db(), "DELETE FROM session").commit();
        } catch (const std::exception& e) {
            log_error_("vqm::appdata_manager::delete_sessions", std::string(": ") + e.what());
        }
    }
    auth_token.clear();
}

void appdata_manager::notify_page_access_(bool on) {
    if (!notifications.page_access_changed)
        return;
    page_access access;
    if (on) {
        access.site_root = site_root;
        access.user = basic.user;
        access.password = basic.password;
        access.cookie_file = store_.cookie_file();
    }
    auto f = notifications.page_access_changed;
    queue.post([f, access] { f(access); });
}

} // namespace vqm

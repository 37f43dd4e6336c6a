/*
 * Runs HTTP transfers on one libcurl multi handle owned by a queue thread. The public calls only
 * post work to that queue, so the handle and the list of running operations are used on the worker
 * without a lock. start_ sets up an operation and adds it to both; perform_ then drives the
 * sockets, reports finished transfers, ends late ones and re-arms itself while transfers run.
 * Whichever way an operation ends, its easy handle is released before its completion is delivered.
 * Only cleanup_ drops operations without one.
 */
#include "core/net/ft.h"

#include "core/log/log.h"
#include "core/net/op_info.h"
#include "core/net/signing.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace tb {
namespace ft {

namespace {

// The longest a drive step waits for the sockets, and the delay between
// drive steps while transfers run.
const int max_wait_ms = 60;
const int drive_interval_ms = 20;

CURLM* multi_of(void* m) {
    return static_cast<CURLM*>(m);
}
CURL* easy_of(void* e) {
    return static_cast<CURL*>(e);
}

// libcurl's global setup has to be done before its other calls. call_once makes a second thread
// wait until it has finished, so engines and origin_of may be used first from different threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(const std::string& s) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), space);
    auto e = std::find_if_not(s.rbegin(), s.rend(), space).base();
    // For text that is all white space b is the end and e the beginning; the comparison keeps that
    // reversed range out of the string constructor.
    return b < e ? std::string(b, e) : std::string();
}

// A URL for the log: its query can carry a session token, so it stays out.
std::string loggable_url(const std::string& url) {
    // Without a "?" find returns npos and substr keeps the whole URL.
    return url.substr(0, url.find('?'));
}

// The host of `url` as it stands in it; empty for a URL that cannot be read.
std::string host_of(const char* url) {
    std::string host;
    CURLU* parsed = url ? curl_url() : nullptr;
    if (!parsed)
        return host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
        host = part;
    // part is still null when the URL did not parse, which curl_free accepts.
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

bool is_certificate_error(CURLcode result) {
    switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION: // also CURLE_SSL_CACERT: no trusted authority,
                                         // another host's name, expired
    case CURLE_SSL_CACERT_BADFILE:       // the authorities to check it against cannot be read
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// Why the finished transfer on `easy` failed; `response_code` is its final
// response's code, 0 when none came.
failure failure_of(CURL* easy, CURLcode result, long response_code) {
    failure f;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    f.host = host_of(effective);
    f.response_code = response_code;
    // A transfer can fail although libcurl reports success, as with a complete error page; the
    // reason is then, for example, "HTTP 500".
    f.reason = result == CURLE_OK ? "HTTP " + std::to_string(response_code)
                                  : std::string(curl_easy_strerror(result));
    // A connect time of 0 microseconds means that no connection was completed, so a timeout counts
    // as unreachable. With any other value, such as 35000, the timeout struck later and the kind
    // falls through to no_response. The response code is tested before all this because a code
    // proves that the server was reached.
    curl_off_t connected_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
    if (response_code != 0 && response_code != 200)
        f.kind = failure_kind::error_response;
    else if (response_code == 200)
        // The answer broke off after its header.
        f.kind = failure_kind::no_response;
    else if (is_certificate_error(result))
        f.kind = failure_kind::certificate;
    else if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY ||
             result == CURLE_COULDNT_CONNECT ||
             (result == CURLE_OPERATION_TIMEDOUT && connected_us == 0))
        f.kind = failure_kind::unreachable;
    else
        f.kind = failure_kind::no_response;
    return f;
}

} // namespace

const char* kind_name(failure_kind kind) {
    switch (kind) {
    case failure_kind::none:
        return "not started";
    case failure_kind::unreachable:
        return "unreachable";
    case failure_kind::certificate:
        return "certificate";
    case failure_kind::no_response:
        return "no response";
    case failure_kind::error_response:
        return "error response";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return "?";
}

// Reduces a URL to scheme, host and port in lower case, so that two URLs of one site compare equal
// as strings. CURLU_DEFAULT_PORT fills in the scheme's usual port: an https URL gives the same
// origin with ":443" written out or left off. The result is empty for a URL that cannot be read,
// which callers must not take for a match.
std::string origin_of(const std::string& url) {
    init_curl_once();
    CURLU* parsed = curl_url();
    if (!parsed)
        return std::string();
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
        std::transform(origin.begin(), origin.end(), origin.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // The chain above stops at the first failure, so some of these may still be null; curl_free
    // accepts that.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

engine::engine(std::string user_, std::string password_, std::string cookie_file_,
               queue_thread::exception_handler_t handler, limits lim_, std::string ca_file_,
               const std::vector<std::string>& credential_sites)
    : user(std::move(user_)), password(std::move(password_)), cookie_file(std::move(cookie_file_)),
      ca_file(std::move(ca_file_)), lim(lim_) {
    init_curl_once();
    // A site that cannot be read is skipped. An empty origin never enters the list, so it cannot
    // match a transfer whose own URL is unreadable.
    for (const std::string& site : credential_sites) {
        std::string origin = origin_of(site);
        if (!origin.empty())
            credential_origins.push_back(std::move(origin));
    }
    queue = make_queue_thread("ft_queue", std::move(handler));
    {
        log_line line("TB");
        line << "tb::ft::engine::engine";
        line.flush_debug();
    }
    // The multi handle is made on the worker, where it is used. Posting this from the constructor
    // puts it ahead of any transfer, since nobody else has the engine yet.
    queue->post([this] { create_(); });
}

engine::~engine() {
    log_line line("tb");
    line << "tb::ft::engine::~engine";
    line.flush_debug();
}

std::shared_ptr<engine> make_engine(std::string user, std::string password, std::string cookie_file,
                                    queue_thread::exception_handler_t handler, limits lim,
                                    std::string ca_file,
                                    const std::vector<std::string>& credential_sites) {
    // The deleter is destroy rather than plain delete, because the worker may still be using the
    // engine when the last owner lets go.
    return std::shared_ptr<engine>(new engine(std::move(user), std::move(password),
                                              std::move(cookie_file), std::move(handler), lim,
                                              std::move(ca_file), credential_sites),
                                   &destroy);
}

void destroy(engine* e) {
    if (!e)
        return;
    // This copy keeps the queue alive on its own: deleting the engine drops the engine's pointer
    // to it, while stop() and when_ended() are still called through q.
    queue_thread_ptr q = e->queue;
    // The libcurl handles are cleaned up on the worker, not here, so that this cannot run at the
    // same time as a drive step.
    q->post([e] { e->cleanup_(); });
    if (q->stop()) {
        delete e;
        return;
    }
    // The worker is still inside an item that may use the engine: free the
    // engine only once the worker's loop has ended.
    q->when_ended([e] { delete e; });
}

void engine::send_get(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                      const get_request& request, const callbacks& cbs, void* op_id) {
    // The request, URL and callbacks are captured by value because the caller's objects may be
    // gone when the worker gets to them. The engine itself is captured as a bare pointer, which
    // relies on destroy keeping it until the worker is done. The other posted calls follow the
    // same rule.
    queue->post([this, reply_to, url, request, cbs, op_id] {
        send_get_(reply_to, url, request, cbs, op_id);
    });
}

void engine::send_post(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                       const post_request& request, const callbacks& cbs, void* op_id) {
    queue->post([this, reply_to, url, request, cbs, op_id] {
        send_post_(reply_to, url, request, cbs, op_id);
    });
}

void engine::download(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                      const callbacks& cbs, void* op_id, const std::string& since) {
    queue->post(
        [this, reply_to, url, cbs, op_id, since] { download_(reply_to, url, cbs, op_id, since); });
}

void engine::cancel(void* op_id) {
    queue->post([this, op_id] { cancel_(op_id); });
}

// On failure multi stays null. start_ then completes each operation as failed, and perform_ and
// cleanup_ leave libcurl alone.
void engine::create_() {
    multi = curl_multi_init();
    if (!multi) {
        log_line line("TB");
        line << "tb::ft::engine::create_"
             << " failed";
        line.flush_error();
        throw std::runtime_error("tb::ft failed");
    }
}

void engine::cleanup_() {
    // Handles leave the multi handle before either is cleaned up; the
    // operations are dropped without a completion.
    for (auto& op : ops)
        if (multi && op->easy)
            curl_multi_remove_handle(multi_of(multi), easy_of(op->easy));
    ops.clear();
    if (multi) {
        curl_multi_cleanup(multi_of(multi));
        // A drive step that still runs after the cleanup sees the null handle in perform_ and
        // returns at once.
        multi = nullptr;
    }
}

void engine::send_get_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                       get_request request, const callbacks& cbs, void* op_id) {
    // Signing comes first because both the query and the header list are read from the request
    // afterwards; a query built earlier would lack whatever signing adds to it.
    sign_request(request, std::string());
    const std::string query = request.query_string();
    auto op = std::make_shared<download_info>(std::move(reply_to),
                                              query.empty() ? url : url + "?" + query, cbs, op_id);
    // The operation keeps the headers because libcurl stores only a pointer to the list, which has
    // to stay valid for the whole transfer.
    op->headers = request.headers;
    start_(op, "tb::ft::engine::send_get_", op->headers ? op->headers->list : nullptr);
}

void engine::send_post_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                        const post_request& request, const callbacks& cbs, void* op_id) {
    auto op = std::make_shared<post_info>(std::move(reply_to), url, cbs, op_id, request);
    // The operation's own copy of the request is signed, not the parameter: start_ takes the body,
    // cookie and form from there, and libcurl goes on reading them while the transfer runs.
    post_request& r = op->request;
    // The body takes part in the signature only when sign is 1 and the request is not multipart;
    // otherwise an empty string is signed in its place.
    sign_request(r, r.sign == 1 && !r.multipart ? r.body : std::string());
    start_(op, "tb::ft::engine::send_post_", r.headers ? r.headers->list : nullptr);
}

void engine::download_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                       const callbacks& cbs, void* op_id, const std::string& since) {
    get_request request;
    add_if_modified_since(request, since);
    sign_request(request, std::string());
    // Unlike send_get_, this uses the URL as given and takes only the headers from the signed
    // request.
    auto op = std::make_shared<download_info>(std::move(reply_to), url, cbs, op_id);
    op->headers = request.headers;
    start_(op, "tb::ft::engine::download_", op->headers ? op->headers->list : nullptr);
}

// Configures the easy handle, hands it to the multi handle and makes the first drive step. `step`
// names the caller for the log, and `header_list` may be null. If a step fails, the operation is
// completed as failed right here and never enters ops, so the caller still hears of it once.
void engine::start_(const std::shared_ptr<op_info>& op, const char* step, void* header_list) {
    auto fail = [&](const char* why) {
        log_line line("TB");
        line << step << " failed: " << loggable_url(op->url) << " (" << why << ")";
        line.flush_error();
        op->release_handle();
        // The kind keeps its default, none, which stands for a transfer that was not started.
        failure not_started;
        not_started.reason = why;
        op->complete(status::failed, std::string(), not_started);
    };
    if (!multi)
        return fail("no multi handle");
    if (!op->easy)
        return fail("no easy handle");

    CURL* e = easy_of(op->easy);
    // Without this libcurl may use signals for name lookup timeouts, which is not safe in a
    // program with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The deployment's credentials are for its own sites: a page of another
    // host, or a redirection to one, never sees them.
    const std::string origin = origin_of(op->url);
    if (!user.empty() && !origin.empty() &&
        std::find(credential_origins.begin(), credential_origins.end(), origin) !=
            credential_origins.end()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        // libcurl copies this string, so the temporary may end with the statement. That does not
        // hold for the request body below, which it only points to.
        curl_easy_setopt(e, CURLOPT_USERPWD, (user + ":" + password).c_str());
        curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    if (!cookie_file.empty()) {
        // Naming a file to read also turns on libcurl's cookie handling, even when the file does
        // not exist yet. The jar is written when the easy handle is cleaned up.
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, cookie_file.c_str());
        curl_easy_setopt(e, CURLOPT_COOKIEJAR, cookie_file.c_str());
    }
    if (!ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
    if (curl_easy_setopt(e, CURLOPT_URL, op->url.c_str()) != CURLE_OK)
        return fail("bad URL");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &engine::on_body_data);
    // The callbacks get a bare pointer to the operation. It stays valid because ops holds the
    // operation until its handle has left the multi handle.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, op.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &engine::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, op.get());
    // libcurl calls the progress function only with this set to 0. Without it a long upload would
    // not be seen to move and would run into the stall limit.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &engine::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, op.get());
    // The limits are kept by the drive step on the engine's clock, not by
    // libcurl on the machine's.
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &engine::on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, op.get());

    if (auto* post = dynamic_cast<post_info*>(op.get())) {
        post_request& r = post->request;
        if (!r.cookie.empty())
            curl_easy_setopt(e, CURLOPT_COOKIE, r.cookie.c_str());
        if (header_list)
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(header_list));
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // A form is sent through its mime structure, and libcurl then writes the multipart content
        // type and boundary itself; any other body is sent as raw bytes.
        if (r.multipart && r.form) {
            curl_easy_setopt(e, CURLOPT_MIMEPOST, r.form->mime);
        } else {
            // The body goes with its length: a zero byte inside it is sent too.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
            // The bytes are not copied: r.body belongs to the operation and must not change until
            // the transfer has ended.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        }
    } else if (header_list) {
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(header_list));
    }

    if (curl_multi_add_handle(multi_of(multi), e) != CURLM_OK)
        return fail("cannot add the handle");
    op->engine = this;
    op->moved_on();
    // The operation has to be in the list before the drive step, because perform_ may find the
    // transfer finished already and looks its operation up there by handle.
    ops.push_back(op);
    perform_();
}

void engine::cancel_(void* op_id) {
    // An id that is not found belongs to a transfer that has ended or never started, and nothing
    // is reported for it. If several operations share an id, one call cancels only the first.
    auto it = std::find_if(ops.begin(), ops.end(), [op_id](const std::shared_ptr<op_info>& op) {
        return op->op_id == op_id;
    });
    if (it == ops.end())
        return;
    // This copy keeps the operation alive after its list entry is erased, since it is still needed
    // for the release and the completion.
    std::shared_ptr<op_info> op = *it;
    curl_multi_remove_handle(multi_of(multi), easy_of(op->easy));
    ops.erase(it);
    op->release_handle();
    op->complete(status::cancelled, "by user");
    perform_();
}

// One drive step: lets libcurl work, waits briefly for the sockets, then reports what has
// finished. It runs on the worker and blocks it while waiting, so the wait is capped to let queued
// sends and cancels have their turn: a libcurl timeout of 500 ms or -1 becomes 60, while 10 stays
// 10.
void engine::perform_() {
    if (!multi)
        return;
    CURLM* m = multi_of(multi);
    int running = 1;
    curl_multi_perform(m, &running);
    if (running) {
        long timeout = -1;
        curl_multi_timeout(m, &timeout);
        // libcurl answers -1 when it has no timer running.
        if (timeout < 0 || timeout > max_wait_ms)
            timeout = max_wait_ms;
        int ready = 0;
        if (curl_multi_poll(m, nullptr, 0, static_cast<int>(timeout), &ready) == CURLM_OK)
            curl_multi_perform(m, &running);
    }

    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        auto it = std::find_if(ops.begin(), ops.end(), [msg](const std::shared_ptr<op_info>& op) {
            return op->easy == msg->easy_handle;
        });
        // A finished handle without an operation in the list has nobody to report to.
        if (it == ops.end())
            continue;
        std::shared_ptr<op_info> op = *it;
        long code = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
        // A transfer that broke off (after a 200 header, say) did not complete.
        const status s = status_of_response(code, msg->data.result == CURLE_OK);
        // The code, status and reason must all be read before the handle is removed: removal makes
        // msg invalid, and the release then frees the handle they come from.
        const failure why = s == status::failed
                                ? failure_of(easy_of(msg->easy_handle), msg->data.result, code)
                                : failure();
        curl_multi_remove_handle(m, msg->easy_handle);
        ops.erase(it);
        // The handle is cleaned up first so that its cookies are in the
        // cookie file by the time the caller hears of the completion.
        op->release_handle();
        // No response code: nothing came back from the server.
        op->complete(s, s == status::failed && code == 0 ? no_answer : std::string(), why);
    }
    // Late transfers are looked for after the finished ones have been reported, so one that
    // completed in this very step is not called late.
    end_late_transfers_();
    // With nothing running the drive stops here; the next start_ calls perform_ and sets it going
    // again.
    if (running)
        schedule_drive_();
}

void engine::end_late_transfers_() {
    const std::int64_t now = now_ns();
    // The late ones are collected first because ending them erases from ops, which would upset a
    // loop over it.
    std::vector<std::shared_ptr<op_info>> late;
    for (const auto& op : ops) {
        // The connect limit applies until on_connected has run, the stall limit from then on. A
        // limit of 0 or less is switched off.
        const long limit_ms = op->connected ? lim.stall_timeout_ms : lim.connect_timeout_ms;
        // Milliseconds are widened before they become nanoseconds: 30000 ms is 30,000,000,000 ns,
        // too much for a 32-bit long.
        if (limit_ms > 0 && now - op->waiting_since_ns > std::int64_t{limit_ms} * 1000000)
            late.push_back(op);
    }
    for (const auto& op : late) {
        CURL* e = easy_of(op->easy);
        long code = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
        // Given as a timeout, the failure gets its host and, if a response code had come, its
        // kind: 404 gives error_response, 200 no_response. Without a code the operation's own
        // connected flag decides the kind below, and the reason is replaced in either case.
        failure why = failure_of(e, CURLE_OPERATION_TIMEDOUT, code);
        if (code == 0)
            why.kind = op->connected ? failure_kind::no_response : failure_kind::unreachable;
        why.reason =
            op->connected
                ? "nothing sent or received for " + std::to_string(lim.stall_timeout_ms) + " ms"
                : "not connected within " + std::to_string(lim.connect_timeout_ms) + " ms";
        curl_multi_remove_handle(multi_of(multi), e);
        // The search cannot fail: each operation in late came from ops, and each is erased once.
        ops.erase(std::find(ops.begin(), ops.end(), op));
        op->release_handle();
        op->complete(status::failed, code == 0 ? no_answer : std::string(), why);
    }
}

// The clock in the limits is used when one is given, which lets a caller control the time.
// Otherwise a steady clock serves, so that setting the machine's time neither ends transfers early
// nor keeps them alive. Only differences between two readings mean anything.
std::int64_t engine::now_ns() const {
    if (lim.now_ns)
        return lim.now_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void engine::schedule_drive_() {
    // One delayed drive step at a time is enough: each re-arms itself while
    // transfers run.
    if (drive_scheduled)
        return;
    drive_scheduled = true;
    aqueue::delayed_call call;
    call.delay = drive_interval_ms;
    call.f = [this] {
        // The flag is cleared before the step, not after it: perform_ calls schedule_drive_ again,
        // which would return early on a set flag and leave the running transfers without a next
        // step.
        drive_scheduled = false;
        perform_();
    };
    queue->post_delayed(std::move(call));
}

// libcurl calls this for each header line, the status line and the closing blank line included;
// those without a colon are passed over. The return value must equal the length received, as
// anything else aborts the transfer. When a redirection is followed, a later response's
// Last-Modified replaces the earlier one.
std::size_t engine::on_header(char* data, std::size_t size, std::size_t count, void* user_data) {
    const std::size_t length = size * count;
    auto* op = static_cast<op_info*>(user_data);
    op->moved_on();
    // The data has no terminating zero, so the string is built from its length.
    const std::string line(data, length);
    // Only the first colon separates name and value, so a time such as 10:20:30 in the value stays
    // whole.
    const std::size_t colon = line.find(':');
    if (trim(line).empty() || colon == std::string::npos)
        return length;
    std::string name = trim(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "last-modified")
        op->last_modified = trim(line.substr(colon + 1));
    return length;
}

std::size_t engine::on_body_data(char* data, std::size_t size, std::size_t count, void* user_data) {
    const std::size_t length = size * count;
    auto* op = static_cast<op_info*>(user_data);
    // Before the chunk is handed on: whoever sees it has seen the transfer
    // move on.
    op->moved_on();
    // Unwanted data is still reported as taken in full; a smaller number would make libcurl end
    // the transfer with a write error.
    if (!op->cbs.on_data || length == 0)
        return length;
    long code = 0;
    curl_easy_getinfo(easy_of(op->easy), CURLINFO_RESPONSE_CODE, &code);
    // The error pages of these two never reach the caller.
    if (code == 401 || code == 404)
        return length;
    // The chunk is copied because libcurl's buffer is valid only during this call.
    op->deliver(std::make_shared<bytes>(data, data + length));
    return length;
}

int engine::on_progress(void* user_data, std::int64_t download_total, std::int64_t, std::int64_t,
                        std::int64_t uploaded) {
    auto* op = static_cast<op_info*>(user_data);
    op->content_length = static_cast<std::uint32_t>(static_cast<std::uint64_t>(download_total));
    // What is received is noted as it arrives; what is sent, here.
    if (uploaded != op->sent) {
        // libcurl also calls this while nothing moves, so only a changed count may restart the
        // wait; otherwise a stalled transfer would never become late.
        op->sent = uploaded;
        op->moved_on();
    }
    // Any other value would tell libcurl to abort the transfer.
    return 0;
}

// Called once a connection is ready and before the request goes out. From here on
// end_late_transfers_ holds the operation to the stall limit, counted anew, and no longer to the
// connect limit.
int engine::on_connected(void* user_data, char*, char*, int, int) {
    auto* op = static_cast<op_info*>(user_data);
    op->connected = true;
    op->moved_on();
    return CURL_PREREQFUNC_OK;
}

} // namespace ft
} // namespace tb

// The HTTP transfer engine of one signed-in user.
//
// Every transfer (signed web-service calls, form and multipart uploads, file
// downloads) runs through one libcurl multi handle on the engine's own queue
// thread "ft_queue". Callers never block: they post a request with a pair of
// callbacks and the safe reference of their own queue; the body arrives in
// chunks and then exactly one status, both as items on that queue. The engine
// signs requests whose sign flag is set, applies HTTP Basic authentication
// with its own credentials to the transfers to the sites it was given (and
// to no other peer, nor to another origin a redirection leads to), keeps
// cookies in one cookie file, follows redirections and reports the
// response's Last-Modified. It writes no files.
//
// Own an engine through `tb::ft::make_engine` (a shared pointer whose deleter
// is `tb::ft::destroy`), and let the last pointer go on another thread than
// "ft_queue".
#pragma once

#include "core/net/failure.h"
#include "core/net/request.h"
#include "core/tasks/aqueue.h"
#include "core/tasks/queue_thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tb {

struct op_info;

namespace ft {

enum class status {
    ok = 0,           // final response 200; the text is its Last-Modified
    not_modified = 1, // final response 304
    cancelled = 2,    // cancelled by the caller; the text is "by user"
    failed = 3,       // any other response, no response, or a broken transfer;
                      // the text is `no_answer` when no response came at all, and
                      // `callbacks::on_failure` hears why (core/net/failure.h)
    unauthorized = 4, // final response 401
    not_found = 5,    // final response 404
};

// The text of a `failed` transfer that got no response at all: the server
// could not be reached, or closed the connection or stopped sending before
// it answered. A transfer that got any response, or that could not be
// started, fails with an empty text.
inline constexpr char no_answer[] = "no answer";

using bytes = std::vector<char>;

struct callbacks {
    // Called once when the operation ends; may be empty.
    std::function<void(status, const std::string&)> on_status;
    // For an operation that ends `failed`, called with the cause just before
    // `on_status`, in the same item of the caller's queue; may be empty.
    std::function<void(const failure&)> on_failure;
    // Called with each chunk of the body and the size expected so far (0
    // until libcurl knows it); may be empty.
    std::function<void(std::shared_ptr<bytes>, std::uint32_t)> on_data;
};

// How long a transfer may wait on its peer before it fails. The defaults
// never cut a slow but live transfer; they end one whose peer has stopped
// sending. A limit that is not positive is none.
struct limits {
    // From the start until the connection is up (a TLS handshake included).
    long connect_timeout_ms = 30000;
    // Once connected: the longest time without a byte sent or received.
    long stall_timeout_ms = 120000;
    // The clock both are measured on, in nanoseconds; empty: the steady
    // clock. Tests hand in a clock of their own, so that a loaded machine
    // that answers late never fails a transfer and a stall fails it when the
    // test moves the clock.
    std::function<std::int64_t()> now_ns;
};

struct engine {
    // Starts the queue thread "ft_queue" with `handler` and makes the multi
    // handle on it. Empty `user`: no Basic authentication; empty
    // `cookie_file`: no cookies; `ca_file`, when not empty, holds the
    // certificate authorities TLS servers are checked against in place of
    // the system's. The Basic credentials go only to the origins (scheme,
    // host and port) of the URLs in `credential_sites`.
    engine(std::string user, std::string password, std::string cookie_file,
           queue_thread::exception_handler_t handler, limits lim, std::string ca_file,
           const std::vector<std::string>& credential_sites);
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // Any thread; each only posts to "ft_queue". `reply_to` may be null: the
    // callbacks are then called on "ft_queue" itself.
    void send_get(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                  const get_request& request, const callbacks& cbs, void* op_id);
    void send_post(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                   const post_request& request, const callbacks& cbs, void* op_id);
    // A GET that asks for the body only when it changed after `since` (a
    // Last-Modified value received earlier); empty `since` asks for it always.
    void download(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                  const callbacks& cbs, void* op_id, const std::string& since);
    // Ends the first running operation started with `op_id` with `cancelled`.
    void cancel(void* op_id);

    queue_thread_ptr queue;
    std::string user;
    std::string password;
    void* multi = nullptr; // CURLM*, made on "ft_queue"
    std::string cookie_file;
    std::string ca_file;
    // The origins the Basic credentials are sent to ("scheme://host:port").
    std::vector<std::string> credential_origins;
    std::vector<std::shared_ptr<op_info>> ops; // running operations in start order
    limits lim;
    bool drive_scheduled = false; // a delayed drive step is queued

    // Queued steps, run only on "ft_queue".
    void create_();
    void send_get_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                   get_request request, const callbacks& cbs, void* op_id);
    void send_post_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                    const post_request& request, const callbacks& cbs, void* op_id);
    void download_(std::shared_ptr<aqueue::safe_reference> reply_to, const std::string& url,
                   const callbacks& cbs, void* op_id, const std::string& since);
    void cancel_(void* op_id);
    void perform_();
    void cleanup_();

    // libcurl callbacks; `user_data` is the operation.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user_data);
    static std::size_t on_body_data(char* data, std::size_t size, std::size_t count,
                                    void* user_data);
    static int on_progress(void* user_data, std::int64_t download_total, std::int64_t downloaded,
                           std::int64_t upload_total, std::int64_t uploaded);
    static int on_connected(void* user_data, char* remote_ip, char* local_ip, int remote_port,
                            int local_port);

    // The time on the clock of `lim`, in nanoseconds.
    std::int64_t now_ns() const;

private:
    friend void destroy(engine* e);
    ~engine();
    // Sets the options, adds the handle and runs the drive step; an
    // operation that cannot be started completes as failed.
    void start_(const std::shared_ptr<op_info>& op, const char* step, void* header_list);
    void schedule_drive_();
    // Ends, failed, the transfers that have waited on their peer longer
    // than the limits allow.
    void end_late_transfers_();
};

// The deleter: stops "ft_queue" (bounded wait) and frees the engine.
// Operations still running get no completion.
void destroy(engine* e);

// An engine owned through a shared pointer whose deleter is `destroy`.
std::shared_ptr<engine> make_engine(std::string user, std::string password, std::string cookie_file,
                                    queue_thread::exception_handler_t handler,
                                    limits lim = limits(), std::string ca_file = std::string(),
                                    const std::vector<std::string>& credential_sites = {});

// The origin of `url`: lower-case scheme and host and the port (the
// scheme's own when none is given), as "scheme://host:port"; empty for a
// URL that cannot be read.
std::string origin_of(const std::string& url);

} // namespace ft
} // namespace tb

/*
 * Runs an HTTP or HTTPS server that answers REST and file API calls, open routes and plain files,
 * and lets a test bend those answers through control requests. bind() adds the catch-all routes
 * and opens the socket, then run() serves until stop(). A request passes refuse_early_ before its
 * body is read; serve_ then logs it, takes a matching rule, and picks the answer from that rule,
 * an open route, a 401, a file or a registered method. Requests run in parallel on worker threads,
 * so held and stalled answers wait on stop_cv under stop_mutex, where stop() can wake them.
 */
#include "server/stand_in_server.h"

#include "core/net/digest.h"
#include "core/net/url_text.h"
#include "platform/html/common/markup_escape.h"
#include "server/crypto.h"
#include "server/http_text.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace quarlo_server {

namespace {

const char* const control_prefix = "/_control/";
const char* const session_cookie = "quarlo_session";

// Splits a Cookie header at the semicolons: "a=1; b=2" gives a -> "1" and b -> "2". Pieces without
// "=" are dropped, a value may itself contain "=", and of a repeated name the last value stays.
std::map<std::string, std::string> parse_cookies(const std::string& header) {
    std::map<std::string, std::string> out;
    std::istringstream in(header);
    for (std::string piece; std::getline(in, piece, ';');) {
        size_t b = piece.find_first_not_of(' ');
        if (b == std::string::npos)
            continue;
        size_t eq = piece.find('=', b);
        if (eq == std::string::npos)
            continue;
        out[piece.substr(b, eq - b)] = piece.substr(eq + 1);
    }
    return out;
}

std::string content_type_of(const std::string& path) {
    static const std::map<std::string, std::string> types = {{".xml", "text/xml"},
                                                             {".rsd", "text/xml"},
                                                             {".html", "text/html"},
                                                             {".htm", "text/html"},
                                                             {".css", "text/css"},
                                                             {".txt", "text/plain"},
                                                             {".zip", "application/zip"},
                                                             {".png", "image/png"},
                                                             {".jpg", "image/jpeg"},
                                                             {".hcl", "text/xml"},
                                                             {".epub", "application/epub+zip"}};
    // The lookup is case-sensitive and starts at the last dot of the whole path, so "x.PNG" or a
    // dot in a folder name ends in the general binary type.
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        auto it = types.find(path.substr(dot));
        if (it != types.end())
            return it->second;
    }
    return "application/octet-stream";
}

// Returns the port in host byte order, as httplib's request ports are. Other address families give
// -1, which matches no real port.
int port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// The form-encoded `body` with the values of secret fields replaced.
std::string masked_body(const std::string& body) {
    std::string out;
    std::size_t at = 0;
    // The bound is inclusive so that a trailing "&" yields one last empty pair and survives:
    // "a=1&" comes out as "a=1&". An empty body passes once and stays empty.
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        // The name is decoded before the test, so "%70assword=x" is recognised as a password too.
        // The output keeps the name as it was sent: "%70assword=(hidden)".
        const std::string name = httplib::detail::decode_url(pair.substr(0, eq), true);
        if (at > 0)
            out += '&';
        out += eq != std::string::npos && is_secret_field(name)
                   ? pair.substr(0, eq + 1) + "(hidden)"
                   : pair;
        at = end + 1;
    }
    return out;
}

} // namespace

bool is_secret_field(const std::string& name) {
    return name == "password" || name == "password2" || name == "current_password";
}

// The message is escaped here, but `result_xml` goes in as it stands, so the caller must pass
// well-formed markup. A result given with a non-zero status is dropped. The HTTP status stays 200
// even for a failure; the client learns of it from the status element.
answer reply_document(int status, const std::string& result_xml, const std::string& message) {
    answer a;
    a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<elgg><status>" + std::to_string(status) +
             "</status>";
    if (!message.empty())
        a.body += "<message>" + platform::html::markup_escaped(message, false) + "</message>";
    if (status == 0)
        a.body += "<result>" + result_xml + "</result>";
    a.body += "</elgg>\n";
    return a;
}

namespace {

// An empty certificate path selects plain HTTP. An unusable certificate or key throws, which also
// ends the constructor of stand_in_server.
std::unique_ptr<httplib::Server> make_http(const options& o) {
    if (o.tls_cert.empty())
        return std::make_unique<httplib::Server>();
    auto tls = std::make_unique<httplib::SSLServer>(o.tls_cert.c_str(), o.tls_key.c_str());
    if (!tls->is_valid())
        throw std::runtime_error("cannot use the certificate " + o.tls_cert);
    return tls;
}

} // namespace

// The initialisers depend on the order of the members in the class: `opts` is declared before
// `owned_http`, and that before `http`, so each is ready when the next one reads it.
stand_in_server::stand_in_server(options o)
    : opts(std::move(o)), owned_http(make_http(opts)), http(*owned_http) {
    keys.key = opts.key;
    keys.secret = opts.secret;
    keys.time_window = opts.time_window;

    // Stalled answers hold a worker each; keep enough for the other routes.
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Seconds. An idle kept-alive connection occupies a worker of the pool until this runs out.
    http.set_keep_alive_timeout(2);
    http.set_payload_max_length(max_body_bytes);
    // Credentials are checked from the headers, before any body is read.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return refuse_early_(req, res);
    });
    if (opts.control)
        add_control_routes_();
    if (opts.verbose) {
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << "quarlo-server: " << req.method << ' ' << req.path << " -> " << res.status
                      << std::endl;
        });
    }
}

// Registering a name again replaces its handler. The table is looked up anew for each call, under
// its lock.
void stand_in_server::register_method(endpoint where, const std::string& name,
                                      method_handler handler) {
    methods.lock()->of(where)[name] = std::move(handler);
}

void stand_in_server::register_open_route(const std::string& prefix, open_route_handler handler) {
    (*open_routes.lock())[prefix] = std::move(handler);
}

void stand_in_server::add_control_route(const std::string& name, control_handler handler) {
    if (!opts.control)
        return;
    // The route is added to httplib at once, so it has to precede the catch-all POST route of
    // bind(), which would otherwise take the request first.
    http.Post(control_prefix + name,
              [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
                  std::map<std::string, std::string> fields;
                  for (const auto& [k, v] : req.params)
                      fields[k] = v;
                  // File parts are copied after the parameters, so a part replaces a parameter of
                  // the same name.
                  for (const auto& [k, part] : req.files)
                      fields[k] = part.content;
                  try {
                      const answer a = handler(fields);
                      res.status = a.http_status;
                      if (!a.last_modified.empty())
                          res.set_header("Last-Modified", a.last_modified);
                      res.set_content(a.body, a.content_type);
                  } catch (const std::invalid_argument& e) {
                      res.status = 400;
                      res.set_content(std::string(e.what()) + "\n", "text/plain");
                  }
              });
}

int stand_in_server::bind() {
    // The catch-all routes go last: httplib tries routes in the order they
    // were added, and the control routes must come first.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { serve_(req, res); };
    http.Get(".*", serve);
    http.Post(".*", serve);
    // Port 0 asks the system for a free port, and the return value is then the way to learn which
    // one. A failed bind shows as -1 in both cases.
    int port = opts.port == 0 ? http.bind_to_any_port(opts.host)
                              : (http.bind_to_port(opts.host, opts.port) ? opts.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + opts.host + " port " +
                                 std::to_string(opts.port));
    return port;
}

bool stand_in_server::run() {
    return http.listen_after_bind();
}

void stand_in_server::stop() {
    {
        // The flag changes under the mutex so that a waiter cannot test it, miss the change and go
        // to sleep just after the notification.
        std::lock_guard<std::mutex> lock(stop_mutex);
        stopping = true;
    }
    // Waiters are woken as well as the listener stopped, because run() returns only after httplib
    // has joined its workers, and a held one would keep it waiting.
    stop_cv.notify_all();
    http.stop();
}

bool stand_in_server::hold_() {
    std::unique_lock<std::mutex> lock(stop_mutex);
    // Remembers the release count at entry, so one release frees the answers held so far and not
    // those that come later. With `releases` at 4, a waiter leaves when it becomes 5, and a
    // request held after that waits for 6.
    const unsigned seen = releases;
    stop_cv.wait(lock, [&] { return stopping || releases != seen; });
    return !stopping;
}

// True when the full time has passed, false when the server is stopping. The predicate also covers
// spurious wake-ups and a stop that came before the wait. A release does not shorten it.
bool stand_in_server::sleep_(long ms) {
    std::unique_lock<std::mutex> lock(stop_mutex);
    return !stop_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void stand_in_server::add_control_routes_() {
    const std::string p = control_prefix;
    http.Post(p + "rule", [this](const httplib::Request& req, httplib::Response& res) {
        std::map<std::string, std::string> fields;
        for (const auto& [k, v] : req.params)
            fields[k] = v;
        try {
            rules.add(rule::from_fields(fields));
            res.set_content("ok\n", "text/plain");
        } catch (const std::exception& e) {
            res.status = 400;
            res.set_content(std::string(e.what()) + "\n", "text/plain");
        }
    });
    // Clears the rules and the log only. Answers already held go on waiting for a release, and
    // signatures already accepted still count as used.
    http.Post(p + "reset", [this](const httplib::Request&, httplib::Response& res) {
        rules.clear();
        log.clear();
        res.set_content("ok\n", "text/plain");
    });
    http.Post(p + "release", [this](const httplib::Request&, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(stop_mutex);
            ++releases;
        }
        stop_cv.notify_all();
        res.set_content("ok\n", "text/plain");
    });
    http.Get(p + "log", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(log.text(), "text/plain");
    });
}

// Sorts a path into one of four kinds, with files as the fallback. The prefixes are glued straight
// onto the site root, so the root must end in a slash.
stand_in_server::route stand_in_server::route_of_(const std::string& path) const {
    const std::string rest = opts.site_root + "services/api/rest/xml/";
    const std::string api = opts.site_root + "api/";
    auto under = [&](const std::string& prefix) {
        // The middle test accepts the endpoint without its final slash: with the root "/", both
        // "/services/api/rest/xml" and "/services/api/rest/xml/" are REST calls.
        return path == prefix || path + "/" == prefix ||
               path.compare(0, prefix.size(), prefix) == 0;
    };
    if (under(rest))
        return route::rest;
    if (under(api))
        return route::file_api;
    for (const auto& [prefix, handler] : *open_routes.lock())
        if (path.compare(0, opts.site_root.size() + prefix.size(), opts.site_root + prefix) == 0)
            return route::open;
    return route::files;
}

// Builds the log entry without the `auth` and `signature` verdicts, which serve_ fills in. For a
// GET neither body nor fields are recorded; its query shows in the target alone.
logged_request stand_in_server::describe_(const httplib::Request& req) const {
    logged_request r;
    r.method = req.method;
    r.target = req.target;
    for (const auto& [name, value] : req.headers) {
        // Headers httplib adds itself are not what the client sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        r.headers.emplace_back(name, value);
    }
    // Passwords never reach the log.
    auto shown = [](const std::string& name, const std::string& value) {
        return is_secret_field(name) ? std::string("(hidden)") : value;
    };
    if (req.is_multipart_form_data()) {
        for (const auto& [name, part] : req.files) {
            // A part without a file name is an ordinary form field. call_method_ draws the same
            // line.
            if (part.filename.empty())
                r.fields.emplace_back(name, shown(name, part.content));
            else
                r.files.emplace_back(name, part.content);
        }
    } else if (req.method == "POST") {
        r.body = masked_body(req.body);
        for (const auto& [name, value] : req.params)
            r.fields.emplace_back(name, shown(name, value));
    }
    return r;
}

// Yields the word for the log and leaves the decision to the callers, which demand "ok" only when
// a user is configured.
std::string stand_in_server::check_auth_(const httplib::Request& req) const {
    const std::string header = req.get_header_value("Authorization");
    if (header.empty())
        return "none";
    const std::string expected = "Basic " + base64_line(opts.user + ":" + opts.password);
    return equal_in_constant_time(header, expected) ? "ok" : "bad";
}

httplib::Server::HandlerResponse stand_in_server::refuse_early_(const httplib::Request& req,
                                                                httplib::Response& res) {
    // A call with a small body goes its usual way (switches, the log); one
    // with a large or unannounced body and failing credentials is answered
    // before the body is read, so that nobody unknown makes the server hold
    // a large body.
    const std::string length = req.get_header_value("Content-Length");
    // At most 18 digits are let through to std::stoull, so the conversion cannot overflow 64 bits.
    // Anything else in the header counts as a large body.
    const bool digits = !length.empty() && length.size() <= 18 &&
                        length.find_first_not_of("0123456789") == std::string::npos;
    // With a limit of 65536, a length of 65536 is still small and 65537 is large. Without a
    // length, a Transfer-Encoding header means a body of unknown size, which is treated as large.
    const bool large_body = length.empty() ? req.has_header("Transfer-Encoding")
                                           : !digits || std::stoull(length) > early_check_bytes;
    // Control requests are exempt, and without a configured user there are no credentials to fail.
    if (opts.user.empty() || !large_body || req.path.rfind(control_prefix, 0) == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    logged_request entry;
    entry.method = req.method;
    entry.target = req.target;
    entry.auth = check_auth_(req);
    if (entry.auth == "ok")
        return httplib::Server::HandlerResponse::Unhandled;
    // A request refused here never reaches serve_, so this is its one log entry. It carries no
    // headers, fields or signature verdict.
    log.add(entry);
    res.status = 401;
    res.set_header("WWW-Authenticate", "Basic realm=\"quarlo\"");
    // The body is still unread, so the connection is not to be used for another request.
    res.set_header("Connection", "close");
    res.set_content("credentials required\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
}

void stand_in_server::serve_(const httplib::Request& req, httplib::Response& res) {
    const route where = route_of_(req.path);
    logged_request entry = describe_(req);
    entry.auth = check_auth_(req);

    // Only a form-encoded body is hashed; multipart bodies and GETs sign the empty text.
    const std::string hashed =
        req.method == "POST" && !req.is_multipart_form_data() ? req.body : std::string();
    const auto header = [&req](const std::string& name) { return req.get_header_value(name); };
    const std::time_t now = std::time(nullptr);
    signature_check sig = verify_signature(header, hashed, keys, now);
    // A signed call is taken once: the same one sent again within the window
    // is a replay.
    if (sig.result == signature_check::outcome::ok &&
        !replays.first_use(url_unescape(header("X-Elgg-hmac")), signed_time(header), now,
                           keys.time_window))
        sig = {signature_check::outcome::bad, "replayed"};
    entry.signature = sig.text();
    // Logged before the rule acts, so that requests which are closed, held or stalled appear in
    // the log as soon as they arrive.
    log.add(entry);

    std::map<std::string, std::string> fields;
    for (const auto& [name, value] : entry.fields)
        fields.emplace(name, value);
    // Taking a rule spends one of its uses. The fields come from the log entry, so for a plain GET
    // they are empty and a rule with `call_method` or `call_path` does not match it.
    const std::optional<rule> sw = rules.take(req.method, req.path, fields);
    if (sw && sw->close) {
        close_connection_(req);
        return;
    }
    // False from hold_() or sleep_() means the server is stopping, so no answer is prepared any
    // more.
    if (sw && sw->hold && !hold_())
        return;
    // With `cut_after` set, the stall is left to the content provider below, which waits after the
    // first bytes instead of before the answer.
    if (sw && sw->stall_ms > 0 && sw->cut_after < 0 && !sleep_(sw->stall_ms))
        return;

    answer a;
    // The order of the branches is the precedence. A rule's redirect or status beats the
    // credential and signature checks, open routes skip both, and files need credentials but no
    // signature.
    if (sw && !sw->location.empty()) {
        // A redirect keeps a status from 300 to 399 and turns others into 302: 307 stays 307,
        // while 0 or 200 becomes 302.
        a.http_status = sw->status >= 300 && sw->status < 400 ? sw->status : 302;
        a.body.clear();
        res.set_header("Location", sw->location);
    } else if (sw && sw->status != 0) {
        a.http_status = sw->status;
        a.content_type = "text/plain";
        a.body = sw->body.empty() && sw->status != 304
                     ? "status " + std::to_string(sw->status) + "\n"
                     : sw->body;
    } else if (where == route::open) {
        a = serve_open_(req);
    } else if (!opts.user.empty() && entry.auth != "ok") {
        a.http_status = 401;
        a.content_type = "text/plain";
        a.body = "credentials required\n";
        res.set_header("WWW-Authenticate", "Basic realm=\"quarlo\"");
    } else if (where != route::files && sig.result != signature_check::outcome::ok) {
        a.http_status = 401;
        a.content_type = "text/plain";
        a.body = "signature " + sig.text() + "\n";
    } else if (where == route::files) {
        a = serve_file_(req);
    } else {
        a = call_method_(where == route::rest ? endpoint::rest : endpoint::file_api, req);
    }

    res.status = a.http_status;
    if (!a.last_modified.empty())
        res.set_header("Last-Modified", a.last_modified);
    if (sw && !sw->cookie.empty())
        res.set_header("Set-Cookie", sw->cookie + "; Path=/");
    // A client without the session cookie gets one on these routes, even with a 401. The counter
    // keeps two values made within the same second apart.
    if (where != route::files &&
        parse_cookies(req.get_header_value("Cookie")).count(session_cookie) == 0) {
        res.set_header("Set-Cookie", std::string(session_cookie) + "=" +
                                         md5_hex(std::to_string(std::time(nullptr)) + "/" +
                                                 std::to_string(++session_counter)) +
                                         "; Path=/");
    }
    // These statuses carry no body, so a rule's cut has no effect on them.
    if (a.http_status == 304 || a.http_status == 204)
        return;
    if (sw && sw->cut_after >= 0) {
        // Announce the whole body, send only its first bytes, then drop the connection.
        auto body = std::make_shared<std::string>(std::move(a.body));
        const size_t cut = std::min(static_cast<size_t>(sw->cut_after), body->size());
        const long stall = sw->stall_ms;
        res.set_content_provider(
            body->size(), a.content_type,
            [this, body, cut, stall](size_t offset, size_t, httplib::DataSink& sink) {
                // For a body of 1000 bytes and a cut at 100, the first call writes bytes 0 to 99.
                // The next comes with offset 100, waits out the stall and returns false, which
                // makes httplib abandon the answer.
                if (offset < cut)
                    return sink.write(body->data() + offset, cut - offset);
                if (stall > 0)
                    sleep_(stall);
                return false;
            });
        return;
    }
    res.set_content(a.body, a.content_type);
}

answer stand_in_server::call_method_(endpoint where, const httplib::Request& req) {
    call c;
    for (const auto& [name, value] : req.params)
        c.params[name] = value;
    for (const auto& [name, part] : req.files) {
        if (part.filename.empty())
            c.params[name] = part.content;
        else
            c.files[name] = part;
    }
    // The method name is moved out of the parameters, so a handler sees it in `call::method`
    // alone. Without the field the name is empty and the lookup below normally fails.
    auto m = c.params.find("method");
    if (m != c.params.end()) {
        c.method = m->second;
        c.params.erase(m);
    }
    c.cookies = parse_cookies(req.get_header_value("Cookie"));
    c.if_modified_since = req.get_header_value("If-Modified-Since");
    c.site_url = std::string(opts.tls_cert.empty() ? "http://" : "https://") +
                 req.get_header_value("Host") + opts.site_root;

    // The handler is copied out and run after the lock is released, so a slow one does not block
    // other calls. The same handler may thus run on several workers at once and must guard what it
    // shares.
    method_handler handler;
    {
        const auto held = methods.lock();
        auto& table = held->of(where);
        auto it = table.find(c.method);
        if (it != table.end())
            handler = it->second;
    }
    if (!handler)
        return reply_document(-1, "", "Method call '" + c.method + "' has not been implemented.");
    try {
        return handler(c);
    } catch (const std::exception& e) {
        return reply_document(-1, "", e.what());
    }
}

answer stand_in_server::serve_open_(const httplib::Request& req) {
    open_route_handler handler;
    std::string rest;
    for (const auto& [prefix, h] : *open_routes.lock()) {
        const std::string full = opts.site_root + prefix;
        // The loop goes on after a match, so the last one wins. The map is sorted and a prefix
        // sorts before its extensions, so with "a/" and "a/b/" registered, "a/b/c" goes to "a/b/"
        // with the rest "c".
        if (req.path.compare(0, full.size(), full) == 0) {
            handler = h;
            rest = req.path.substr(full.size());
        }
    }
    answer a;
    if (req.method != "GET" || !handler) {
        a.http_status = 404;
        a.content_type = "text/plain";
        a.body = "not found\n";
        return a;
    }
    return handler(httplib::detail::decode_url(rest, false),
                   req.get_header_value("If-Modified-Since"));
}

answer stand_in_server::serve_file_(const httplib::Request& req) const {
    answer a;
    a.content_type = "text/plain";
    // The skin archives are asked for with two slashes after the host
    // ("//res/bc/..."): a leading double slash counts as one.
    std::string request_path = req.path.compare(0, 2, "//") == 0 ? req.path.substr(1) : req.path;
    // A folder's address ("/app/wall/") is its page "index.html".
    if (!request_path.empty() && request_path.back() == '/')
        request_path += "index.html";
    const std::optional<std::string> rel = relative_file_path(request_path, "/");
    struct stat st {};
    const std::string path = rel ? opts.root + "/" + *rel : std::string();
    // The tests run left to right, so stat is reached only with a usable relative path. A folder
    // named without its final slash is not a regular file and gives 404.
    if (req.method != "GET" || !rel || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        a.http_status = 404;
        a.body = "not found\n";
        return a;
    }
    a.last_modified = http_date(st.st_mtime);
    const std::optional<std::time_t> since =
        parse_http_date(req.get_header_value("If-Modified-Since"));
    // Both times are whole seconds; an equal time counts as unchanged. The 304 still carries
    // Last-Modified, set above.
    if (since && st.st_mtime <= *since) {
        a.http_status = 304;
        return a;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in.is_open() && st.st_size > 0)
        content << in.rdbuf();
    // The file can vanish or become unreadable between stat and here. The date is then cleared so
    // that the error does not go out with the file's Last-Modified.
    if (!in.is_open() || in.bad()) {
        a.http_status = 500;
        a.body = "cannot read\n";
        a.last_modified.clear();
        return a;
    }
    a.body = content.str();
    a.content_type = content_type_of(path);
    return a;
}

void stand_in_server::close_connection_(const httplib::Request& req) {
    // httplib gives handlers no socket: find the one of this request by its ports.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (*end || end == e->d_name)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // Passes over descriptors that are not connected sockets, such as open files, this
        // directory and the listening socket, which has no peer.
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
            ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
            continue;
        // Both ports are compared because the connections accepted by the server share the local
        // one.
        if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
            ::shutdown(static_cast<int>(fd), SHUT_RDWR);
            break;
        }
    }
    ::closedir(dir);
}

} // namespace quarlo_server

// The stand-in for the maker's server: one HTTP process that serves the REST
// endpoint, the file API and the back-end host's files, checks exactly what
// the client sends (Basic credentials, signature headers, cookies,
// If-Modified-Since), and obeys test switches.
#pragma once

#include "server/options.h"
#include "server/request_log.h"
#include "server/signature.h"
#include "server/switches.h"

#include "core/tasks/guarded.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quarlo_server {

enum class endpoint { rest, file_api };

// One REST or file-API call as a method sees it.
struct call {
    std::string method;                                      // the "method" field
    std::map<std::string, std::string> params;               // every other field (query and form)
    std::map<std::string, httplib::MultipartFormData> files; // file parts by field name
    std::map<std::string, std::string> cookies;
    std::string if_modified_since;
    // The scheme and Host the call came to, and the site root: where the
    // site's own addresses begin ("http://127.0.0.1:8080/").
    std::string site_url;
};

// What a method answers.
struct answer {
    int http_status = 200;
    std::string content_type = "text/xml; charset=utf-8";
    std::string body;
    std::string last_modified; // sent as Last-Modified when not empty
};

// The reply document of every REST and file-API call: a "status" child (0 on
// success) and, on success, a "result" child holding `result_xml`.
answer reply_document(int status, const std::string& result_xml,
                      const std::string& message = std::string());

using method_handler = std::function<answer(const call&)>;

// A GET below the site root that hosted pages fetch, such as a user's
// picture: `rest` is the path after the route's prefix. Such routes ask no
// Basic credentials and no signature (a page sends neither to another
// origin).
using open_route_handler =
    std::function<answer(const std::string& rest, const std::string& if_modified_since)>;

// The form fields whose values the request log never shows.
bool is_secret_field(const std::string& name);

// A test control route: the request's fields in, the answer out; a
// std::invalid_argument becomes a 400 with its text.
using control_handler = std::function<answer(const std::map<std::string, std::string>&)>;

class stand_in_server {
public:
    // The largest request body taken; a larger one is refused unread.
    static constexpr std::size_t max_body_bytes = 64u * 1024u * 1024u;
    // A body past this size is only read once the credentials passed.
    static constexpr std::size_t early_check_bytes = 64u * 1024u;

    explicit stand_in_server(options o);
    stand_in_server(const stand_in_server&) = delete;
    stand_in_server& operator=(const stand_in_server&) = delete;

    void register_method(endpoint where, const std::string& name, method_handler handler);
    // Serves GET site root + `prefix` + anything through `handler`.
    void register_open_route(const std::string& prefix, open_route_handler handler);
    // Serves POST "/_control/" + `name` when the control routes are on;
    // does nothing otherwise. Call before bind().
    void add_control_route(const std::string& name, control_handler handler);

    // Binds the listening socket; returns the port. Throws std::runtime_error.
    // Call once.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Any thread: ends stalls and makes run() return.
    void stop();

    const options opts;
    request_log log;
    switches rules;

private:
    enum class route { rest, file_api, files, open };

    void add_control_routes_();
    void serve_(const httplib::Request& req, httplib::Response& res);
    route route_of_(const std::string& path) const;
    logged_request describe_(const httplib::Request& req) const;
    std::string check_auth_(const httplib::Request& req) const;
    // Answers a request whose credentials fail before its body is read.
    httplib::Server::HandlerResponse refuse_early_(const httplib::Request& req,
                                                   httplib::Response& res);
    answer call_method_(endpoint where, const httplib::Request& req);
    answer serve_file_(const httplib::Request& req) const;
    bool sleep_(long ms);
    // Waits until the test releases held answers; false when the server
    // stops first.
    bool hold_();
    static void close_connection_(const httplib::Request& req);

    // Plain HTTP, or TLS with the options' certificate.
    std::unique_ptr<httplib::Server> owned_http;
    httplib::Server& http;
    signature_keys keys;
    replay_guard replays;
    // The handlers by method name, of the REST endpoint and of the file API.
    struct method_tables {
        std::map<std::string, method_handler> rest;
        std::map<std::string, method_handler> file_api;

        std::map<std::string, method_handler>& of(endpoint where) {
            return where == endpoint::rest ? rest : file_api;
        }
    };
    tb::guarded<method_tables> methods;
    // The open routes by prefix below the site root.
    tb::guarded<std::map<std::string, open_route_handler>> open_routes;
    answer serve_open_(const httplib::Request& req);

    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stopping = false;
    unsigned releases = 0; // of held answers (under stop_mutex)
    std::atomic<unsigned> session_counter{0};
};

} // namespace quarlo_server

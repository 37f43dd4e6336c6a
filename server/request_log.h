// What the server received, kept for tests to read through the control route.
#pragma once

#include "core/tasks/guarded.h"

#include <string>
#include <utility>
#include <vector>

namespace quarlo_server {

struct logged_request {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> fields; // form fields
    std::vector<std::pair<std::string, std::string>> files;  // file part name, its content
    std::string body;                                        // raw body of a form-encoded POST
    std::string auth;                                        // "ok", "none" or "bad"
    std::string signature;                                   // "ok", "none" or "bad: …"
};

// Thread-safe list of requests in the order their handling began.
struct request_log {
    void add(logged_request r);
    void clear();
    // One block per request: "request", then "name value" lines, then "end";
    // values are escaped with log_escape.
    std::string text();

    tb::guarded<std::vector<logged_request>> entries;
};

} // namespace quarlo_server

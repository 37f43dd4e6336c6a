// Test switches: rules that make the server misbehave on chosen routes.
#pragma once

#include "core/tasks/guarded.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarlo_server {

struct rule {
    std::string path;     // exact request path, or a prefix when it ends in "*"
    std::string method;   // "GET", "POST"…; empty = any
    int status = 0;       // answer with this status instead of the route's answer; 0 = route's
    std::string location; // redirect here (status 302 unless `status` is a 3xx)
    std::string body;     // body of a `status` answer
    std::string cookie;   // "name=value" sent in a Set-Cookie header
    long stall_ms = 0;    // wait this long before answering, or after `cut_after` bytes
    long cut_after = -1;  // send only this many body bytes, then close the connection
    bool close = false;   // close the connection without answering
    bool hold = false;    // answer only once the test lets held answers go (release)
    int times = -1;       // how many requests it applies to; -1 = all
    // REST and file-API calls share their routes: these narrow a rule to the
    // calls whose "method" and "path" fields match (a trailing "*" makes a
    // prefix); empty = any.
    std::string call_method;
    std::string call_path;

    // `fields`: the request's form fields (query, form body or multipart).
    bool matches(const std::string& request_method, const std::string& request_path,
                 const std::map<std::string, std::string>& fields = {}) const;

    // Builds a rule from the named values of a control request; throws
    // std::invalid_argument on a malformed number.
    static rule from_fields(const std::map<std::string, std::string>& fields);
};

// The rules in force; the first matching rule applies. Thread-safe.
struct switches {
    void add(rule r);
    void clear();
    // The first rule that matches, counting one use of it.
    std::optional<rule> take(const std::string& method, const std::string& path,
                             const std::map<std::string, std::string>& fields = {});

    tb::guarded<std::vector<rule>> rules;
};

} // namespace quarlo_server

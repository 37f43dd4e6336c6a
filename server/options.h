// Command line of quarlo-server.
#pragma once

#include <string>
#include <vector>

namespace quarlo_server {

struct options {
    std::string host = "127.0.0.1";
    int port = 0;                // 0 = any free port
    std::string root = ".";      // folder served by the back-end host
    std::string site_root = "/"; // the REST endpoint and the file API live below it
    std::string key;             // API key accepted on signed calls
    std::string secret;          // shared secret of the signatures
    std::string user;            // HTTP Basic user; empty = no Basic authentication
    std::string password;
    long time_window = 300;   // seconds X-Elgg-time may differ from the server's clock
    bool control = false;     // serve the test control route "/_control/"
    bool watch_stdin = false; // stop when standard input reaches its end
    bool verbose = false;     // one line per request on standard error
};

extern const char* const usage_text;

// Throws std::invalid_argument with a short text on a bad command line.
options parse_options(const std::vector<std::string>& args);

} // namespace quarlo_server

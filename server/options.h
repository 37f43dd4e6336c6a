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
    // PEM files of the certificate and its private key: served over TLS
    // when both are given.
    std::string tls_cert;
    std::string tls_key;
    long time_window = 300;   // seconds X-Elgg-time may differ from the server's clock
    bool control = false;     // serve the test control route "/_control/"
    bool watch_stdin = false; // stop when standard input reaches its end
    bool verbose = false;     // one line per request on standard error
    // A registration answers that a verification mail was sent.
    bool verify_email = false;
    std::string store = ":memory:"; // the SQLite file of users, tokens and files
    // PBKDF2 rounds of the password hashes it makes; 0: the store's default.
    // Tests lower them: under the sanitizers each hash of the default costs
    // a quarter of a second, and each server start and sign-in makes one.
    int hash_rounds = 0;
    // A user that exists from the start; none when the name is empty.
    std::string anonymous_name;
    std::string anonymous_password;
};

extern const char* const usage_text;

// What quarlo-server starts from: the client's own deployment settings (API
// account, Basic credentials, the anonymous account), so that a client and a
// server started without options speak to each other.
options deployment_defaults();

// Throws std::invalid_argument with a short text on a bad command line.
options parse_options(const std::vector<std::string>& args, options start = options());

} // namespace quarlo_server

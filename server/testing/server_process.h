// Test fixture: runs quarlo-server as a child process on a free loopback
// port, talks to its control route, and stops it when destroyed.
#pragma once

#include "server/request_log.h"
#include "server/switches.h"

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quarlo_server::testing {

struct server_settings {
    std::string root = "."; // folder served by the back-end host
    std::string key;        // API key of signed calls
    std::string secret;     // shared secret of signed calls
    std::string user;       // HTTP Basic user; empty = none required
    std::string password;
    long time_window = 300; // seconds
    // Serve over TLS with a certificate for 127.0.0.1 made at start, which
    // `ca_file` names for the clients to trust.
    bool tls = false;
    // PBKDF2 rounds of its password hashes: few, since each server start and
    // sign-in makes one and the sanitizers make the default's slow (the
    // store's tests keep the default).
    int hash_rounds = 1000;
    // The SQLite file of users, tokens and files; empty: in memory, so that
    // a stop loses them.
    std::string store;
    std::vector<std::string> extra_args;
};

class server_process {
public:
    // Starts the server and waits for its port; throws std::runtime_error.
    explicit server_process(server_settings s = {});
    ~server_process();
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    // Ends the server, as a server that went down; `start` runs it again on
    // the same port (with the store kept when `settings.store` names a
    // file; switches and the request log are gone). Control calls need it
    // running.
    void stop();
    void start();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // "http://127.0.0.1:PORT/" (https over TLS) followed by `path`.
    std::string url(const std::string& path = std::string()) const;
    // Over TLS: the PEM file of the server's self-signed certificate;
    // empty otherwise.
    const std::string& ca_file() const { return ca_file_; }

    void add_rule(const rule& r);
    // Lets every answer a `hold` rule holds go on.
    void release();
    // Drops every rule and the request log.
    void reset();
    // Every request received since the start or the last reset.
    std::vector<logged_request> requests() const;

    // The store (kept across reset): a user with that password; a token of
    // the user valid for `minutes` (expired when not positive); a file of the
    // file API, answering its Last-Modified: now, or `modified` (seconds
    // since 1970) when that is not 0.
    void add_user(const std::string& name, const std::string& password) const;
    std::string new_token(const std::string& user, long minutes = 60) const;
    std::string put_file(const std::string& path, const std::string& content,
                         std::time_t modified = 0) const;
    // A stored file's bytes and Last-Modified; nothing when it is missing.
    struct stored {
        std::string content;
        std::string last_modified;
    };
    std::optional<stored> stored_file(const std::string& path) const;

    const server_settings settings;

private:
    // Runs the server on `port` (0: a free one, which `port_` takes).
    void spawn_(int port);
    // Ends the process; `stop_` also removes the certificate's folder.
    void end_process_();
    void stop_();

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
    std::string tls_folder_; // the certificate's scratch folder, removed at the end
    std::string ca_file_;
};

// The value of the first header `name` (any case) of `r`; empty when absent.
std::string header_value(const logged_request& r, const std::string& name);
bool has_header(const logged_request& r, const std::string& name);
// The value of form field `name`; empty when absent.
std::string field_value(const logged_request& r, const std::string& name);

// Parses the text of the control route's log.
std::vector<logged_request> parse_request_log(const std::string& text);

} // namespace quarlo_server::testing

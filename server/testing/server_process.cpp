#include "server/testing/server_process.h"

#include "server/http_text.h"

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quarlo_server::testing {

namespace {

// Reads one line from `fd`, waiting at most `ms` in all.
std::string read_line(int fd, int ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            throw std::runtime_error("quarlo-server did not report its port");
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("quarlo-server ended before reporting its port");
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

server_process::server_process(server_settings s) : settings(std::move(s)) {
    std::vector<std::string> args = {
        QUARLO_SERVER_EXE, "--port",        "0",
        "--root",          settings.root,   "--control",
        "--watch-stdin",   "--time-window", std::to_string(settings.time_window)};
    // Given always, even empty: the server's own defaults are the
    // deployment's, and an empty value here means "none".
    for (const auto& [option, value] :
         {std::pair<const char*, const std::string&>{"--key", settings.key},
          {"--secret", settings.secret},
          {"--user", settings.user},
          {"--password", settings.password}}) {
        args.push_back(option);
        args.push_back(value);
    }
    args.insert(args.end(), settings.extra_args.begin(), settings.extra_args.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Under ThreadSanitizer the server leaves out what the prebuilt HTTP
    // library does; everything else in the environment passes unchanged.
    std::vector<std::string> env_text;
    std::string tsan = "TSAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0)
            tsan = std::string(*e) + ":";
        else
            env_text.emplace_back(*e);
    }
    env_text.push_back(tsan + "suppressions=" QUARLO_SERVER_TSAN_SUPPRESSIONS);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);

    // Both pipes close on exec in this process, so that other children do
    // not hold the server's standard input open.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The test's own sockets and files stay with the test.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        stop_();
        throw std::runtime_error(std::string("cannot start ") + QUARLO_SERVER_EXE);
    }
    try {
        const std::string line = read_line(out[0], 20000);
        const size_t colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        if (port_ <= 0)
            throw std::runtime_error("unexpected first line from quarlo-server: " + line);
    } catch (...) {
        ::close(out[0]);
        stop_();
        throw;
    }
    ::close(out[0]);
}

server_process::~server_process() {
    stop_();
}

void server_process::stop_() {
    if (stdin_fd_ >= 0) {
        ::close(stdin_fd_); // the server stops at the end of its input
        stdin_fd_ = -1;
    }
    if (pid_ <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string server_process::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void server_process::add_rule(const rule& r) {
    httplib::Params p = {{"path", r.path},
                         {"method", r.method},
                         {"status", std::to_string(r.status)},
                         {"location", r.location},
                         {"body", r.body},
                         {"cookie", r.cookie},
                         {"stall_ms", std::to_string(r.stall_ms)},
                         {"cut_after", std::to_string(r.cut_after)},
                         {"close", r.close ? "1" : "0"},
                         {"times", std::to_string(r.times)},
                         {"call_method", r.call_method},
                         {"call_path", r.call_path}};
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post("/_control/rule", p);
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server refused the rule for " + r.path);
}

void server_process::reset() {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post("/_control/reset");
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server reset failed");
}

std::vector<logged_request> server_process::requests() const {
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Get("/_control/log");
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server log unavailable");
    return parse_request_log(res->body);
}

namespace {

// A control call that must succeed; its answer.
httplib::Result control(int port, const std::string& route, const httplib::Params& fields,
                        bool missing_allowed = false) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/_control/" + route, fields);
    if (!res || (res->status != 200 && !(missing_allowed && res->status == 404)))
        throw std::runtime_error("quarlo-server refused the control call " + route);
    return res;
}

} // namespace

void server_process::add_user(const std::string& name, const std::string& password) const {
    control(port_, "user", {{"name", name}, {"password", password}});
}

std::string server_process::new_token(const std::string& user, long minutes) const {
    return control(port_, "token", {{"user", user}, {"minutes", std::to_string(minutes)}})->body;
}

std::string server_process::put_file(const std::string& path, const std::string& content) const {
    // Multipart, so that any byte of the content arrives as it is.
    httplib::Client client("127.0.0.1", port_);
    httplib::MultipartFormDataItems items = {{"path", path, "", ""}, {"content", content, "", ""}};
    auto res = client.Post("/_control/file", items);
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server refused the file " + path);
    return res->body;
}

std::optional<server_process::stored> server_process::stored_file(const std::string& path) const {
    auto res = control(port_, "stored", {{"path", path}}, true);
    if (res->status == 404)
        return std::nullopt;
    return stored{res->body, res->get_header_value("Last-Modified")};
}

std::vector<logged_request> parse_request_log(const std::string& text) {
    std::vector<logged_request> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        const std::string word = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        auto pair = [&rest]() {
            const size_t s = rest.find(' ');
            return std::make_pair(log_unescape(rest.substr(0, s)),
                                  s == std::string::npos ? std::string()
                                                         : log_unescape(rest.substr(s + 1)));
        };
        if (word == "request")
            out.emplace_back();
        else if (out.empty() || word == "end")
            continue;
        else if (word == "method")
            out.back().method = log_unescape(rest);
        else if (word == "target")
            out.back().target = log_unescape(rest);
        else if (word == "header")
            out.back().headers.push_back(pair());
        else if (word == "field")
            out.back().fields.push_back(pair());
        else if (word == "file")
            out.back().files.push_back(pair());
        else if (word == "body")
            out.back().body = log_unescape(rest);
        else if (word == "auth")
            out.back().auth = rest;
        else if (word == "signature")
            out.back().signature = log_unescape(rest);
    }
    return out;
}

std::string header_value(const logged_request& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return std::string();
}

bool has_header(const logged_request& r, const std::string& name) {
    for (const auto& h : r.headers)
        if (::strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

std::string field_value(const logged_request& r, const std::string& name) {
    for (const auto& [n, v] : r.fields)
        if (n == name)
            return v;
    return std::string();
}

} // namespace quarlo_server::testing

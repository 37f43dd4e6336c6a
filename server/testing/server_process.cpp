/*
 * Starts quarlo-server as a child process, learns its port from the first line it prints, and
 * drives it through HTTP calls to its /_control/ routes. With TLS the constructor makes the
 * certificate first, since the command line built by spawn_ names its files. spawn_ sets pid_,
 * stdin_fd_ and port_; end_process_ clears the first two but leaves port_, so that start can ask
 * for the same port again. Control calls take port_ and ca_file_ from there and turn a refused or
 * lost call into std::runtime_error.
 */
#include "server/testing/server_process.h"

#include "server/http_text.h"
#include "server/testing/patient_client.h"
#include "server/testing/server_paths.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quarlo_server::testing {

namespace {

// Reads one line from `fd`, waiting at most `ms` in all.
std::string read_line(int fd, int ms) {
    std::string line;
    // The deadline is fixed once and each pass waits only for what is left of it, so a line that
    // arrives in pieces cannot stretch the total wait.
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
        // Zero means that the write ends of the pipe are closed, which is how a server that exits
        // early shows itself here.
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("quarlo-server ended before reporting its port");
        if (c == '\n')
            return line;
        line += c;
    }
}

// Writes a new key and a self-signed certificate for 127.0.0.1 into
// `folder` as key.pem and cert.pem.
void make_certificate(const std::string& folder) {
    auto fail = [](const char* what) {
        throw std::runtime_error(std::string("cannot make the test certificate: ") + what);
    };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("prime256v1"),
                                                            &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert)
        fail("no key");
    // X.509 counts versions from zero, so 2 means version 3, the one that may carry the extensions
    // added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago (-3600 s) to a day ahead (86400 s); the early start allows for clocks
    // that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name and the certificate's own key signs it, so a client can
    // check it with cert.pem alone.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients connect to an IP address, which is matched against an IP entry of the alternative
    // names. CA:TRUE lets the certificate stand as its own trust anchor.
    for (const auto& [nid, value] :
         {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
          {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            fail("no extension");
        // X509_add_ext stores a copy, so the original is still ours to free. The -1 appends it.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above. The
    // call returns the signature's size, so zero or less is a failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        fail("not signed");
    auto write = [&](const std::string& file, const std::function<int(FILE*)>& put) {
        std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(file.c_str(), "w"),
                                                          &std::fclose);
        if (!out || put(out.get()) != 1)
            fail("not written");
    };
    write(folder + "/key.pem", [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write(folder + "/cert.pem", [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
}

} // namespace

server_process::server_process(server_settings s) : settings(std::move(s)) {
    if (settings.tls) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarlo_tls_XXXXXX").string();
        // mkdtemp replaces the six X's in place, so pattern then holds the real folder name. It
        // goes into tls_folder_ before anything is written there, so that stop_ can remove it.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a folder for the test certificate");
        tls_folder_ = pattern;
        try {
            make_certificate(tls_folder_);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the folder has to be removed
            // here.
            stop_();
            throw;
        }
        // Set before spawn_ runs, which passes it on as --tls-cert; a nonempty value also makes
        // control_client use https.
        ca_file_ = tls_folder_ + "/cert.pem";
    }
    try {
        spawn_(0);
    } catch (...) {
        stop_();
        throw;
    }
}

void server_process::start() {
    // Nothing to do while a server runs: a second child would overwrite pid_ and stdin_fd_, and
    // the first could no longer be ended.
    if (pid_ > 0)
        return;
    // The port the clients know: its last connections may hold it for a
    // moment after the stop.
    for (int attempt = 0;; ++attempt) {
        try {
            spawn_(port_);
            return;
        } catch (const std::runtime_error&) {
            // Attempts run from 0 to 40: 41 tries with 40 pauses of 50 ms, about two seconds
            // besides the starts themselves. The last failure reaches the caller.
            if (attempt == 40)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void server_process::stop() {
    // Unlike stop_, this leaves the certificate's folder in place, so start can serve with the
    // same certificate and clients keep trusting it.
    end_process_();
}

// Builds the command line and environment, starts the child with pipes on its standard input and
// output, and returns once it has reported its port. A failure from the spawn onwards goes through
// end_process_, so it leaves no child or input pipe behind.
void server_process::spawn_(int port) {
    std::vector<std::string> args = {server_executable(),
                                     "--port",
                                     std::to_string(port),
                                     "--root",
                                     settings.root,
                                     "--control",
                                     "--watch-stdin",
                                     "--time-window",
                                     std::to_string(settings.time_window),
                                     "--hash-rounds",
                                     std::to_string(settings.hash_rounds)};
    if (settings.tls)
        for (const std::string& a : {std::string("--tls-cert"), ca_file_, std::string("--tls-key"),
                                     tls_folder_ + "/key.pem"})
            args.push_back(a);
    if (!settings.store.empty()) {
        args.push_back("--store");
        args.push_back(settings.store);
    }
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
    // argv points into the strings of args, so args must not change from here until posix_spawn
    // returns. The same holds for env and env_text.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Under ThreadSanitizer the server leaves out what the prebuilt HTTP
    // library does; everything else in the environment passes unchanged.
    std::vector<std::string> env_text;
    // Options already set are kept, with the suppressions after a colon:
    // TSAN_OPTIONS=halt_on_error=1 becomes TSAN_OPTIONS=halt_on_error=1:suppressions=FILE. With
    // none set it is TSAN_OPTIONS=suppressions=FILE.
    std::string tsan = "TSAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0)
            tsan = std::string(*e) + ":";
        else
            env_text.emplace_back(*e);
    }
    env_text.push_back(tsan + "suppressions=" + server_tsan_suppressions());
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
    // dup2 makes copies on descriptors 0 and 1 without the close-on-exec flag, so these stay open
    // in the server while the pipes' own descriptors do not.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The test's own sockets and files stay with the test.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    // The child's ends are closed next. If this process kept out[1], the server's exit would not
    // show as end of file and read_line would wait out its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept open while the server should run. The system also closes it when the test process dies,
    // so the server sees the end of its input then too.
    stdin_fd_ = in[1];
    if (rc != 0) {
        // pid_ has no defined value after a failed spawn; -1 makes end_process_ close the input
        // pipe and skip the wait.
        pid_ = -1;
        ::close(out[0]);
        end_process_();
        throw std::runtime_error("cannot start " + server_executable());
    }
    try {
        // The bound only ends a hang: a sanitizer build of the server on a
        // busy machine may take many seconds to start.
        const std::string line = read_line(out[0], 120000);
        // The port is what follows the last colon: a line ending in ":4711" gives 4711. No colon,
        // or no number after it, gives 0 and counts as an error.
        const size_t colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        if (port_ <= 0)
            throw std::runtime_error("unexpected first line from quarlo-server: " + line);
    } catch (...) {
        ::close(out[0]);
        end_process_();
        throw;
    }
    ::close(out[0]);
}

server_process::~server_process() {
    stop_();
}

void server_process::stop_() {
    if (!tls_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tls_folder_, ignored);
        tls_folder_.clear();
    }
    end_process_();
}

// Asks first, then forces: closing the input tells the server to stop, waitpid is polled every 5
// ms for up to 6 seconds, and then SIGKILL ends it. Setting pid_ to -1 marks the child as
// collected, so that an id the system may reuse is not signalled later.
void server_process::end_process_() {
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

// The slash is added here, so path comes without one: "avatar/jane" ends the address in
// :PORT/avatar/jane.
std::string server_process::url(const std::string& path) const {
    return std::string(settings.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           "/" + path;
}

namespace {

// A client of the server's control routes, trusting its certificate.
httplib::Client control_client(int port, const std::string& ca_file) {
    // A control call may hash a password or rebuild the store, which on a
    // busy machine takes longer than httplib's default five seconds.
    httplib::Client client = patient_client(std::string(ca_file.empty() ? "http" : "https") +
                                            "://127.0.0.1:" + std::to_string(port));
    // The certificate is self-signed, so the client must be given it as an authority or
    // verification fails.
    if (!ca_file.empty())
        client.set_ca_cert_path(ca_file.c_str());
    return client;
}

// What a control call got instead of its answer, for the test's message:
// httplib's error when no answer came (the server closed the connection,
// or none could be made), else the answer's status and text.
std::string unanswered(const httplib::Result& res) {
    if (!res)
        return "no answer: " + httplib::to_string(res.error());
    return "status " + std::to_string(res->status) +
           (res->body.empty() ? std::string() : ": " + res->body.substr(0, 200));
}

} // namespace

// Sends every field of the rule as text, even at its default: a fresh rule goes out with cut_after
// and times as "-1" and both flags as "0".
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
                         {"hold", r.hold ? "1" : "0"},
                         {"times", std::to_string(r.times)},
                         {"call_method", r.call_method},
                         {"call_path", r.call_path}};
    httplib::Client client = control_client(port_, ca_file_);
    auto res = client.Post("/_control/rule", p);
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server refused the rule for " + r.path + " (" +
                                 unanswered(res) + ")");
}

void server_process::release() {
    // Uses a connection of its own, so the call does not queue behind a client that is waiting for
    // a held answer.
    httplib::Client client = control_client(port_, ca_file_);
    auto res = client.Post("/_control/release");
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server did not release its held answers (" +
                                 unanswered(res) + ")");
}

void server_process::reset() {
    httplib::Client client = control_client(port_, ca_file_);
    auto res = client.Post("/_control/reset");
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server reset failed (" + unanswered(res) + ")");
}

std::vector<logged_request> server_process::requests() const {
    httplib::Client client = control_client(port_, ca_file_);
    auto res = client.Get("/_control/log");
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server log unavailable (" + unanswered(res) + ")");
    return parse_request_log(res->body);
}

namespace {

// A control call that must succeed; its answer.
httplib::Result control(int port, const std::string& ca_file, const std::string& route,
                        const httplib::Params& fields, bool missing_allowed = false) {
    httplib::Client client = control_client(port, ca_file);
    auto res = client.Post("/_control/" + route, fields);
    // A 404 passes only for callers that ask for it. Past this check the result holds a response,
    // so callers may read it without testing.
    if (!res || (res->status != 200 && !(missing_allowed && res->status == 404)))
        throw std::runtime_error("quarlo-server refused the control call " + route + " (" +
                                 unanswered(res) + ")");
    return res;
}

} // namespace

void server_process::add_user(const std::string& name, const std::string& password) const {
    control(port_, ca_file_, "user", {{"name", name}, {"password", password}});
}

std::string server_process::new_token(const std::string& user, long minutes) const {
    return control(port_, ca_file_, "token", {{"user", user}, {"minutes", std::to_string(minutes)}})
        ->body;
}

std::string server_process::put_file(const std::string& path, const std::string& content,
                                     std::time_t modified) const {
    // Multipart, so that any byte of the content arrives as it is.
    httplib::Client client = control_client(port_, ca_file_);
    httplib::MultipartFormDataItems items = {{"path", path, "", ""}, {"content", content, "", ""}};
    if (modified != 0)
        items.push_back({"modified", std::to_string(modified), "", ""});
    auto res = client.Post("/_control/file", items);
    if (!res || res->status != 200)
        throw std::runtime_error("quarlo-server refused the file " + path + " (" + unanswered(res) +
                                 ")");
    return res->body;
}

std::optional<server_process::stored> server_process::stored_file(const std::string& path) const {
    auto res = control(port_, ca_file_, "stored", {{"path", path}}, true);
    if (res->status == 404)
        return std::nullopt;
    return stored{res->body, res->get_header_value("Last-Modified")};
}

// Each line is a word and the rest after the first space. "request" opens a record and the
// following lines fill the last one, so out.back() is valid below the empty check. Lines before
// the first "request", "end" lines and unknown words are skipped.
std::vector<logged_request> parse_request_log(const std::string& text) {
    std::vector<logged_request> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        const std::string word = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        auto pair = [&rest]() {
            // Splits before unescaping, so a space that appears only through unescaping cannot
            // move the boundary. A name alone gets an empty value.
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

// Names are compared without regard to case, as HTTP defines them. An empty result also fits a
// header sent without a value; has_header tells the two apart.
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

// Unlike header names, field names must match exactly; the first of several with one name wins.
std::string field_value(const logged_request& r, const std::string& name) {
    for (const auto& [n, v] : r.fields)
        if (n == name)
            return v;
    return std::string();
}

} // namespace quarlo_server::testing

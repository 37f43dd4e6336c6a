/*
 * Starts the server as a separate process over a temporary folder and checks from outside what it
 * answers, what it logs and how it breaks on request. A test sends requests with an HTTP client,
 * then compares the statuses with the log the server hands back through its control calls. Rules
 * added during a test change the answers to matching paths, and reset() clears both rules and log.
 * The log is in order of arrival, so many checks rely on the index of a request. The last tests
 * start servers of their own to cover shutdown, TLS and the command line.
 */
#include "core/net/digest.h"
#include "server/crypto.h"
#include "server/http_text.h"
#include "server/testing/patient_client.h"
#include "server/testing/server_paths.h"
#include "server/testing/server_process.h"

#include <httplib.h>

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace quarlo_server;
using namespace quarlo_server::testing;

namespace {

const char* const rest_path = "/services/api/rest/xml/";

// The files the server offers, made anew for each test and removed with the object. It has to
// outlive the server that reads from it.
struct served_folder {
    fs::path dir;
    served_folder() {
        dir = test_fixtures::fresh_test_folder("quarlo_server_");
        fs::create_directories(dir / "res/str/en");
        std::ofstream(dir / "res/str/en/strings.rsd") << "<strings/>";
        // Large enough that a transfer can be cut after 1000 bytes with most of the file still
        // unsent.
        std::ofstream(dir / "big.bin") << std::string(100000, 'x');
        fs::create_directories(dir / "app/wall");
        std::ofstream(dir / "app/wall/index.html") << "<p>wall</p>";
        // A fixed modification time keeps Last-Modified predictable.
        fs::last_write_time(dir / "res/str/en/strings.rsd",
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ~served_folder() { fs::remove_all(dir); }
};

// Signature headers over `hashed`, made the way the client makes them.
httplib::Headers signature_headers(const std::string& hashed, const std::string& key,
                                   const std::string& secret, long long time) {
    const std::string posthash = md5_hex(hashed);
    const std::string t = std::to_string(time);
    // The nonce is fixed, so equal arguments give equal headers. A test that needs a second
    // accepted call must change the body, the time or the server.
    const std::string nonce = "1234567890";
    const std::vector<unsigned char> raw =
        hmac_sha1(secret, t + nonce + key + "services/api/rest/xml/" + posthash);
    const std::string mac = base64_line(std::string(raw.begin(), raw.end()));
    std::string escaped;
    for (char c : mac)
        escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    return {{"X-Elgg-posthash", posthash}, {"X-Elgg-posthash-algo", "md5"},
            {"X-Elgg-apikey", key},        {"X-Elgg-time", t},
            {"X-Elgg-nonce", nonce},       {"X-Elgg-hmac-algo", "sha1"},
            {"X-Elgg-hmac", escaped}};
}

// The order of the members matters: the folder must exist before the server is started on it, and
// the client needs the server's port. Destruction runs the other way, so the process is gone
// before its files are. The colon in the password checks that basic credentials are split at the
// first colon only.
struct running_server : ::testing::Test {
    served_folder folder;
    server_process server{[this] {
        server_settings s;
        s.root = folder.dir.string();
        s.key = "K-key";
        s.secret = "s3cret";
        s.user = "reader";
        s.password = "pa:ss";
        return s;
    }()};
    httplib::Client client = patient_client(server.port());
    running_server() { client.set_basic_auth("reader", "pa:ss"); }
};

} // namespace

TEST_F(running_server, files_carry_last_modified_and_a_matching_since_gets_304) {
    auto res = client.Get("/res/str/en/strings.rsd");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<strings/>");
    const std::string lm = res->get_header_value("Last-Modified");
    // This stops the test on an unreadable date, because the parsed value is dereferenced further
    // down.
    ASSERT_TRUE(parse_http_date(lm)) << lm;

    res = client.Get("/res/str/en/strings.rsd", {{"If-Modified-Since", lm}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 304);
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(res->get_header_value("Last-Modified"), lm);

    // One second before the file's own time means the file is newer than the client's copy, so the
    // whole body is sent again.
    res = client.Get("/res/str/en/strings.rsd",
                     {{"If-Modified-Since", http_date(*parse_http_date(lm) - 1)}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A date that can't be parsed is ignored rather than refused, and the request is answered as
    // if it had no condition.
    res = client.Get("/res/str/en/strings.rsd", {{"If-Modified-Since", "not a date"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Two slashes after the host, as the skin archives are asked for, count as one.
    res = client.Get("//res/str/en/strings.rsd");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<strings/>");

    // A folder's address gives its page; a folder without one, nothing.
    for (const char* page : {"/app/wall/", "/app/wall/index.html"}) {
        res = client.Get(page);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << page;
        EXPECT_EQ(res->body, "<p>wall</p>") << page;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html") << page;
    }

    // These cover a file that does not exist, folders without a page, with and without the closing
    // slash, and paths with "..". The "/app/../wall/" case contains no way out of the folder but
    // is refused as well, and three leading slashes are not folded into one as two are.
    for (const char* missing :
         {"/res/str/de/strings.rsd", "/res/../../etc/passwd", "/res/str", "/res/str/", "/",
          "/app/../wall/", "///res/str/en/strings.rsd", "//../res/str/en/strings.rsd"}) {
        res = client.Get(missing);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404) << missing;
    }
}

// Every path is asked for first without credentials and then with a wrong password. The log
// therefore holds 3 x 2 = 6 entries, "none" and "bad" in turn, which shows that refused requests
// are logged too.
TEST_F(running_server, basic_credentials_are_checked_on_every_route) {
    httplib::Client anonymous = patient_client(server.port());
    httplib::Client wrong = patient_client(server.port());
    wrong.set_basic_auth("reader", "wrong");
    for (const char* path : {"/res/str/en/strings.rsd", rest_path, "/api/"}) {
        auto res = anonymous.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << path;
        EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Basic realm=\"quarlo\"");
        res = wrong.Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 401) << path;
    }
    auto log = server.requests();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].auth, "none");
    EXPECT_EQ(log[1].auth, "bad");
}

TEST_F(running_server, signed_form_posts_verify_and_tampered_ones_get_401) {
    const std::string body = "method=quarlo.nothing&api_key=K-key&text=a%20b";
    const long long now = std::time(nullptr);

    // An unknown method is not an HTTP error: the signature was accepted, so the status is 200 and
    // the failure stands in the document as status -1 with the method's name.
    auto res = client.Post(rest_path, signature_headers(body, "K-key", "s3cret", now), body,
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("<status>-1</status>"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("quarlo.nothing"), std::string::npos) << res->body;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(res->get_header_value("Set-Cookie").rfind("quarlo_session=", 0), 0u);

    struct tampered {
        const char* name;
        httplib::Headers headers;
        std::string body;
    };
    // Each case spoils one thing and leaves the rest valid, so the reason logged below names the
    // check that caught it. The first one reuses the headers of the accepted call above and is
    // still reported for its body, so that check comes before the one for replays. The stale case
    // is signed correctly but 3600 seconds in the past.
    const tampered cases[] = {
        {"body changed", signature_headers(body, "K-key", "s3cret", now), body + "&x=1"},
        {"other secret", signature_headers(body, "K-key", "other", now), body},
        {"other key", signature_headers(body, "X-key", "s3cret", now), body},
        {"stale", signature_headers(body, "K-key", "s3cret", now - 3600), body},
        {"unsigned", {}, body},
    };
    for (const tampered& t : cases) {
        res = client.Post("/api/", t.headers, t.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << t.name;
        EXPECT_EQ(res->status, 401) << t.name;
    }

    // One accepted post and five refused ones, in the order sent: log[0] is the good call and
    // log[i] belongs to cases[i - 1].
    auto log = server.requests();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].signature, "ok");
    EXPECT_EQ(log[0].body, body);
    // The log keeps the body as it was sent, while field_value() decodes it, so "a%20b" reads as
    // "a b".
    EXPECT_EQ(field_value(log[0], "text"), "a b");
    EXPECT_EQ(log[1].signature, "bad: posthash does not match the body");
    EXPECT_EQ(log[2].signature, "bad: hmac does not match");
    EXPECT_EQ(log[3].signature, "bad: unknown api key");
    EXPECT_EQ(log[4].signature, "bad: time outside the window");
    EXPECT_EQ(log[5].signature, "none");
}

TEST_F(running_server, a_replayed_signed_call_is_refused) {
    const std::string body = "method=quarlo.nothing&api_key=K-key";
    // The headers are made once, outside the loop, so both posts carry the same time, nonce and
    // hmac. Only the server's memory of the first call can tell them apart.
    const httplib::Headers headers = signature_headers(body, "K-key", "s3cret", std::time(nullptr));
    for (int i = 0; i < 2; ++i) {
        auto res = client.Post(rest_path, headers, body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, i == 0 ? 200 : 401);
    }
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].signature, "ok");
    EXPECT_EQ(log[1].signature, "bad: replayed");
}

// A client without credentials that announces a body of 1 GiB is answered
// from its headers: the server reads none of the body first.
TEST_F(running_server, an_unauthenticated_body_is_refused_before_it_is_read) {
    // A plain socket is used because the test must announce a body and then not send it, which the
    // HTTP client would not do.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string head = "POST /api/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "application/octet-stream\r\nContent-Length: 1073741824\r\n\r\n";
    ASSERT_EQ(send(s, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // 65536 of the announced 1073741824 bytes, one part in 16384. The result of the send is
    // ignored, since the server may already have answered and closed the connection.
    const std::string some(65536, 'x');
    (void)send(s, some.data(), some.size(), MSG_NOSIGNAL);
    // The answer comes while the client still holds almost all of the body
    // (bounded only against a hang).
    pollfd p{s, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    char buffer[512];
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    close(s);
    ASSERT_GT(n, 0);
    // One recv() may return only part of the answer, so just the start of the status line is
    // compared.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)).rfind("HTTP/1.1 401", 0), 0u);
}

TEST_F(running_server, signed_multipart_posts_hash_the_empty_text) {
    // The third text of an item is its file name. Items without one are logged as fields, and the
    // one that has it is logged under files with its content.
    httplib::MultipartFormDataItems items = {
        {"method", "quarlo.write_file", "", ""},
        {"path", "a/b.hcl", "", ""},
        {"file", "<items/>", "b.hcl", "text/xml"},
    };
    // The signature covers the empty text, not the parts, because the multipart body is put
    // together by the client library with a boundary the caller doesn't know.
    auto res =
        client.Post("/api/", signature_headers("", "K-key", "s3cret", std::time(nullptr)), items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].signature, "ok");
    EXPECT_EQ(field_value(log[0], "path"), "a/b.hcl");
    ASSERT_EQ(log[0].files.size(), 1u);
    EXPECT_EQ(log[0].files[0], std::make_pair(std::string("file"), std::string("<items/>")));
}

// Each status is tried with a rule that is good for one request, so the second request of the same
// file shows that the rule is used up. The 304 comes although the client sent no
// If-Modified-Since.
TEST_F(running_server, switches_answer_with_the_status_asked_for) {
    for (int status : {304, 401, 404, 500, 503}) {
        server.reset();
        rule r;
        r.path = "/res/*";
        r.status = status;
        r.times = 1;
        server.add_rule(r);
        auto res = client.Get("/res/str/en/strings.rsd");
        ASSERT_TRUE(res) << status;
        EXPECT_EQ(res->status, status);
        // The rule was for one request only.
        res = client.Get("/res/str/en/strings.rsd");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << status;
    }
}

// A rule with a location and no status of its own answers 302, and the server adds "; Path=/" to
// the cookie it was given. The path names no file, so without the rule it is a 404.
TEST_F(running_server, switches_redirect_and_set_cookies) {
    rule r;
    r.path = "/old.rsd";
    r.method = "GET";
    r.location = "/res/str/en/strings.rsd";
    r.cookie = "seen=1";
    server.add_rule(r);
    auto res = client.Get("/old.rsd");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), "/res/str/en/strings.rsd");
    EXPECT_EQ(res->get_header_value("Set-Cookie"), "seen=1; Path=/");
    // A rule for another method leaves the route alone.
    res = client.Post("/old.rsd", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(running_server, a_held_answer_goes_on_only_once_released) {
    rule r;
    r.path = "/big.bin";
    r.hold = true;
    r.times = 1;
    server.add_rule(r);
    // Atomic because the main thread reads it while the other may be writing it. held_size needs
    // no such care, as it is read only after join().
    std::atomic<bool> answered{false};
    std::size_t held_size = 0;
    // The held request blocks its caller until the release, so it gets a thread and a client of
    // its own and leaves the fixture's client free for the second request.
    std::thread held([&] {
        httplib::Client c = patient_client(server.port());
        c.set_basic_auth("reader", "pa:ss");
        if (auto res = c.Get("/big.bin"); res && res->status == 200)
            held_size = res->body.size();
        answered = true;
    });
    // The log is the sign that the request has arrived: it is entered before the answer goes out,
    // so it can be seen while the answer is still held.
    const auto logged = [&] {
        for (const logged_request& q : server.requests())
            if (q.target == "/big.bin")
                return true;
        return false;
    };
    // Waits up to 6000 x 10 ms, one minute, for the request to show up. Without this the second
    // request could arrive first and use up the one-time rule.
    for (int tries = 0; tries < 6000 && !logged(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // FAIL() leaves the function at once, so the held request is released and its thread joined
    // first. Destroying a thread that is still joinable would end the whole test program.
    if (!logged()) {
        server.release();
        held.join();
        FAIL() << "the held request never reached the server";
    }
    // Received and held; a later request of the same file is not.
    auto res = client.Get("/big.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.size(), 100000u);
    // The second request is complete while the first is still waiting, so the hold applies to one
    // request and does not block the server.
    EXPECT_FALSE(answered);
    server.release();
    held.join();
    EXPECT_EQ(held_size, 100000u);
}

TEST_F(running_server, switches_break_transfers) {
    // A cut_after of -1 sends no partial body and a stall_ms of 0 means no pause. With both set,
    // the first bytes are sent before the pause.
    struct breakage {
        const char* name;
        long cut_after;
        long stall_ms;
        bool close;
    };
    // A stall outlasts the client's wait for the next bytes, which in turn
    // leaves a busy server time enough to send the bytes before it.
    const long stall = 60000;
    const breakage cases[] = {
        {"close without answering", -1, 0, true},
        {"cut after 1000 bytes", 1000, 0, false},
        {"stall before answering", -1, stall, false},
        {"stall after 1000 bytes", 1000, stall, false},
    };
    for (const breakage& b : cases) {
        // The rules here have no limit on their use, so the one from the previous round must be
        // cleared or it would still match the same path.
        server.reset();
        rule r;
        r.path = "/big.bin";
        r.cut_after = b.cut_after;
        r.stall_ms = b.stall_ms;
        r.close = b.close;
        server.add_rule(r);
        httplib::Client c = patient_client(server.port());
        c.set_basic_auth("reader", "pa:ss");
        // The client gives up after 5 seconds without data, well before the 60 second stall ends,
        // so the stalled cases fail as timeouts.
        if (b.stall_ms > 0)
            c.set_read_timeout(5, 0);
        size_t received = 0;
        // A broken transfer leaves no result to inspect, so the bytes are counted as they are
        // delivered. Returning true asks for more, which means that the transfer is never ended
        // from this side.
        auto res = c.Get("/big.bin", [&](const char*, size_t n) {
            received += n;
            return true;
        });
        EXPECT_FALSE(res) << b.name;
        // Without a cut, -1, nothing may have arrived; with a cut at 1000 exactly 1000 bytes must
        // have, so the server has to send what precedes the break.
        EXPECT_EQ(received, b.cut_after < 0 ? 0u : static_cast<size_t>(b.cut_after)) << b.name;
    }
    // A short stall only delays the answer.
    server.reset();
    rule r;
    r.path = "/big.bin";
    r.stall_ms = 50;
    server.add_rule(r);
    auto res = client.Get("/big.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.size(), 100000u);
}

// The target is logged as it was sent, with query and "%20" undecoded, and a header is found
// whatever the case of its name: "Cookie" is sent and "cookie" looked up.
TEST_F(running_server, the_log_keeps_cookies_and_reset_empties_it) {
    auto res =
        client.Get("/res/str/en/strings.rsd?x=1&y=%20", {{"Cookie", "a=1; quarlo_session=z"}});
    ASSERT_TRUE(res);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/res/str/en/strings.rsd?x=1&y=%20");
    EXPECT_EQ(header_value(log[0], "cookie"), "a=1; quarlo_session=z");
    EXPECT_EQ(log[0].auth, "ok");
    EXPECT_EQ(log[0].signature, "none");
    server.reset();
    EXPECT_TRUE(server.requests().empty());
}

TEST(server_process, stopping_leaves_nothing_running) {
    pid_t pid = 0;
    int port = 0;
    {
        // The inner block ends the server's life before the checks that follow, so pid and port
        // are copied out of it.
        server_process server;
        pid = server.pid();
        port = server.port();
        ASSERT_GT(pid, 0);
        // Signal 0 sends nothing and only tells whether the process exists. It also succeeds for a
        // child that has ended but was not waited for, so the -1 below needs the destructor to
        // have reaped it.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1); // reaped: no such process
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1);
    EXPECT_FALSE(c.Get("/"));
}

// The client trusts only what the server's own CA file vouches for, so a good answer shows that
// the certificate matches the address used.
TEST(server_process, serves_over_tls_with_its_own_certificate) {
    served_folder folder;
    server_settings s;
    s.root = folder.dir.string();
    s.tls = true;
    server_process server(s);
    ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u) << server.url();
    // The last character of the address is dropped, leaving scheme, host and port, which is the
    // form the client accepts.
    httplib::Client trusting = patient_client(server.url().substr(0, server.url().size() - 1));
    trusting.set_ca_cert_path(server.ca_file().c_str());
    auto res = trusting.Get("/res/str/en/strings.rsd");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<strings/>");
    // The control routes work over TLS too.
    server.add_user("jane", "pw");
    // Only the file request is counted: add_user() reaches the server as well but leaves no entry
    // in the log.
    EXPECT_EQ(server.requests().size(), 1u);

    httplib::Client plain("127.0.0.1", server.port());
    plain.set_connection_timeout(2);
    plain.set_read_timeout(2);
    res = plain.Get("/res/str/en/strings.rsd");
    // Plain HTTP sent to a TLS port may fail without an answer or get an error, and both are
    // accepted. What must not happen is that the file is served.
    EXPECT_TRUE(!res || res->status != 200);
}

// Covers an unknown option, a missing value, a port above 65535, text where a number belongs, a
// certificate given alone and zero rounds. The arguments start with a space because they are
// appended straight to the program's path in a shell command.
TEST(server_process, a_bad_command_line_is_refused) {
    for (const char* args : {" --bogus", " --port", " --port 70000", " --time-window x",
                             " --tls-cert cert.pem", " --hash-rounds 0", " --hash-rounds x"}) {
        int rc = std::system(
            (quarlo_server::testing::server_executable() + args + " 2>/dev/null").c_str());
        // The exit code has a meaning only if the program ended by itself, so a crash is caught
        // here first.
        ASSERT_TRUE(WIFEXITED(rc)) << args;
        EXPECT_EQ(WEXITSTATUS(rc), 2) << args;
    }
    const int rc =
        std::system((quarlo_server::testing::server_executable() + " --help >/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
}

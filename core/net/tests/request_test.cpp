/*
 * Checks that requests escape their parameters, that signing adds the expected headers, and that
 * the result survives a real transfer through curl. The signing tests pass in fixed time and nonce
 * sources, so whole header lists can be compared with known values. The multipart test signs a
 * request, lets curl send it to a small server thread on loopback, joins that thread and only then
 * searches the bytes it recorded.
 */
#include "core/net/api_account.h"
#include "core/net/request.h"
#include "core/net/signing.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace ft = tb::ft;

namespace {

std::vector<std::string> header_lines(const ft::request_base& r) {
    return r.headers ? r.headers->lines() : std::vector<std::string>();
}

// The nonce is the largest 64-bit value, so a signer that printed it as a signed number would show
// -1 and fail the header comparison.
const ft::signing_sources fixed_sources{[] { return std::uint64_t(1700000000); },
                                        [] { return std::uint64_t(18446744073709551615ull); }};

// The expected order is by byte value, which puts "B" (0x42) before "a" (0x61), whatever the order
// of insertion.
TEST(get_request, query_string_escapes_values_in_key_order) {
    ft::get_request r;
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(r.query_string(), "");
    r.params["b"] = "x y";
    r.params["a"] = "1&2";
    r.params["B"] = "/?#=+";
    EXPECT_EQ(r.query_string(), "B=%2F%3F%23%3D%2B&a=1%262&b=x%20y");
}

// Unlike the query string, the body keeps the order of the add_param calls. Only values are
// escaped: the blank in the name "na me" stays.
TEST(post_request, form_body_joins_escaped_values) {
    ft::post_request r("k", "s", "", false);
    EXPECT_EQ(r.sign, 1);
    EXPECT_FALSE(r.headers);
    r.add_param("method", "quarlo.ping");
    r.add_param("na me", "a b&c=d");
    r.add_file("file", "/etc/hostname"); // ignored: not multipart
    EXPECT_EQ(r.body, "method=quarlo.ping&na me=a%20b%26c%3Dd");
    EXPECT_FALSE(r.form);
}

TEST(signing, unsigned_request_stays_untouched) {
    ft::get_request r;
    ft::sign_request(r, "", fixed_sources);
    EXPECT_FALSE(r.headers);
    ft::post_request p("k", "s", "", false);
    p.sign = 2; // only 1 means signed
    ft::add_if_modified_since(p, "Sat, 12 Dec 2026 10:00:00 GMT");
    ft::sign_request(p, "", fixed_sources);
    EXPECT_EQ(header_lines(p),
              std::vector<std::string>{"If-Modified-Since:Sat, 12 Dec 2026 10:00:00 GMT"});
}

// The expected HMAC was computed independently:
//   printf '%s' "1700000000184467440737095516153f6c…3f29services/api/rest/xml/dfa9…a665" |
//     openssl dgst -sha1 -hmac 9b2e…b4a7 -binary | openssl base64
TEST(signing, known_signature_follows_caller_headers_in_order) {
    ft::post_request r("3f06b34f447cd53bfcae05a9065c884e894361bb",
                       "9b40d8340000a6f85b4646e8f81659715f8d246a", "", false);
    r.add_param("method", "quarlo.ping");
    r.add_param("api_key", r.key);
    r.add_param("note", "x y");
    ASSERT_EQ(r.body,
              "method=quarlo.ping&api_key=3f06b34f447cd53bfcae05a9065c884e894361bb&note=x%20y");
    ft::add_if_modified_since(r, "Sat, 12 Dec 2026 10:00:00 GMT");

    ft::post_request sent = r; // the engine signs its own copy
    ft::sign_request(sent, sent.body, fixed_sources);
    EXPECT_EQ(header_lines(sent), (std::vector<std::string>{
                                      "If-Modified-Since:Sat, 12 Dec 2026 10:00:00 GMT",
                                      "X-Elgg-posthash: dfa98846873c98fa29e5b29fe746a665",
                                      "X-Elgg-posthash-algo: md5",
                                      "X-Elgg-apikey: 3f06b34f447cd53bfcae05a9065c884e894361bb",
                                      "X-Elgg-time: 1700000000",
                                      "X-Elgg-nonce: 18446744073709551615",
                                      "X-Elgg-hmac-algo: sha1",
                                      "X-Elgg-hmac: AfTe8d8MPMadxk%2FnE%2BeLPbb%2FK4c%3D",
                                  }));

    // The caller's request keeps its own single line, so sending it again
    // gives one signature set, not two.
    EXPECT_EQ(header_lines(r),
              std::vector<std::string>{"If-Modified-Since:Sat, 12 Dec 2026 10:00:00 GMT"});
    ft::post_request again = r;
    ft::sign_request(again, again.body, fixed_sources);
    EXPECT_EQ(header_lines(again), header_lines(sent));
    // Signing an already signed request replaces its signature.
    ft::sign_request(sent, sent.body, fixed_sources);
    EXPECT_EQ(header_lines(sent), header_lines(again));
}

TEST(signing, empty_account_and_body_still_sign) {
    ft::get_request r;
    r.sign = 1;
    ft::sign_request(r, "", fixed_sources);
    auto lines = header_lines(r);
    // The whole signature set: hash, its algorithm, key, time, nonce, HMAC algorithm and HMAC. No
    // caller header comes before them, so index 2 is the key line.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "X-Elgg-posthash: d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(lines[2], "X-Elgg-apikey: ");
    // openssl dgst -sha1 -mac HMAC -macopt hexkey:00 over the signed text
    // (an empty HMAC key is padded with zero bytes).
    r.headers.reset();
    ft::signing_sources small{[] { return std::uint64_t(42); }, [] { return std::uint64_t(18); }};
    ft::sign_request(r, "", small);
    EXPECT_EQ(header_lines(r).back(), "X-Elgg-hmac: Zo6GvFkhLHfDYBdehdHrcezwnBU%3D");
}

TEST(signing, default_sources_give_current_time_and_varied_nonces) {
    const auto& sources = ft::default_signing_sources();
    auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // The subtraction is unsigned, so a source one second behind would give 18446744073709551615
    // and fail; the bound of 2 leaves room for seconds passing between the two readings.
    EXPECT_LE(sources.now() - now, 2u);
    std::set<std::uint64_t> nonces;
    for (int i = 0; i < 64; ++i)
        nonces.insert(sources.nonce());
    EXPECT_EQ(nonces.size(), 64u);
    // The high half is used too, unlike two 15-bit draws.
    bool high = false;
    // A shift by 47 leaves something only for values of 2^47 and above. One such nonce among the
    // 64 is enough, as a single random one may happen to be small.
    for (auto n : nonces)
        high = high || (n >> 47) != 0;
    EXPECT_TRUE(high);
}

TEST(api_account, environment_overrides_the_defaults) {
    auto defaults = ft::default_api_account();
    EXPECT_EQ(defaults.key.size(), 40u);
    EXPECT_EQ(defaults.secret.size(), 40u);
    EXPECT_EQ(defaults.key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(defaults.secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    ::unsetenv("QUARLO_API_KEY");
    ::setenv("QUARLO_API_SECRET", "", 1);
    auto loaded = ft::load_api_account();
    EXPECT_EQ(loaded.key, defaults.key);
    EXPECT_EQ(loaded.secret, defaults.secret);
    ::setenv("QUARLO_API_KEY", "0123456789012345678901234567890123456789", 1);
    ::setenv("QUARLO_API_SECRET", "abcdefabcdefabcdefabcdefabcdefabcdefabcd", 1);
    loaded = ft::load_api_account();
    EXPECT_EQ(loaded.key, "0123456789012345678901234567890123456789");
    EXPECT_EQ(loaded.secret, "abcdefabcdefabcdefabcdefabcdefabcdefabcd");
    ::unsetenv("QUARLO_API_KEY");
    ::unsetenv("QUARLO_API_SECRET");
}

// A one-shot HTTP server on loopback that records the raw request.
struct loopback_server {
    int listener = -1;
    int port = 0;
    // Written by the server thread without a lock, so it may be read only after the thread has
    // been joined.
    std::string request;
    std::thread thread;

    // The port in addr stays 0, which makes the system pick a free one, and getsockname writes the
    // chosen number back for the client to use. The thread starts last, once the socket listens,
    // so a client may connect before accept has been reached.
    loopback_server() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback server");
        port = ntohs(addr.sin_port);
        thread = std::thread([this] { serve_(); });
    }
    // The test may have joined the thread already to read the request, hence the joinable check.
    // The listener is closed after the join because serve_ accepts on it.
    ~loopback_server() {
        if (thread.joinable())
            thread.join();
        ::close(listener);
    }
    void serve_() {
        int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[4096];
        // npos means that the end of the header has not been seen; no request is that long, so the
        // loop goes on reading.
        size_t want = std::string::npos;
        for (;;) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
            size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos && want == std::string::npos) {
                // The 16 skips the text "Content-Length: " and stoul stops at the line's end. A
                // header ending at 200 with a length of 350 gives want = 200 + 4 + 350 = 554. With
                // the field absent, cl is npos and not below end, so the body counts as empty.
                size_t cl = request.find("Content-Length: ");
                want = end + 4 + (cl < end ? std::stoul(request.substr(cl + 16)) : 0);
            }
            if (request.size() >= want)
                break;
        }
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, reply, sizeof reply - 1, 0);
        ::close(c);
    }
};

// The form and header list work on an easy handle other than the form's own.
TEST(post_request, multipart_form_and_headers_go_through_curl) {
    auto dir =
        std::filesystem::temp_directory_path() / ("quarlo_req_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "note.txt") << "file body"; }
    ft::post_request r("key", "secret", "", true);
    r.add_param("method", "quarlo.write_file");
    // The explicit length carries the zero byte into add_param; the sent part must still end at
    // "cut", as checked below.
    r.add_param("text", std::string("cut\0here", 8));
    r.add_file("file", (dir / "note.txt").string());
    EXPECT_TRUE(r.body.empty());
    ASSERT_TRUE(r.form);
    // A multipart request has no body string, so the empty text is signed and the hash below is
    // the MD5 of no bytes.
    ft::sign_request(r, "", fixed_sources);

    loopback_server server;
    CURL* easy = curl_easy_init();
    ASSERT_TRUE(easy);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/api/";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The handle uses the form and the header list in place, so r has to outlive
    // curl_easy_perform.
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, r.form->mime);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.headers->list);
    CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    server.thread.join();
    std::filesystem::remove_all(dir);
    // A fatal assertion leaves the test at once, so it waits until the handle, the thread and the
    // directory are cleaned up.
    ASSERT_EQ(rc, CURLE_OK);

    const std::string& q = server.request;
    EXPECT_NE(q.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
    EXPECT_NE(q.find("name=\"method\"\r\n\r\nquarlo.write_file\r\n"), std::string::npos) << q;
    EXPECT_NE(q.find("name=\"text\"\r\n\r\ncut\r\n"), std::string::npos) << q;
    EXPECT_NE(q.find("name=\"file\"; filename=\"note.txt\""), std::string::npos) << q;
    EXPECT_NE(q.find("\r\n\r\nfile body\r\n"), std::string::npos) << q;
    size_t hash = q.find("X-Elgg-posthash: d41d8cd98f00b204e9800998ecf8427e\r\n");
    size_t mac = q.find("X-Elgg-hmac: ");
    EXPECT_NE(hash, std::string::npos);
    EXPECT_LT(hash, mac);
}

} // namespace

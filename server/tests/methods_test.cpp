/*
 * Runs the server inside the test process, registers handlers on it and calls them over real HTTP
 * with signed form posts. The fixture binds a port, serves on a second thread, and stops and joins
 * that thread when the test ends. The signing helper and the fixture's options must agree on key
 * and secret, or the posts would be refused before reaching a handler. Handlers are registered
 * while the server is already running, but before the first post that names them.
 */
#include "core/net/digest.h"
#include "server/crypto.h"
#include "server/stand_in_server.h"
#include "server/testing/patient_client.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

using namespace quarlo_server;

namespace {

// Signs a form body the way the client does, with a nonce of its own for
// every call (the server refuses a signed call it has seen).
httplib::Headers signed_headers(const std::string& body) {
    // The counter lives as long as the process, so the nonces run "1", "2", "3" and two posts of
    // the same body within one second still differ.
    static int calls = 0;
    const std::string nonce = std::to_string(++calls);
    const std::string posthash = md5_hex(body);
    const std::string t = std::to_string(std::time(nullptr));
    // The parts are joined without separators, and the path text is the same for posts to the file
    // endpoint too.
    const std::vector<unsigned char> raw =
        hmac_sha1("s", t + nonce + "k" + "services/api/rest/xml/" + posthash);
    std::string mac;
    // The three base64 characters with a meaning in URLs are escaped, so "a+b=" travels as
    // "a%2Bb%3D".
    for (char c : base64_line(std::string(raw.begin(), raw.end())))
        mac += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    return {{"X-Elgg-posthash", posthash}, {"X-Elgg-posthash-algo", "md5"},
            {"X-Elgg-apikey", "k"},        {"X-Elgg-time", t},
            {"X-Elgg-nonce", nonce},       {"X-Elgg-hmac-algo", "sha1"},
            {"X-Elgg-hmac", mac}};
}

// The server in this process, so that methods can be registered.
struct in_process : ::testing::Test {
    stand_in_server server{[] {
        options o;
        o.key = "k";
        o.secret = "s";
        o.site_root = "/site/";
        return o;
    }()};
    // Members are initialised in the order they are declared: the port is bound before the thread
    // starts serving, and before a client needs the number.
    int port = server.bind();
    std::thread serving{[this] { server.run(); }};
    // The thread must be joined before its std::thread is destroyed, which would otherwise end the
    // process, and stop() has to come first so that run() can return.
    ~in_process() override {
        server.stop();
        serving.join();
    }

    std::string post(const std::string& path, const std::string& body, int expected_status = 200) {
        httplib::Client c = quarlo_server::testing::patient_client(port);
        auto res =
            c.Post(path.c_str(), signed_headers(body), body, "application/x-www-form-urlencoded");
        // ASSERT_TRUE can't be used in a function that returns a value, so a missing answer is
        // recorded and an empty body returned.
        EXPECT_TRUE(res);
        if (!res)
            return std::string();
        EXPECT_EQ(res->status, expected_status) << path << " " << body;
        return res->body;
    }
};

} // namespace

TEST_F(in_process, registered_methods_answer_on_their_own_endpoint) {
    server.register_method(endpoint::rest, "quarlo.echo", [](const call& c) {
        return reply_document(0, "<text>" + c.params.at("text") + "</text>");
    });
    server.register_method(endpoint::file_api, "quarlo.read_file", [](const call& c) {
        answer a;
        a.content_type = "application/octet-stream";
        a.body = "bytes of " + c.params.at("path");
        a.last_modified = "Sun, 06 Nov 1994 08:49:37 GMT";
        return a;
    });
    server.register_method(endpoint::rest, "quarlo.broken",
                           [](const call&) -> answer { throw std::runtime_error("no such user"); });

    EXPECT_EQ(post("/site/services/api/rest/xml/", "method=quarlo.echo&text=hi"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<elgg><status>0</status><result><text>hi</text></result></elgg>\n");
    EXPECT_EQ(post("/site/api/", "method=quarlo.read_file&path=a/b"), "bytes of a/b");
    // Each endpoint has its own methods.
    EXPECT_NE(post("/site/api/", "method=quarlo.echo&text=hi").find("<status>-1</status>"),
              std::string::npos);
    EXPECT_NE(post("/site/services/api/rest/xml/", "method=quarlo.broken")
                  .find("<message>no such user</message>"),
              std::string::npos);
    // Outside the site root the paths are plain files of the back-end host.
    post("/services/api/rest/xml/", "method=quarlo.echo&text=hi", 404);
}

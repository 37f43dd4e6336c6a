/*
 * Checks the signature verifier and the text helpers directly, without a running server. A set of
 * headers signed by an independent tool is the fixed point: tests pass it unchanged or alter one
 * part, and compare the verdict and its reason. The current time is passed in, so the results
 * don't depend on the clock. The remaining tests cover base64, request paths, HTTP dates and log
 * escaping.
 */
#include "server/crypto.h"
#include "server/http_text.h"
#include "server/signature.h"

#include <gtest/gtest.h>

#include <map>

using namespace quarlo_server;

namespace {

// A signature made with the openssl command-line tool for a form body of
// "a=1&b=x%20y", key "K-key", secret "s3cret", time 1700000000, nonce 50042.
const std::time_t signed_at = 1700000000;
const char* const form_body = "a=1&b=x%20y";

// Returns a fresh map each time, so a test can alter its copy without touching the others. The
// hmac is stored percent-escaped, as it travels in the header.
std::map<std::string, std::string> good_form_headers() {
    return {{"X-Elgg-posthash", "add860c6ee80525436a12042d665c5ea"},
            {"X-Elgg-posthash-algo", "md5"},
            {"X-Elgg-apikey", "K-key"},
            {"X-Elgg-time", "1700000000"},
            {"X-Elgg-nonce", "50042"},
            {"X-Elgg-hmac-algo", "sha1"},
            {"X-Elgg-hmac", "O%2BS8qDeFLxDMi7Y4SRHm5%2BXQUJ4%3D"}};
}

// Verifies at the moment of signing unless told otherwise, with a window of 300 seconds to either
// side.
signature_check check(const std::map<std::string, std::string>& headers, const std::string& hashed,
                      std::time_t now = signed_at, const std::string& secret = "s3cret") {
    signature_keys keys{"K-key", secret, 300};
    return verify_signature(
        [&](const std::string& name) {
            // A header that is not there is passed on as an empty string, which is how the
            // verifier learns that it is missing.
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        },
        hashed, keys, now);
}

} // namespace

TEST(signature, a_form_post_signed_by_an_independent_tool_verifies) {
    EXPECT_EQ(check(good_form_headers(), form_body).text(), "ok");
    // Within the window on both sides.
    EXPECT_EQ(check(good_form_headers(), form_body, signed_at + 300).text(), "ok");
    EXPECT_EQ(check(good_form_headers(), form_body, signed_at - 300).text(), "ok");
}

TEST(signature, a_multipart_post_hashes_the_empty_text) {
    auto h = good_form_headers();
    h["X-Elgg-posthash"] = "d41d8cd98f00b204e9800998ecf8427e";
    h["X-Elgg-hmac"] = "ozYm3%2BNWQi0cnmptm%2B4kBxpCr%2FU%3D";
    EXPECT_EQ(check(h, "").text(), "ok");
    // The same headers over a body that isn't empty must fail, so a form post can't pass by
    // carrying the hash of the empty text.
    EXPECT_EQ(check(h, form_body).result, signature_check::outcome::bad);
}

// No signature headers at all gives "none", while a set with one header missing is "bad" and names
// that header.
TEST(signature, unsigned_requests_are_told_apart_from_bad_ones) {
    EXPECT_EQ(check({}, "").text(), "none");
    auto h = good_form_headers();
    h.erase("X-Elgg-nonce");
    EXPECT_EQ(check(h, form_body).text(), "bad: missing X-Elgg-nonce");
}

TEST(signature, every_tampered_part_is_refused) {
    struct tamper {
        const char* name;
        const char* header;
        const char* value;
        const char* reason;
    };
    // The time moved by one second is still inside the window, so only the hmac can reveal the
    // change. "17e8" must be refused as text, not read as a number.
    const tamper cases[] = {
        {"posthash", "X-Elgg-posthash", "00000000000000000000000000000000", "posthash"},
        {"posthash_algo", "X-Elgg-posthash-algo", "sha1", "posthash algorithm"},
        {"hmac_algo", "X-Elgg-hmac-algo", "md5", "hmac algorithm"},
        {"key", "X-Elgg-apikey", "other", "unknown api key"},
        {"time", "X-Elgg-time", "1700000001", "hmac does not match"},
        {"time_text", "X-Elgg-time", "17e8", "time is not a number"},
        {"nonce", "X-Elgg-nonce", "50043", "hmac does not match"},
        {"hmac_unescaped_wrongly", "X-Elgg-hmac",
         "O+S8qDeFLxDMi7Y4SRHm5+XQUJ5=", "hmac does not match"},
    };
    for (const tamper& t : cases) {
        auto h = good_form_headers();
        h[t.header] = t.value;
        signature_check c = check(h, form_body);
        EXPECT_EQ(c.result, signature_check::outcome::bad) << t.name;
        // The table may hold just a part of the reason, so this looks for it inside the full text.
        EXPECT_NE(c.reason.find(t.reason), std::string::npos) << t.name << ": " << c.reason;
    }
    EXPECT_EQ(check(good_form_headers(), "a=1&b=x%20z").reason, "posthash does not match the body");
    EXPECT_EQ(check(good_form_headers(), form_body, signed_at, "other").reason,
              "hmac does not match");
    // 301 seconds is the first value outside the window on either side; 300 is accepted in the
    // first test.
    EXPECT_EQ(check(good_form_headers(), form_body, signed_at + 301).reason,
              "time outside the window");
    EXPECT_EQ(check(good_form_headers(), form_body, signed_at - 301).reason,
              "time outside the window");
}

TEST(crypto, basic_credentials_encode_on_one_line_however_long) {
    EXPECT_EQ(base64_line(""), "");
    EXPECT_EQ(base64_line("u:p"), "dTpw");
    // The length is given because these are raw bytes. Two bytes make three characters and one
    // "=", and this pair yields both "+" and "/".
    EXPECT_EQ(base64_line(std::string("\xfb\xff", 2)), "+/8=");
    const std::string longer(100, 'a');
    const std::string encoded = base64_line(longer);
    // 100 bytes fill 34 groups of three, the last one padded, and 34 x 4 = 136 characters.
    EXPECT_EQ(encoded.size(), 136u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_TRUE(equal_in_constant_time(encoded, base64_line(longer)));
    // 101 bytes also encode to 136 characters, so here the content and not the length must make
    // the difference.
    EXPECT_FALSE(equal_in_constant_time(encoded, base64_line(longer + "b")));
    EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
}

TEST(http_text, request_paths_never_leave_the_served_folder) {
    struct c {
        const char* path;
        const char* expected; // nullptr = refused
    };
    // Refused are ".." and "." as parts of a path, empty parts, backslashes, a closing slash and a
    // path that doesn't start with the root.
    const c cases[] = {
        {"/res/str/en/strings.rsd", "res/str/en/strings.rsd"},
        {"/page.html", "page.html"},
        {"/", nullptr},
        {"/res/../../etc/passwd", nullptr},
        {"/..", nullptr},
        {"/res//x", nullptr},
        {"//etc/passwd", nullptr},
        {"/res/./x", nullptr},
        {"/res/", nullptr},
        {"/a\\..\\b", nullptr},
        {"other", nullptr},
    };
    for (const c& t : cases) {
        auto got = relative_file_path(t.path, "/");
        if (t.expected)
            EXPECT_EQ(got.value_or("<refused>"), t.expected) << t.path;
        else
            EXPECT_FALSE(got) << t.path << " gave " << *got;
    }
}

TEST(http_text, dates_and_log_escapes_round_trip) {
    EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT").value_or(0), 784111777);
    EXPECT_FALSE(parse_http_date(""));
    EXPECT_FALSE(parse_http_date("yesterday"));
    EXPECT_FALSE(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT trailing"));

    // The literal has ten characters, so a length of 11 takes in its closing zero byte, and that
    // too must survive the round trip.
    const std::string odd("a b%c\nd\r\x01\xff", 11);
    EXPECT_EQ(log_escape(odd).find_first_of(" \n\r"), std::string::npos);
    EXPECT_EQ(log_unescape(log_escape(odd)), odd);
    // "%41" and "%2b" are decoded, a bare "+" stays a plus and not a space, and the incomplete
    // "%zz" and "%4" are kept as they stand.
    EXPECT_EQ(log_unescape("%41%2b+%zz%4"), "A++%zz%4");
}

// Checks the signature headers that the client puts on every signed call.
//
// A signed call carries X-Elgg-posthash (MD5 of the form body, or of the
// empty text for multipart bodies and GETs), X-Elgg-posthash-algo "md5",
// X-Elgg-apikey, X-Elgg-time (seconds since 1970), X-Elgg-nonce,
// X-Elgg-hmac-algo "sha1" and X-Elgg-hmac: the URL-escaped Base64 of the
// HMAC-SHA1, keyed with the shared secret, over time, nonce, API key,
// "services/api/rest/xml/" and the posthash.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quarlo_server {

struct signature_check {
    enum class outcome { ok, missing, bad };
    outcome result = outcome::missing;
    std::string reason; // why it is missing or bad; empty when ok

    // "ok", "none" or "bad: " and the reason, as the request log writes it.
    std::string text() const;
};

struct signature_keys {
    std::string key;        // the API key the server accepts
    std::string secret;     // the shared secret
    long time_window = 300; // largest accepted distance of X-Elgg-time from now, seconds
};

// `header` returns the value of a request header ("" when absent); `hashed`
// is what the posthash must be the MD5 of.
signature_check verify_signature(const std::function<std::string(const std::string&)>& header,
                                 const std::string& hashed, const signature_keys& keys,
                                 std::time_t now);

// The signatures accepted within the time window: a signed call is taken
// once, and the same signed call sent again (a replay) is refused.
// Thread-safe.
class replay_guard {
public:
    // True the first time `mac` is seen; a mark lives until its call's
    // time (`sent`) has left the window.
    bool first_use(const std::string& mac, std::time_t sent, std::time_t now, long window);

private:
    std::mutex lock_;
    std::map<std::string, std::time_t> seen_; // signature -> when it may be forgotten
};

// Seconds since 1970 of a signed call's X-Elgg-time; 0 when it has none.
std::time_t signed_time(const std::function<std::string(const std::string&)>& header);

} // namespace quarlo_server

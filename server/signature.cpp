/*
 * Checks the signature headers of a call and remembers used signatures. verify_signature goes from
 * the presence of the headers through algorithms, body hash, key and time to the HMAC, and the
 * first failure gives the reason. It keeps no state; replay_guard does, under its own mutex, and
 * has to be asked separately.
 */
#include "server/signature.h"

#include "core/net/digest.h"
#include "core/net/url_text.h"
#include "server/crypto.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace quarlo_server {

std::string signature_check::text() const {
    switch (result) {
    case outcome::ok:
        return "ok";
    case outcome::missing:
        return "none";
    case outcome::bad:
        break;
    }
    return "bad: " + reason;
}

namespace {

signature_check bad(std::string reason) {
    return {signature_check::outcome::bad, std::move(reason)};
}

bool all_digits(const std::string& s) {
    if (s.empty() || s.size() > 19)
        return false;
    // The cast matters: std::isdigit is undefined for negative char values.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

signature_check verify_signature(const std::function<std::string(const std::string&)>& header,
                                 const std::string& hashed, const signature_keys& keys,
                                 std::time_t now) {
    static const char* const names[] = {
        "X-Elgg-posthash", "X-Elgg-posthash-algo", "X-Elgg-apikey", "X-Elgg-time",
        "X-Elgg-nonce",    "X-Elgg-hmac-algo",     "X-Elgg-hmac"};
    std::string values[7];
    bool any = false;
    std::string absent;
    // An empty header counts as absent. With none present the call is unsigned; with some, the
    // missing ones are listed.
    for (int i = 0; i < 7; ++i) {
        values[i] = header(names[i]);
        if (values[i].empty())
            absent += absent.empty() ? names[i] : std::string(", ") + names[i];
        else
            any = true;
    }
    if (!any)
        return {signature_check::outcome::missing, "no signature headers"};
    if (!absent.empty())
        return bad("missing " + absent);

    const std::string& posthash = values[0];
    if (values[1] != "md5")
        return bad("posthash algorithm " + values[1]);
    if (values[5] != "sha1")
        return bad("hmac algorithm " + values[5]);
    if (posthash != md5_hex(hashed))
        return bad("posthash does not match the body");
    const std::string key = url_unescape(values[2]);
    if (key != keys.key)
        return bad("unknown api key");
    const std::string time = url_unescape(values[3]);
    if (!all_digits(time))
        return bad("time is not a number");
    const long long sent = std::stoll(time);
    // With a window of 300 and now = 1000, a time of 700 passes and 699 fails.
    const long long distance = sent > now ? sent - now : now - sent;
    if (distance > keys.time_window)
        return bad("time outside the window");
    const std::string& nonce = values[4];
    // The order of the parts is fixed by the signature. Time and key go in unescaped, the nonce as
    // it was sent.
    const std::vector<unsigned char> mac =
        hmac_sha1(keys.secret, time + nonce + key + "services/api/rest/xml/" + posthash);
    const std::string expected = base64_line(std::string(mac.begin(), mac.end()));
    if (!equal_in_constant_time(url_unescape(values[6]), expected))
        return bad("hmac does not match");
    return {signature_check::outcome::ok, ""};
}

bool replay_guard::first_use(const std::string& mac, std::time_t sent, std::time_t now,
                             long window) {
    std::lock_guard<std::mutex> hold(lock_);
    // Expired entries go first, which keeps the list from growing without end.
    for (auto it = seen_.begin(); it != seen_.end();)
        it = it->second < now ? seen_.erase(it) : std::next(it);
    // Sent 1200, now 1000 and window 300 keep the entry through 1500, the last second that time
    // would pass. A known mac is not inserted again, so second is false.
    return seen_.emplace(mac, std::max(sent, now) + window).second;
}

// A missing or non-numeric time gives 0.
std::time_t signed_time(const std::function<std::string(const std::string&)>& header) {
    const std::string time = url_unescape(header("X-Elgg-time"));
    return all_digits(time) ? static_cast<std::time_t>(std::stoll(time)) : 0;
}

} // namespace quarlo_server

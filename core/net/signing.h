// Signature headers of the web-service calls.
//
// A signed request carries, after the caller's own header lines, in this
// order: X-Elgg-posthash, X-Elgg-posthash-algo, X-Elgg-apikey, X-Elgg-time,
// X-Elgg-nonce, X-Elgg-hmac-algo and X-Elgg-hmac. The HMAC-SHA1, keyed with
// the API secret, covers time, nonce, API key, the fixed method path
// "services/api/rest/xml/" and the MD5 of the posted body.
#pragma once

#include "core/net/request.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tb {
namespace ft {

// Where a signature takes its time and nonce from; replaced in tests to get
// a known signature.
struct signing_sources {
    std::function<std::uint64_t()> now;   // whole seconds since 1970-01-01 UTC
    std::function<std::uint64_t()> nonce; // a fresh 64-bit random number
};

// The system clock and a seeded 64-bit random source.
const signing_sources& default_signing_sources();

// The text the HMAC covers.
std::string signed_text(const std::string& time, const std::string& nonce, const std::string& key,
                        const std::string& posthash);

// When request.sign is 1, gives the request a header list of its own: the
// lines it held (minus any earlier signature lines), then the signature
// headers. A header list shared with other copies of the request is never
// changed, so re-sending the caller's request signs it afresh. `body` is the
// form-encoded POST body, or empty for GETs and multipart POSTs.
void sign_request(request_base& request, const std::string& body);
void sign_request(request_base& request, const std::string& body, const signing_sources& sources);

} // namespace ft
} // namespace tb

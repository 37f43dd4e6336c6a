/*
 * Signs a request by replacing its header list with a new one that ends in the signature lines.
 * The body is hashed first, then time, nonce, key, method path and that hash are joined and run
 * through the HMAC with the secret. Time and nonce come from exchangeable sources, by default the
 * system clock and OpenSSL's random generator.
 */
#include "core/net/signing.h"

#include "core/net/digest.h"
#include "core/net/url_text.h"

#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <random>

namespace tb {
namespace ft {

namespace {

// sign_request compares exactly 7 characters, the length of this prefix; change both together.
const char* const signature_prefix = "X-Elgg-";
const char* const method_path = "services/api/rest/xml/";

std::uint64_t system_seconds_() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::uint64_t random_nonce_() {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1)
        return value;
    // The system generator failed: fall back to a per-thread engine seeded
    // from the operating system's entropy source.
    thread_local std::mt19937_64 engine([] {
        // Runs once per thread, on its first fallback. Each thread then draws from its own engine,
        // so no lock is needed.
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    return engine();
}

} // namespace

const signing_sources& default_signing_sources() {
    static const signing_sources sources{system_seconds_, random_nonce_};
    return sources;
}

std::string signed_text(const std::string& time, const std::string& nonce, const std::string& key,
                        const std::string& posthash) {
    // The parts are joined without separators, so their order matters: time "100", nonce "7" and
    // key "K" begin the text with "1007K".
    return time + nonce + key + method_path + posthash;
}

void sign_request(request_base& request, const std::string& body) {
    sign_request(request, body, default_signing_sources());
}

void sign_request(request_base& request, const std::string& body, const signing_sources& sources) {
    if (request.sign != 1)
        return;
    auto list = std::make_shared<slist>();
    if (request.headers)
        for (const std::string& line : request.headers->lines())
            if (line.compare(0, 7, signature_prefix) != 0)
                list->append(line);

    const std::string posthash = url_escape(md5_hex(body));
    // Time and nonce are each taken once and kept as text, so the headers carry the very values
    // the HMAC covers.
    const std::string time = std::to_string(sources.now());
    const std::string nonce = std::to_string(sources.nonce());
    const std::string mac =
        base64_encode(hmac_sha1(request.secret, signed_text(time, nonce, request.key, posthash)));

    list->append("X-Elgg-posthash: " + posthash);
    list->append("X-Elgg-posthash-algo: md5");
    list->append("X-Elgg-apikey: " + url_escape(request.key));
    list->append("X-Elgg-time: " + url_escape(time));
    list->append("X-Elgg-nonce: " + nonce);
    list->append("X-Elgg-hmac-algo: sha1");
    list->append("X-Elgg-hmac: " + url_escape(mac));
    // The request changes only here, so an exception thrown earlier leaves its old headers in
    // place.
    request.headers = std::move(list);
}

} // namespace ft
} // namespace tb

/*
 * Looks up deployment settings in the environment and falls back to built-in values. Nothing is
 * cached, so each load function sees the environment as it is at the call, while the default_
 * functions ignore it.
 */
#include "core/net/settings.h"

#include <cstdlib>
#include <sstream>

namespace tb {
namespace ft {

namespace {

const char* const default_anonymous_key = "A3E5F9D1C7B2E8F4A6D0C9B3E7F1A5D2";
const char* const default_anonymous_password = "461937";
const char* const default_site_root_text = "http://quarlo.example/";
const char* const default_backend_root_text = "http://static.quarlo.example/";

} // namespace

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // The text is copied because a later change to the environment may invalidate the pointer
    // getenv returned.
    return value && *value ? std::string(value) : std::string(fallback);
}

anonymous_account default_anonymous_account() {
    return {default_anonymous_key, default_anonymous_password};
}

anonymous_account load_anonymous_account() {
    return {setting("QUARLO_ANONYMOUS_KEY", default_anonymous_key),
            setting("QUARLO_ANONYMOUS_PASSWORD", default_anonymous_password)};
}

std::string default_site_root() {
    return default_site_root_text;
}

std::string load_site_root() {
    return setting("QUARLO_SITE_ROOT", default_site_root_text);
}

std::string default_backend_root() {
    return default_backend_root_text;
}

std::string load_backend_root() {
    return setting("QUARLO_BACKEND_ROOT", default_backend_root_text);
}

std::string load_ca_file() {
    return setting("QUARLO_CA_FILE", "");
}

std::int64_t load_reconnect_limit_ms() {
    std::istringstream in(setting("QUARLO_RECONNECT_MAX_MS", ""));
    std::int64_t ms = 0;
    // The whole text must be one positive number: "5000" gives 5000, while "5000ms", "-1", an
    // empty text or a number too large for 64 bits gives the default.
    if (!(in >> ms) || !in.eof() || ms <= 0)
        return default_reconnect_limit_ms;
    return ms;
}

} // namespace ft
} // namespace tb

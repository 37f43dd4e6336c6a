#include "core/net/settings.h"

#include <cstdlib>

namespace tb {
namespace ft {

namespace {

const char* const default_anonymous_key = "A3E5F9D1C7B2E8F4A6D0C9B3E7F1A5D2";
const char* const default_anonymous_password = "461937";
const char* const default_site_root_text = "http://quarlo.example/";

} // namespace

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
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

} // namespace ft
} // namespace tb

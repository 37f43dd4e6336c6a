// The web-services account every signed call is made with.
#pragma once

#include <string>

namespace tb {
namespace ft {

// API key and shared secret (40 lower-case hexadecimal digits each). The
// secret is the HMAC key of every signature: it is never sent and must never
// be written to the log.
struct api_account {
    std::string key;
    std::string secret;
};

// The account of this installation, read once at start: the environment
// variables QUARLO_API_KEY and QUARLO_API_SECRET, when set and not empty,
// replace the built-in defaults (see core/net/settings.h).
api_account load_api_account();

// The built-in defaults.
api_account default_api_account();

} // namespace ft
} // namespace tb

// The web-services account every signed call is made with, and the HTTP
// Basic credentials of every transfer.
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

// The HTTP Basic credentials every transfer to the deployment carries: a user
// name of 4 lower-case letters and a password of 10 characters. The password
// is never written to the log.
struct basic_credentials {
    std::string user;
    std::string password;
};

// QUARLO_BASIC_USER and QUARLO_BASIC_PASSWORD over the built-in defaults.
basic_credentials load_basic_credentials();
basic_credentials default_basic_credentials();

} // namespace ft
} // namespace tb

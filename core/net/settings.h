// Settings of the deployment this installation talks to.
//
// Each setting has a built-in default, chosen once for every build; an
// environment variable of the same purpose, when set and not empty, replaces
// it (tests point the program at their own stand-in server this way). The
// stand-in server links the same code, so both sides start from the same
// values. Passwords among them are never written to the log.
#pragma once

#include <cstdint>
#include <string>

namespace tb {
namespace ft {

// The value of the environment variable `name` when it is set and not
// empty, else `fallback`.
std::string setting(const char* name, const char* fallback);

// The built-in anonymous account: every installation works under it until a
// user signs in. `key` (32 upper-case hexadecimal digits) is also its login
// name and the name of its user folder; `password` is 6 decimal digits.
struct anonymous_account {
    std::string key;
    std::string password;
};

// QUARLO_ANONYMOUS_KEY and QUARLO_ANONYMOUS_PASSWORD over the defaults.
anonymous_account load_anonymous_account();
anonymous_account default_anonymous_account();

// The address of the server's web site, ending in "/": the REST endpoint,
// the file API and the site's pages live below it. QUARLO_SITE_ROOT over
// the default.
std::string load_site_root();
std::string default_site_root();

// The address of the back-end host that serves the program's resources
// (string tables, skin archives), ending in "/". QUARLO_BACKEND_ROOT over
// the default.
std::string load_backend_root();
std::string default_backend_root();

// A file of the certificate authorities a TLS server is checked against,
// in place of the system's. QUARLO_CA_FILE; empty (the system's) by default.
std::string load_ca_file();

// The longest wait between two attempts to reconnect, in milliseconds.
// QUARLO_RECONNECT_MAX_MS over 5 minutes; a value that is not a positive
// number gives the default.
std::int64_t load_reconnect_limit_ms();
const std::int64_t default_reconnect_limit_ms = 5 * 60 * 1000;

} // namespace ft
} // namespace tb

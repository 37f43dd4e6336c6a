/*
 * Turns command-line arguments into an options value and holds the usage text. deployment_defaults
 * gives a starting value filled from the client's settings, and parse_options lays the arguments
 * over whatever starting value it is handed, so an option that is not given keeps what was there.
 * Parsing goes from left to right in one pass; the check that joins two options, the TLS pair,
 * waits until the end so that their order does not matter. Bad input leaves as
 * std::invalid_argument, with no partly filled result.
 */
#include "server/options.h"

#include "core/net/api_account.h"
#include "core/net/settings.h"

#include <stdexcept>

namespace quarlo_server {

// The extern declaration in the header gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to this source. The text repeats defaults and limits
// that live in code, such as the 50000 rounds, so both have to change together.
const char* const usage_text =
    "usage: quarlo-server [--host H] [--port N] [--root DIR] [--site-root PATH]\n"
    "                     [--key K] [--secret S] [--user U] [--password P]\n"
    "                     [--time-window SECONDS] [--store FILE] [--control] [--watch-stdin]\n"
    "                     [--tls-cert PEM --tls-key PEM] [--verbose] [--verify-email]\n"
    "                     [--hash-rounds N]\n"
    "Serves the REST endpoint (site root + services/api/rest/xml/), the file API\n"
    "(site root + api/) and the files of DIR on the other paths (where a leading\n"
    "\"//\" counts as one slash, and a folder's address gives its \"index.html\"); the\n"
    "site's pages are in the source tree's server/site. Over TLS with --tls-cert and\n"
    "--tls-key. Port 0 picks a free port; the chosen one is printed on the first line\n"
    "of output. Key, secret,\n"
    "user and password default to the client's settings (QUARLO_API_KEY, …); the\n"
    "anonymous account (QUARLO_ANONYMOUS_KEY) exists from the start. Users, tokens\n"
    "and files live in the SQLite FILE (default: in memory).\n"
    "With --control, for tests: POST /_control/rule with the form fields path\n"
    "(a trailing * makes it a prefix), method, status, location, body, cookie,\n"
    "stall_ms, cut_after, close, hold and times adds a switch; POST /_control/reset\n"
    "drops the switches and the request log; POST /_control/release lets the answers\n"
    "that hold switches hold go on; GET /_control/log lists the requests;\n"
    "call_method and call_path narrow a switch to calls with those fields.\n"
    "POST /_control/user (name, password), /_control/token (user, minutes),\n"
    "/_control/file (path, content, modified) and /_control/stored (path) seed\n"
    "and read the store.\n"
    "Accounts (REST): quarlo.verify_account (username, password); quarlo.signup\n"
    "(username, password, password2, email, name, optional picture part \"avatar\"),\n"
    "which writes /user/public/<name>/info.hcl and answers message_code\n"
    "msg:registration_success, or msg:verification_email with --verify-email; with\n"
    "the caller's auth_token: quarlo.get_my_info, quarlo.update_account_info (email,\n"
    "name, a new \"avatar\" part or remove_avatar) and quarlo.change_password\n"
    "(current_password, password, password2). A user's picture is GET site root +\n"
    "avatar/<name> (Last-Modified, If-Modified-Since; 404 without one), served without\n"
    "Basic credentials. Passwords are kept as salted PBKDF2-HMAC-SHA256 hashes (of\n"
    "50000 rounds, or N with --hash-rounds; each hash keeps its rounds), and the\n"
    "request log shows the fields password, password2 and current_password as\n"
    "(hidden), in form fields and form bodies alike.\n";

namespace {

// Reads a whole decimal number of zero or more. std::stol stops at the first character it cannot
// use and reports how far it got, so "12x" gives used = 2 against a size of 3 and is refused.
long to_number(const std::string& option, const std::string& value) {
    size_t used = 0;
    long n = 0;
    try {
        n = std::stol(value, &used);
    } catch (const std::exception&) {
        // Text without a number and a number too large for long both throw in std::stol; zero here
        // sends them to the same error as the other bad values.
        used = 0;
    }
    if (used == 0 || used != value.size() || n < 0)
        throw std::invalid_argument(option + " needs a non-negative number");
    return n;
}

} // namespace

// Fields not set here, such as host, port and time_window, keep the initial values of the struct.
options deployment_defaults() {
    options o;
    const tb::ft::api_account api = tb::ft::load_api_account();
    o.key = api.key;
    o.secret = api.secret;
    const tb::ft::basic_credentials basic = tb::ft::load_basic_credentials();
    o.user = basic.user;
    o.password = basic.password;
    const tb::ft::anonymous_account anonymous = tb::ft::load_anonymous_account();
    o.anonymous_name = anonymous.key;
    o.anonymous_password = anonymous.password;
    return o;
}

// A repeated option overwrites its earlier value, so the last one wins. An unknown argument is an
// error, as is a bare word that no option takes as its value.
options parse_options(const std::vector<std::string>& args, options start) {
    options o = std::move(start);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the option's value, so the loop's own ++i then goes to the next option.
        // The reference a stays bound to the option's name, which lets to_number(a, value()) name
        // it in errors. The value is taken as it is, even if it begins with "--".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--host")
            o.host = value();
        else if (a == "--port") {
            long p = to_number(a, value());
            // to_number has refused negative values already, so the upper bound is enough, and the
            // cast to int cannot lose anything.
            if (p > 65535)
                throw std::invalid_argument("--port is out of range");
            o.port = static_cast<int>(p);
        } else if (a == "--root")
            o.root = value();
        else if (a == "--site-root") {
            o.site_root = value();
            // The result begins and ends with a slash: "elgg" becomes "/elgg/", and an empty value
            // becomes "/". The front slash comes first, so that back() below has a character to
            // read.
            if (o.site_root.empty() || o.site_root.front() != '/')
                o.site_root.insert(0, "/");
            if (o.site_root.back() != '/')
                o.site_root += '/';
        } else if (a == "--key")
            o.key = value();
        else if (a == "--secret")
            o.secret = value();
        else if (a == "--user")
            o.user = value();
        else if (a == "--password")
            o.password = value();
        else if (a == "--time-window")
            o.time_window = to_number(a, value());
        else if (a == "--store")
            o.store = value();
        else if (a == "--hash-rounds") {
            const long n = to_number(a, value());
            // Zero is refused here because in options it stands for the store's default; the upper
            // limit also keeps the cast to int exact.
            if (n < 1 || n > 10000000)
                throw std::invalid_argument("--hash-rounds is out of range");
            o.hash_rounds = static_cast<int>(n);
        } else if (a == "--control")
            o.control = true;
        else if (a == "--watch-stdin")
            o.watch_stdin = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--verify-email")
            o.verify_email = true;
        else if (a == "--tls-cert")
            o.tls_cert = value();
        else if (a == "--tls-key")
            o.tls_key = value();
        else
            throw std::invalid_argument("unknown option " + a);
    }
    // Refuses one without the other. A value given as empty text counts as not given.
    if (o.tls_cert.empty() != o.tls_key.empty())
        throw std::invalid_argument("--tls-cert and --tls-key go together");
    return o;
}

} // namespace quarlo_server

/*
 * Checks that settings fall back to their defaults when environment variables are unset, empty or
 * hold an unusable number, and that usable values override them. The overrides are held by
 * scoped_env objects: one lasts until the end of its block and then gives the variable its former
 * value back. Inner blocks hold the fallback cases, so the overrides after them start fresh. A
 * load call reads the environment anew, so a change shows in the next call.
 */
#include "core/net/settings.h"

#include "core/net/api_account.h"

#include "tests/fixtures/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

namespace ft = tb::ft;
using test_fixtures::scoped_env;

namespace {

TEST(settings, defaults_have_their_shapes_and_the_environment_overrides_them) {
    const auto defaults = ft::default_anonymous_account();
    EXPECT_EQ(defaults.key, "A3E5F9D1C7B2E8F4A6D0C9B3E7F1A5D2");
    EXPECT_EQ(defaults.password.size(), 6u);
    EXPECT_EQ(defaults.password.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(ft::default_site_root().back(), '/');
    {
        // Null clears a variable and an empty string sets it to nothing; both must read as not
        // set.
        scoped_env key("QUARLO_ANONYMOUS_KEY", nullptr);
        scoped_env password("QUARLO_ANONYMOUS_PASSWORD", "");
        scoped_env root("QUARLO_SITE_ROOT", nullptr);
        EXPECT_EQ(ft::load_anonymous_account().key, defaults.key);
        EXPECT_EQ(ft::load_anonymous_account().password, defaults.password);
        EXPECT_EQ(ft::load_site_root(), ft::default_site_root());
    }
    scoped_env key("QUARLO_ANONYMOUS_KEY", "00000000000000000000000000000001");
    scoped_env password("QUARLO_ANONYMOUS_PASSWORD", "123456");
    scoped_env root("QUARLO_SITE_ROOT", "http://127.0.0.1:8080/site/");
    EXPECT_EQ(ft::load_anonymous_account().key, "00000000000000000000000000000001");
    EXPECT_EQ(ft::load_anonymous_account().password, "123456");
    EXPECT_EQ(ft::load_site_root(), "http://127.0.0.1:8080/site/");
}

// Tests change settings while threads of earlier tests may read the
// environment: the list of variables must stay where it is (adding a
// variable reallocates it), and a cleared setting must read as unset.
TEST(settings, test_settings_change_values_without_moving_the_environment) {
    // Keeps the address of the list, not a copy of its entries, so the comparisons below notice a
    // move even where the values are right.
    char** const list = environ;
    {
        scoped_env data("XDG_DATA_HOME", "/tmp/quarlo_settings_data");
        scoped_env site("QUARLO_SITE_ROOT", "http://127.0.0.1:9/");
        scoped_env zone("TZ", "UTC");
        EXPECT_EQ(ft::load_site_root(), "http://127.0.0.1:9/");
        {
            scoped_env cleared("QUARLO_SITE_ROOT", nullptr);
            EXPECT_EQ(ft::load_site_root(), ft::default_site_root());
        }
        // The end of the inner scope brings back the outer override, not the state before the
        // test.
        EXPECT_EQ(ft::load_site_root(), "http://127.0.0.1:9/");
        EXPECT_EQ(environ, list);
    }
    EXPECT_EQ(environ, list);
    EXPECT_EQ(ft::load_site_root(), ft::default_site_root());
}

TEST(settings, backend_root_ca_file_and_reconnect_limit) {
    EXPECT_EQ(ft::default_backend_root().back(), '/');
    {
        scoped_env root("QUARLO_BACKEND_ROOT", nullptr);
        scoped_env ca("QUARLO_CA_FILE", nullptr);
        scoped_env limit("QUARLO_RECONNECT_MAX_MS", nullptr);
        EXPECT_EQ(ft::load_backend_root(), ft::default_backend_root());
        EXPECT_EQ(ft::load_ca_file(), "");
        // With the variable cleared the limit is 300000 ms, five minutes.
        EXPECT_EQ(ft::load_reconnect_limit_ms(), 300000);
    }
    scoped_env root("QUARLO_BACKEND_ROOT", "https://127.0.0.1:8443/bc/");
    scoped_env ca("QUARLO_CA_FILE", "/etc/quarlo/ca.pem");
    EXPECT_EQ(ft::load_backend_root(), "https://127.0.0.1:8443/bc/");
    EXPECT_EQ(ft::load_ca_file(), "/etc/quarlo/ca.pem");
    // Only a whole, positive number counts: "12ms" is refused rather than read as 12, and 0 and -4
    // give the default like the plain text "x".
    for (const auto& [text, ms] : std::vector<std::pair<const char*, std::int64_t>>{
             {"1500", 1500}, {"0", 300000}, {"-4", 300000}, {"12ms", 300000}, {"x", 300000}}) {
        // Ends with each pass, so one row's text does not reach the next.
        scoped_env limit("QUARLO_RECONNECT_MAX_MS", text);
        EXPECT_EQ(ft::load_reconnect_limit_ms(), ms) << text;
    }
}

TEST(settings, basic_credentials_have_their_shapes_and_the_environment_overrides_them) {
    const auto defaults = ft::default_basic_credentials();
    EXPECT_EQ(defaults.user.size(), 4u);
    EXPECT_EQ(defaults.user.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    // Only the length is checked here, so the password may hold other characters than letters and
    // digits.
    EXPECT_EQ(defaults.password.size(), 10u);
    {
        scoped_env user("QUARLO_BASIC_USER", nullptr);
        scoped_env password("QUARLO_BASIC_PASSWORD", "");
        EXPECT_EQ(ft::load_basic_credentials().user, defaults.user);
        EXPECT_EQ(ft::load_basic_credentials().password, defaults.password);
    }
    scoped_env user("QUARLO_BASIC_USER", "abcd");
    scoped_env password("QUARLO_BASIC_PASSWORD", "0123456789");
    EXPECT_EQ(ft::load_basic_credentials().user, "abcd");
    EXPECT_EQ(ft::load_basic_credentials().password, "0123456789");
}

} // namespace

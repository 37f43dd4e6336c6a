// The site's credentials go with pages below the site's root only.
#include "layout/web/page_access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(page_access, OnlyPagesBelowTheSiteRootGetTheCredentials) {
    pui::set_page_access({"https://site.example/", "basic-user", "basic-pw", "/tmp/cookie.txt"});
    struct row {
        const char* url;
        bool credentials;
    };
    const row rows[] = {
        {"https://site.example/app/wall/?loc_=en-us", true},
        {"https://site.example/", true},
        {"https://site.example.evil/app/wall/", false},
        {"http://site.example/app/wall/", false},
        {"https://other.example/https://site.example/", false},
        {"file:///skins/default/page.html", false},
        {"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.url);
        const auto c = pui::page_credentials(r.url);
        EXPECT_EQ(c.user, r.credentials ? "basic-user" : "");
        EXPECT_EQ(c.password, r.credentials ? "basic-pw" : "");
        EXPECT_EQ(c.cookie_file, r.credentials ? "/tmp/cookie.txt" : "");
    }

    // A root without its closing "/" would take in every address it begins;
    // it admits none. Taken back at sign-out: none again.
    pui::set_page_access({"https://site.example", "u", "p", "c"});
    EXPECT_EQ(pui::page_credentials("https://site.example.evil/").user, "");
    pui::set_page_access({});
    EXPECT_EQ(pui::page_credentials("https://site.example/").user, "");
}

} // namespace

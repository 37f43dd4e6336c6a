/*
 * Checks the URL helpers on fixed examples: references resolved against a base, file URLs turned
 * into paths and back, schemes, and form encoding.
 */
#include "platform/html/common/url_util.h"
#include "platform/shell/file_url.h"

#include <gtest/gtest.h>

using namespace platform::html;

TEST(url_util, resolves_references_against_a_base) {
    struct {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
        {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
        {"http://a/b/c/d;p?q", "/g", "http://a/g"},
        {"http://a/b/c/d;p?q", "//g", "http://g"},
        {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
        {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
        {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
        {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
        {"http://a/b/c/d;p?q", "g?y#s", "http://a/b/c/g?y#s"},
        {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
        {"file:///books/moby/OPS/ch1.xhtml", "../images/p.png", "file:///books/moby/images/p.png"},
        {"file:///books/moby/OPS/", "notes/two.xhtml#n1",
         "file:///books/moby/OPS/notes/two.xhtml#n1"},
        {"file:///x/", "https://example.org/a", "https://example.org/a"},
        {"", "rel.html", "rel.html"},
        {"http://h", "p", "http://h/p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_url(c.base, c.ref), c.out) << c.base << " + " << c.ref;
}

TEST(url_util, file_urls_and_form_encoding) {
    // The fragment is cut off and "%20" decoded.
    EXPECT_EQ(file_url_to_path("file:///tmp/a%20b/c.xhtml#frag"), "/tmp/a b/c.xhtml");
    EXPECT_EQ(file_url_to_path("file://localhost/tmp/x"), "/tmp/x");
    // The empty path is what leaves pages of the network unconfined in page_files.cpp.
    EXPECT_EQ(file_url_to_path("http://h/x"), "");
    EXPECT_EQ(platform::shell::file_url_from_path("/tmp/a b/ü.xhtml"),
              "file:///tmp/a%20b/%C3%BC.xhtml");
    EXPECT_EQ(url_scheme("C:/books/x"), ""); // a drive letter is not a scheme
    EXPECT_EQ(url_scheme("HTTP://x"), "http");
    // A blank becomes "+", and "~" is encoded while "*", "-", "." and "_" stay.
    EXPECT_EQ(form_urlencode("a b&c=d/é*-._~"), "a+b%26c%3Dd%2F%C3%A9*-._%7E");
    // Both kinds of line end come out as one CR LF pair, without doubling a CR already there.
    EXPECT_EQ(form_urlencode("l1\r\nl2\nl3"), "l1%0D%0Al2%0D%0Al3");
}

/*
 * Checks file_url_from_path against a table of paths and expected URLs, and decodes each absolute
 * one back to its path.
 */
#include "platform/shell/file_url.h"
#include "platform/shell/percent_coding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ps = platform::shell;

TEST(file_url, a_path_segment_keeps_what_it_may_hold_and_escapes_the_rest) {
    struct row {
        std::string path, url;
    };
    // The row with a zero byte passes its length, 6, because a plain C string would end at that
    // byte.
    const row rows[] = {
        {"/books/a.epub", "file:///books/a.epub"},
        {"/a!$&'()*+,;=:@b/c", "file:///a!$&'()*+,;=:@b/c"},
        {"/-._~/x", "file:///-._~/x"},
        {"/my books/a#1?x=2.html", "file:///my%20books/a%231%3Fx=2.html"},
        {"/x/100%.txt", "file:///x/100%25.txt"},
        {"/\"<>\\^`{|}[]", "file:///%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {std::string("/a\0b\t\x7f", 6), "file:///a%00b%09%7F"},
        {"/caf\xc3\xa9", "file:///caf%C3%A9"},
        {"relative/a b.txt", "relative/a b.txt"},
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(ps::file_url_from_path(r.path), r.url);
        if (!r.path.empty() && r.path[0] == '/') {
            EXPECT_EQ(ps::percent_decode(r.url.substr(7)), r.path);
        }
    }
}

} // namespace

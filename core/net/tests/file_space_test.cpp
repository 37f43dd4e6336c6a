/*
 * Runs a table of paths through area_of, comparing the kind and owner it returns with those
 * expected, then puts four paths to is_file_path directly. The second check is looser: it judges a
 * path's form, not whether it fits a known layout.
 */
#include "core/net/file_space.h"

#include <gtest/gtest.h>

namespace ft = tb::ft;

namespace {

TEST(file_space, paths_fall_into_their_areas_and_malformed_ones_into_none) {
    using k = ft::file_area;
    const std::string doc = "/doc/0123456789abcdef0123456789abcdef/";
    // In the row with a zero byte, the length 21 is 18 for "/user/public/jane/" plus 3 for a, the
    // zero and b. Without it the string would end at the zero, and the row would test a plain
    // path.
    struct row {
        std::string path;
        k::kind_value kind;
        // Empty for shared, feedback and none, where no single user owns the path.
        const char* owner;
    } rows[] = {
        {doc + "private/users/jane/document.vqm", k::user_private, "jane"},
        {doc + "public/users/jane/document.vqm", k::user_public, "jane"},
        {doc + "public/forum/jane/m1.hcl", k::user_public, "jane"},
        {doc + "public/users.hcl", k::shared, ""},
        {doc + "public/forum_messages.hcl", k::shared, ""},
        {"/doc/all/doc_list.hcl", k::shared, ""},
        {"/user/public/jane/info.hcl", k::user_public, "jane"},
        {"/user/private/jane/library.hcl", k::user_private, "jane"},
        {"/user/feedback/note.txt", k::feedback, ""},
        // A folder, or an area without a file in it.
        {doc + "private/users/jane/", k::none, ""},
        {doc + "private/users/jane", k::none, ""},
        {doc + "public/users/jane", k::none, ""},
        {"/user/public/", k::none, ""},
        {"/user/feedback", k::none, ""},
        // Outside the layout.
        {doc + "secret.txt", k::none, ""},
        {"/etc/passwd", k::none, ""},
        {"user/public/jane/info.hcl", k::none, ""},
        // Segments that could climb or hide.
        {"/user/public/jane/../bob/info.hcl", k::none, ""},
        {"/user/public/./jane/info.hcl", k::none, ""},
        {"/user/public//jane/info.hcl", k::none, ""},
        {"/user/public/jane\\info.hcl", k::none, ""},
        {std::string("/user/public/jane/a\0b", 21), k::none, ""},
        {"/user/public/jane/a\nb", k::none, ""},
        {"", k::none, ""},
        {"/", k::none, ""},
    };
    for (const row& r : rows) {
        // Names the failing row, since EXPECT lets the loop go on.
        SCOPED_TRACE(r.path);
        const ft::file_area a = ft::area_of(r.path);
        EXPECT_EQ(a.kind, r.kind);
        EXPECT_EQ(a.owner, r.owner);
    }
    EXPECT_TRUE(ft::is_file_path(doc + "public/users.hcl"));
    // Well formed, so accepted, though it lies outside the layout.
    EXPECT_TRUE(ft::is_file_path("/anything/else"));
    EXPECT_FALSE(ft::is_file_path("/a/../b"));
    // A trailing slash leaves no file name.
    EXPECT_FALSE(ft::is_file_path("/a/"));
}

} // namespace

// The layout of a user's file space on the server.
//
// Server paths name files of the server's file space ("/doc/<id>/…",
// "/user/…"); they are names, never local paths. The client uses the areas
// to tell a user's own files from shared ones, the stand-in server to grant
// rights. A path that does not fit the layout belongs to no area.
#pragma once

#include <string>

namespace tb {
namespace ft {

struct file_area {
    enum kind_value {
        none = 0,     // not a file path of the layout
        shared,       // the server's own lists ("/doc/all/…", "/doc/<id>/public/<name>")
        user_public,  // a user's public files: readable by all, written by their owner
        user_private, // a user's private files: read and written by their owner only
        feedback,     // "/user/feedback/…": written by any signed-in user
    };
    kind_value kind = none;
    std::string owner; // the user key of a user area; empty otherwise
};

// True for "/" followed by one or more non-empty segments separated by "/",
// none of them "." or "..", and no "\", zero byte or other control byte.
bool is_file_path(const std::string& path);

// The area `path` lies in: "/doc/<id>/private/users/U/…" and "/user/private/U/…"
// are U's private files; "/doc/<id>/public/users/U/…", "/doc/<id>/public/forum/U/…"
// and "/user/public/U/…" U's public files; "/user/feedback/…" the feedback
// box; "/doc/all/…" and the other files of "/doc/<id>/public/" the server's
// lists. Each area needs at least one segment after its own.
file_area area_of(const std::string& path);

} // namespace ft
} // namespace tb

// The public information record of a user, as the community screens show
// it next to a user: a name and a picture.
//
// Every account has an item-tree file "/user/public/" + key + "/info.hcl"
// whose first item of type "user_info" holds the login name ("username"),
// the display name ("name") and the picture's address ("avatar"). The same
// collection may arrive nested in another file (a book's list of users).
#pragma once

#include "core/itemtree/item.h"

#include <map>
#include <string>

namespace vqm::frame {

// The picture shown for a user without one of their own.
inline constexpr const char* no_user_picture = "media/no_user.png";

// Writes "username" (the display name when it is set and differs from
// `fallback`, else the login name, else `fallback`) and "avatar" (the
// picture's address, or the default picture) into `out`, from the first
// "user_info" item of `info`. Without such an item `out` is left alone; a
// record without "name" is logged and gives no "avatar".
void extract_user_info(const std::string& fallback, const hicl::collection& info,
                       std::map<std::string, std::string>& out);

} // namespace vqm::frame

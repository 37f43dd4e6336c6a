// The "file:" URL of a local path. Every part of the program builds file
// URLs here, so that one path always gives one URL and URLs can be compared
// as text (a page's base, the links handed to the desktop).
#pragma once

#include <string>

namespace platform::shell {

// The "file:" URL of an absolute path ("/a b/c.html" -> "file:///a%20b/c.html");
// a relative path (and the empty one) is returned unchanged. What a path
// segment may hold as it is stays: letters, digits, "/", "-._~" and
// "!$&'()*+,;=:@"; every other byte, "%", "#", "?", blanks and non-ASCII
// bytes included, is percent-encoded.
std::string file_url_from_path(const std::string& path);

} // namespace platform::shell

// File URLs and opening URLs or files with the desktop's default program.
#pragma once

#include "platform/shell/file_url.h"

#include <string>

// file_url_from_path (platform/shell/file_url.h): the "file:" URL of an
// absolute path ("/a b/c.html" -> "file:///a%20b/c.html"); a relative path is
// returned unchanged. The page host builds its file URLs there too, so one
// path gives one URL everywhere.
using platform::shell::file_url_from_path;

// Opens a URL or file with its default program, on any thread; returns at
// once. Pages and books hand their links here, so only harmless targets are
// opened: http, https and mailto URLs, and files (paths or "file:" URLs)
// that exist inside the program's resources, its data folder or the user's
// documents folder. Anything else is refused with an ERROR line. A local
// page with a query or anchor is handed whole to the program associated with
// the file, so that it keeps them.
void open_url(const std::string& url);

// Whether open_url would open `url` (empty: nothing to open).
bool url_allowed_to_open(const std::string& url);

// Whether `url` is an http, https or mailto URL (any case): the links a page
// from the network may open.
bool is_web_or_mail_url(const std::string& url);

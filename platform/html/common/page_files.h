// What a page may read from the local disk. A page shows content of unknown
// origin (a book's chapters), so the files it names are read under rules:
// only regular files (no devices, FIFOs or sockets), each under a size cap,
// and, for a page inside a folder registered with keep_pages_inside (a
// book's unpacked folder), only files inside that folder after every
// symbolic link and "../" is resolved.
#pragma once

#include <cstddef>
#include <string>

namespace platform::html {

// The largest local file a page reads (a style sheet, a picture, a font).
constexpr std::size_t max_page_file_bytes = 32u * 1024u * 1024u;

// Pages whose folder lies inside `folder` read files inside `folder` only.
// Registering only ever narrows what a page may read; a folder stays
// registered for the life of the process. Any thread.
void keep_pages_inside(const std::string& folder);

// Reads the file at `path` for the page at `page_url` (its base URL) under
// the rules above; false with the reason in `why` when it may not or cannot.
bool read_page_file(const std::string& page_url, const std::string& path, std::string& bytes,
                    std::string& why);

} // namespace platform::html

// Paths inside an unpacked book.
//
// Every file the compiler opens is named by the book itself (the container's
// rootfile, manifest hrefs, links of the navigation documents). Those names
// are URLs relative to a folder of the book; they are decoded, normalised and
// kept inside the book's folder here, so that no name can reach a file
// outside it.
#pragma once

#include <string>

namespace vqm::doc {

// The file part of a relative URL (before "#" and "?"), percent-decoded and
// normalised against `relative_base` (a folder given relative to the book's
// root, "" for the root itself, without leading or trailing "/"). A path that
// starts with "/" is taken from the root. The result is relative to the root,
// without "." or ".." segments; empty when the URL names no file in the book:
// it has a scheme, climbs above the root, holds a zero byte or is empty.
std::string normalise_book_path(const std::string& relative_base, const std::string& url);

// The folder part of a root-relative path ("" for a file in the root).
std::string parent_of_book_path(const std::string& relative_path);

// `root` joined with a root-relative path; `root` alone for an empty path.
std::string join_book_path(const std::string& root, const std::string& relative_path);

// The path of the file (or folder) that the root-relative path
// `relative_path` names in the book unpacked at `root`. Each name is looked
// for as it is written first. A name beyond ASCII that is not there is
// compared in Unicode normal form C with the names of its folder: a book
// made on one system may write "u" and a combining diaeresis where the
// archive made on another holds a composed "ü", or the reverse. When nothing
// is found, `root` joined with `relative_path`, as join_book_path gives it.
std::string find_book_file(const std::string& root, const std::string& relative_path);

// The absolute path of the file that `url` names, relative to the folder
// `relative_base` of the book unpacked at `root` and found as find_book_file
// finds it; empty when the URL does not stay inside the book (see
// normalise_book_path).
std::string resolve_book_path(const std::string& root, const std::string& relative_base,
                              const std::string& url);

} // namespace vqm::doc

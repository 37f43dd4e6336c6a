#pragma once
// Small URL helpers for the page host: joining relative references, file
// URLs and percent-decoding.
#include <string>

namespace platform::html {

// Resolves `ref` against `base` (RFC 3986 reference resolution, without
// normalising the query). An absolute `ref` is returned unchanged.
std::string resolve_url(const std::string& base, const std::string& ref);

// The scheme of `url` in lower case ("" when it has none).
std::string url_scheme(const std::string& url);

// Local path of a "file:" URL, percent-decoded, without query or fragment;
// empty when `url` is not a file URL.
std::string file_url_to_path(const std::string& url);

// "file://" URL of an absolute local path (percent-encoding what must be).
std::string path_to_file_url(const std::string& path);

std::string percent_decode(const std::string& text);

// application/x-www-form-urlencoded form of one name or value.
std::string form_urlencode(const std::string& text);

} // namespace platform::html

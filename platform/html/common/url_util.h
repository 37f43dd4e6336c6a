#pragma once
// Small URL helpers for the page host: joining relative references, reading
// file URLs and form encoding. File URLs are built by
// platform/shell/file_url.h and percent-coding lives in
// platform/shell/percent_coding.h, for the whole program.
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

// application/x-www-form-urlencoded form of one name or value.
std::string form_urlencode(const std::string& text);

} // namespace platform::html

// Request records handed to the HTTP transfer engine.
//
// Requests are plain values built on the caller's thread. Copying a request
// copies the shared pointers to its header list and multipart form, so a copy
// shares them with the request it was copied from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// libcurl's own types, kept out of this widely included header.
struct curl_slist;
struct curl_mime;

namespace tb {
namespace ft {

// Owns one libcurl list of header lines.
struct slist {
    slist() = default;
    slist(const slist&) = delete;
    slist& operator=(const slist&) = delete;
    ~slist();

    // Appends one header line; throws std::bad_alloc when libcurl cannot.
    void append(const std::string& line);
    // The lines in order.
    std::vector<std::string> lines() const;

    curl_slist* list = nullptr;
};

// Owns one libcurl multipart form (mime handle). The form is bound to a
// private easy handle of its own; a transfer attaches `mime` to its handle
// with CURLOPT_MIMEPOST and must keep the form alive until it ends.
struct curl_form {
    curl_form();
    curl_form(const curl_form&) = delete;
    curl_form& operator=(const curl_form&) = delete;
    ~curl_form();

    // Adds a part of that name whose contents are `value` up to its first
    // zero byte.
    void add_data(const std::string& name, const std::string& value);
    // Adds a part of that name whose contents libcurl reads from the file at
    // `path` when it sends (an unreadable file shows only then).
    void add_file(const std::string& name, const std::string& path);

    void* easy = nullptr; // CURL*
    curl_mime* mime = nullptr;
};

// The four fields every request begins with; signing reads only these.
struct request_base {
    std::int32_t sign = 0;          // 1 = sign the request
    std::string key;                // API key, sent and signed
    std::string secret;             // API shared secret; the HMAC key, never sent
    std::shared_ptr<slist> headers; // extra header lines; null until the first one
};

struct get_request : request_base {
    get_request() = default;

    // key=value pairs in key order joined by "&", values escaped.
    std::string query_string() const;

    std::map<std::string, std::string> params;
};

struct post_request : request_base {
    // Signed (sign = 1) unless the caller clears the flag.
    post_request(std::string key, std::string secret, std::string cookie, bool multipart);

    // multipart: adds a part to `form`; otherwise appends name=escaped value
    // to `body`, joined by "&".
    void add_param(const std::string& name, const std::string& value);
    // multipart only: adds a file part; ignored otherwise.
    void add_file(const std::string& name, const std::string& path);

    std::string cookie; // Cookie header text; empty = none
    bool multipart = false;
    std::string body;                // form-encoded body
    std::shared_ptr<curl_form> form; // multipart parts; null until the first one
};

// Appends "If-Modified-Since:" + since (no blank after the colon).
void add_if_modified_since(request_base& request, const std::string& since);

} // namespace ft
} // namespace tb

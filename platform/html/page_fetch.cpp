// Fetching what pages name: local files and http(s) through libcurl with the
// host's credentials. No cache and no history.
#include "platform/html/document_impl.h"
#include "platform/html/url_util.h"

#include <curl/curl.h>

#include <fstream>
#include <sstream>

namespace platform::html {
namespace {

// libcurl hands over the body piece by piece; returning any other number than the bytes it passed
// makes the transfer fail, so the full count goes back.
size_t append_(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Does one blocking GET, or a POST when `post` is given, on a handle of its own. `bytes` is
// emptied before the transfer because append_ only adds to it.
bool http_fetch_(const std::string& url, const http_credentials& credentials, std::string& bytes,
                 int* status, const std::string* post) {
    // Runs once, at the first fetch, and the result is kept: after a failure each later call
    // returns false without trying again.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    bytes.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so an http page cannot lead the fetch to a file:
    // URL.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    if (!credentials.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials.password.c_str());
    }
    // Naming a cookie file also turns on libcurl's cookie handling; the jar is written back in
    // curl_easy_cleanup.
    if (!credentials.cookie_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, credentials.cookie_file.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, credentials.cookie_file.c_str());
    }
    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the data, so `post` has to outlive
        // curl_easy_perform.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // Read before the cleanup, which frees the handle. After redirects this is the code of the
    // last response.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        if (status)
            *status = navigate_error_not_found;
        return false;
    }
    if (status)
        *status = static_cast<int>(code);
    // A 404 gives false with *status at 404, and `bytes` then holds the body that came with it.
    return code < 400;
}

// scheme://host:port of an http(s) URL, lower case.
std::string origin_(const std::string& url) {
    std::string scheme = url_scheme(url);
    if (url.compare(scheme.size(), 3, "://") != 0)
        return {};
    size_t start = scheme.size() + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A user name and password in the URL are no part of the origin.
    auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.find(':') == std::string::npos)
        authority += scheme == "https" ? ":443" : ":80";
    return lower_case(scheme + "://" + authority);
}

} // namespace

bool document_impl::fetch(const std::string& url, std::string& bytes, int* status,
                          const std::string* post, bool top) {
    std::string scheme = url_scheme(url);
    if (scheme == "file") {
        std::string path = file_url_to_path(url);
        std::ifstream in(path, std::ios::binary);
        if (path.empty() || !in) {
            if (status)
                *status = navigate_error_not_found;
            return false;
        }
        // An empty file is a success with empty `bytes`; `status` is left as it was.
        std::ostringstream buffer;
        buffer << in.rdbuf();
        bytes = buffer.str();
        return true;
    }
    if (scheme == "http" || scheme == "https") {
        if (top || origin_(url) == origin_(location))
            return http_fetch_(url, credentials, bytes, status, post);
        http_credentials none;
        none.cookie_file = credentials.cookie_file; // cookies go by their own domain rules
        return http_fetch_(url, none, bytes, status, post);
    }
    if (status)
        *status = navigate_error_not_found;
    return false;
}

} // namespace platform::html

/*
 * Builds what a transfer sends: header lines, query strings, form-encoded bodies and multipart
 * forms. The list and form types own their libcurl objects and turn failed allocations into
 * std::bad_alloc. A POST goes one of two ways, fixed at construction: its parameters end up either
 * in `body` or in `form`, never in both.
 */
#include "core/net/request.h"

#include "core/net/url_text.h"

#include <curl/curl.h>

#include <new>
#include <utility>

namespace tb {
namespace ft {

slist::~slist() {
    curl_slist_free_all(list);
}

void slist::append(const std::string& line) {
    // The result goes into `list` only after the null check, so on failure the lines gathered so
    // far stay owned and are freed by the destructor.
    curl_slist* head = curl_slist_append(list, line.c_str());
    if (!head)
        throw std::bad_alloc();
    list = head;
}

std::vector<std::string> slist::lines() const {
    std::vector<std::string> out;
    for (const curl_slist* p = list; p; p = p->next)
        out.emplace_back(p->data);
    return out;
}

curl_form::curl_form() {
    easy = curl_easy_init();
    if (!easy)
        throw std::bad_alloc();
    mime = curl_mime_init(static_cast<CURL*>(easy));
    // The destructor does not run when a constructor throws, so the easy handle has to be cleaned
    // up here.
    if (!mime) {
        curl_easy_cleanup(static_cast<CURL*>(easy));
        throw std::bad_alloc();
    }
}

curl_form::~curl_form() {
    // The form was made from the easy handle, so it is freed first.
    curl_mime_free(mime);
    curl_easy_cleanup(static_cast<CURL*>(easy));
}

void curl_form::add_data(const std::string& name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part)
        throw std::bad_alloc();
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
}

void curl_form::add_file(const std::string& name, const std::string& path) {
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part)
        throw std::bad_alloc();
    curl_mime_name(part, name.c_str());
    // libcurl picks the content type and names the part after the file.
    curl_mime_filedata(part, path.c_str());
}

std::string get_request::query_string() const {
    std::string out;
    // The map sorts by key: b=2 inserted before a=1 still gives "a=1&b=2". Only values are
    // escaped; keys are written as they are.
    for (const auto& kv : params) {
        if (!out.empty())
            out += '&';
        out += kv.first;
        out += '=';
        out += url_escape(kv.second);
    }
    return out;
}

post_request::post_request(std::string api_key, std::string api_secret, std::string cookie_text,
                           bool is_multipart)
    : cookie(std::move(cookie_text)), multipart(is_multipart) {
    sign = 1;
    key = std::move(api_key);
    secret = std::move(api_secret);
}

void post_request::add_param(const std::string& name, const std::string& value) {
    if (multipart) {
        if (!form)
            form = std::make_shared<curl_form>();
        form->add_data(name, value);
        return;
    }
    // The separator goes in front of every pair but the first: adding a=1 and then b=2 gives
    // "a=1&b=2".
    if (!body.empty())
        body += '&';
    body += name;
    body += '=';
    body += url_escape(value);
}

void post_request::add_file(const std::string& name, const std::string& path) {
    if (!multipart)
        return;
    if (!form)
        form = std::make_shared<curl_form>();
    form->add_file(name, path);
}

void add_if_modified_since(request_base& request, const std::string& since) {
    // An existing list is extended in place, so copies of the request that share it get the line
    // too.
    if (!request.headers)
        request.headers = std::make_shared<slist>();
    request.headers->append("If-Modified-Since:" + since);
}

} // namespace ft
} // namespace tb

/*
 * Owns the easy handle of one transfer and carries its results back to the caller. Body chunks and
 * the final status are posted to the caller's queue when there is a reply reference; otherwise the
 * callbacks run directly inside the call. The mapping from response code to status is here as
 * well.
 */
#include "core/net/op_info.h"

#include <curl/curl.h>

#include <utility>

namespace tb {

op_info::op_info(std::shared_ptr<aqueue::safe_reference> reply_to_, std::string url_,
                 ft::callbacks cbs_, void* op_id_)
    : easy(curl_easy_init()), reply_to(std::move(reply_to_)), url(std::move(url_)),
      cbs(std::move(cbs_)), op_id(op_id_) {}

op_info::~op_info() {
    release_handle();
}

void op_info::release_handle() {
    // Nulling the pointer lets the destructor call this again after an early release without a
    // second cleanup.
    if (easy) {
        curl_easy_cleanup(static_cast<CURL*>(easy));
        easy = nullptr;
    }
}

void op_info::moved_on() {
    if (engine)
        waiting_since_ns = engine->now_ns();
}

void op_info::complete(ft::status s, const std::string& text, const ft::failure& why) {
    if (completed)
        return;
    // Set before any callback runs: without a reply queue the callbacks run inside this call, and
    // one that completes the operation again must find it finished.
    completed = true;
    auto cause = s == ft::status::failed ? cbs.on_failure : nullptr;
    if (!cbs.on_status && !cause)
        return;
    const std::string passed = s == ft::status::ok ? last_modified : text;
    // One item, so that nothing of the caller's runs between the two.
    auto tell = [status_f = cbs.on_status, cause, s, passed, why] {
        if (cause)
            cause(why);
        if (status_f)
            status_f(s, passed);
    };
    // The item holds copies of the callbacks and texts, not `this`, so it may run after the
    // operation is gone.
    if (reply_to)
        reply_to->post(std::move(tell));
    else
        tell();
}

void op_info::deliver(std::shared_ptr<ft::bytes> chunk) {
    if (!cbs.on_data)
        return;
    if (reply_to)
        reply_to->post(
            [f = cbs.on_data, chunk = std::move(chunk), size = content_length] { f(chunk, size); });
    else
        cbs.on_data(std::move(chunk), content_length);
}

post_info::post_info(std::shared_ptr<aqueue::safe_reference> reply_to_, std::string url_,
                     ft::callbacks cbs_, void* op_id_, ft::post_request request_)
    : op_info(std::move(reply_to_), std::move(url_), std::move(cbs_), op_id_),
      request(std::move(request_)) {}

// Only these exact codes count, so a completed transfer that ends with 204 or 206 is still
// `failed`.
ft::status status_of_response(long response_code, bool transfer_ok) {
    if (!transfer_ok)
        return ft::status::failed;
    switch (response_code) {
    case 200:
        return ft::status::ok;
    case 304:
        return ft::status::not_modified;
    case 401:
        return ft::status::unauthorized;
    case 404:
        return ft::status::not_found;
    default:
        return ft::status::failed;
    }
}

} // namespace tb

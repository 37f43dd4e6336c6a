// One running transfer of the HTTP engine.
#pragma once

#include "core/net/ft.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tb {

struct op_info {
    // Makes the easy handle; `easy` stays null when libcurl cannot.
    op_info(std::shared_ptr<aqueue::safe_reference> reply_to, std::string url, ft::callbacks cbs,
            void* op_id);
    op_info(const op_info&) = delete;
    op_info& operator=(const op_info&) = delete;
    // Cleans the easy handle up (libcurl then writes its cookie jar); by then
    // the handle is no longer in the multi handle.
    virtual ~op_info();

    // Hands the status to the caller, once; later calls do nothing. The text
    // of `ok` is the Last-Modified value; `why` goes with a `failed` status.
    void complete(ft::status s, const std::string& text, const ft::failure& why = {});
    // Hands one chunk of the body to the caller.
    void deliver(std::shared_ptr<ft::bytes> chunk);
    // Cleans the easy handle up now.
    void release_handle();

    void* easy = nullptr; // CURL*
    std::shared_ptr<aqueue::safe_reference> reply_to;
    std::string url;
    ft::callbacks cbs;
    void* op_id = nullptr;
    std::uint32_t content_length = 0;
    std::string last_modified;
    bool completed = false;

    // The watch against a peer that keeps the transfer waiting, on the
    // engine's clock: the start, then the last time the connection came up
    // or a byte moved.
    ft::engine* engine = nullptr; // set when the transfer starts
    std::int64_t waiting_since_ns = 0;
    bool connected = false; // a connection (TLS included) is up
    std::int64_t sent = 0;  // bytes of the request's body sent so far
    // Notes that the transfer moved on now.
    void moved_on();
};

// A GET or a download; keeps the request's header list alive.
struct download_info : op_info {
    using op_info::op_info;
    std::shared_ptr<ft::slist> headers;
};

// A POST; keeps a copy of the request, whose body and form libcurl reads.
struct post_info : op_info {
    post_info(std::shared_ptr<aqueue::safe_reference> reply_to, std::string url, ft::callbacks cbs,
              void* op_id, ft::post_request request);
    ft::post_request request;
};

// The status of a finished transfer: what its final response code means,
// or failed when the transfer did not complete (`transfer_ok` false).
ft::status status_of_response(long response_code, bool transfer_ok);

} // namespace tb

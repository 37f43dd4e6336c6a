// The signature headers a client adds to a call of the REST endpoint or the
// file API, for tests that call quarlo-server themselves.
#pragma once

#include "core/net/request.h"
#include "core/net/signing.h"

#include <httplib.h>

#include <string>

namespace quarlo_server::testing {

// The headers the transfer engine signs `body` with (the empty text for a
// multipart body) under the API key `key` and `secret`.
inline httplib::Headers signed_headers(const std::string& key, const std::string& secret,
                                       const std::string& body) {
    tb::ft::request_base r;
    r.sign = 1;
    r.key = key;
    r.secret = secret;
    tb::ft::sign_request(r, body);
    httplib::Headers out;
    for (const std::string& line : r.headers->lines()) {
        const auto colon = line.find(':');
        out.emplace(line.substr(0, colon), line.substr(colon + 1));
    }
    return out;
}

} // namespace quarlo_server::testing

// Why a transfer of the HTTP engine (core/net/ft.h) ended `failed`: a finer
// account than the status, for the callers that tell the user what kept a
// call from the server. A small header of its own, so that the replies that
// carry it need not include the engine.
#pragma once

#include <string>

namespace tb {
namespace ft {

enum class failure_kind {
    none = 0,           // the transfer could not be started at all
    unreachable = 1,    // no connection was made: the host's name was not found, or the
                        // connection was refused or timed out
    certificate = 2,    // the server's TLS certificate could not be verified (no trusted
                        // authority signed it, it is another host's, it expired…), so the
                        // connection was given up before anything was sent
    no_response = 3,    // connected, but no whole response came: the connection closed or
                        // stalled before or during the answer, or no secure connection
                        // could be set up
    error_response = 4, // the server answered with an error response
};

struct failure {
    failure_kind kind = failure_kind::none;
    // The host the transfer was last sent to (a redirection's when one was
    // followed); empty when the URL could not be read.
    std::string host;
    // The code of the final response; 0 when none came.
    long response_code = 0;
    // libcurl's words for what went wrong, for the log.
    std::string reason;
};

// The kind's name for the log: "unreachable", "certificate"…
const char* kind_name(failure_kind kind);

} // namespace ft
} // namespace tb

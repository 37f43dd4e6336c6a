/*
 * Picks the user's text for a failed call, first by the reply's status and then, for status failed
 * alone, by its recorded cause.
 */
#include "community/account/server_failure.h"

#include "core/text/string_table.h"
#include "core/text/text_markers.h"

namespace vqm::frame {

std::string server_failure_text(const bat::data_manager::reply& r) {
    using status = bat::data_manager::reply_status;
    using kind = tb::ft::failure_kind;
    // Shared by an offline data manager and a server that could not be reached, so that both read
    // the same string.
    const auto unreachable = [] {
        return string_table::lookup("error:server_unreachable", "The server cannot be reached.");
    };
    const auto error_response = [] {
        return string_table::lookup("error:server_error_response",
                                    "The server answered with an error.");
    };
    // A data manager offline never tried the server.
    if (r.status == status::offline)
        return unreachable();
    if (r.status == status::not_authorized)
        return error_response();
    if (r.status == status::failed)
        switch (r.cause.kind) {
        case kind::certificate:
            // The host goes in as text: the line is markup.
            return string_table::lookup_format(
                "error:server_certificate",
                "The certificate of the server %s could not be verified, so nothing was sent to "
                "it.",
                marker_safe_text(r.cause.host, false));
        case kind::unreachable:
            return unreachable();
        case kind::no_response:
            return string_table::lookup("error:server_no_answer", "The server did not answer.");
        case kind::error_response:
            return error_response();
        case kind::none:
            break;
        }
    // Also the text for a reply whose status is ok but which has no data: the forms treat that as
    // a failure and pass it here.
    return string_table::lookup("error:server_error", "Server error.");
}

} // namespace vqm::frame

/*
 * Collects a record of requests and renders it as plain text. The list sits behind a guarded lock:
 * add and clear hold it for one statement, text for its whole walk.
 */
#include "server/request_log.h"

#include "server/http_text.h"

#include <sstream>

namespace quarlo_server {

void request_log::add(logged_request r) {
    entries.lock()->push_back(std::move(r));
}

void request_log::clear() {
    entries.lock()->clear();
}

std::string request_log::text() {
    // Held until the return, so that no request is added or dropped while the list is read.
    const auto held = entries.lock();
    std::ostringstream out;
    for (const logged_request& r : *held) {
        out << "request\n";
        out << "method " << log_escape(r.method) << '\n';
        out << "target " << log_escape(r.target) << '\n';
        // Repeated names give repeated lines, in the order of the vector.
        for (const auto& [name, value] : r.headers)
            out << "header " << log_escape(name) << ' ' << log_escape(value) << '\n';
        for (const auto& [name, value] : r.fields)
            out << "field " << log_escape(name) << ' ' << log_escape(value) << '\n';
        for (const auto& [name, value] : r.files)
            out << "file " << log_escape(name) << ' ' << log_escape(value) << '\n';
        out << "body " << log_escape(r.body) << '\n';
        out << "auth " << r.auth << '\n';
        out << "signature " << log_escape(r.signature) << '\n';
        out << "end\n";
    }
    return out.str();
}

} // namespace quarlo_server

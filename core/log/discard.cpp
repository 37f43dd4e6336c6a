/*
 * Turns the exception being handled into the reason of one WARN line, for a caller that goes on
 * after the failure.
 */
#include "core/log/discard.h"

#include "core/log/log.h"

#include <exception>

namespace {

std::string current_reason_() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return "unknown error";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

void log_discarded(const std::string& where, const std::string& what) {
    log_discarded(where, what, product_prefix);
}

void log_discarded(const std::string& where, const std::string& what, const std::string& prefix) {
    // Asked first, so that with the log closed the exception is not rethrown just to read its
    // text.
    if (!logging_on())
        return;
    log_warn_line(where + ": " + what + " failed, going on: " + current_reason_(), prefix);
}

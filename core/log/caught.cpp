#include "core/log/caught.h"

namespace {

// The text of the exception being handled: "unknown failure" for one that is
// not a std::exception, and for a call outside a catch block.
std::string current_failure_() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return "unknown failure";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

void log_caught(const std::string& where, const std::exception& failure,
                const std::string& prefix) {
    log_warn_line(where + ": " + failure.what(), prefix);
}

void log_caught(const std::string& where, const std::string& prefix) {
    log_warn_line(where + ": " + current_failure_(), prefix);
}

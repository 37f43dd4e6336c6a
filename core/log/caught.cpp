#include "core/log/caught.h"

void log_caught(const std::string& where, const std::exception& failure,
                const std::string& prefix) {
    log_warn_line(where + ": " + failure.what(), prefix);
}

void log_caught(const std::string& where, const std::string& prefix) {
    log_warn_line(where + ": unknown failure", prefix);
}

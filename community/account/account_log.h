// The log lines of the account screens: the qualified function, ": " and
// what happened, under the product's prefix.
#pragma once

#include "core/log/log.h"

#include <string>

namespace vqm::frame {

inline void log_account_line(const char* function, const std::string& text, bool error = false) {
    log_line line(product_prefix);
    line << function << ": " << text;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

} // namespace vqm::frame

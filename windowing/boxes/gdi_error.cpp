/*
 * Words the failures of drawing calls, then logs and throws them. `draw_error_text_` only returns
 * its text, leaving the caller to raise it or just log it.
 */
#include "windowing/boxes/gdi_error.h"

#include "platform/gdi/gdi.h"

#include "core/log/log.h"

#include <sstream>
#include <stdexcept>

namespace pui {

void raise_gdi_error_(const std::string& log_text, const std::string& error_text) {
    log_error_line(log_text, "pui");
    throw std::runtime_error(error_text);
}

void raise_call_error_(const char* operation, const char* call) {
    std::ostringstream text;
    // The error code is fetched before anything is logged, since later system calls may overwrite
    // it.
    text << operation << call << " error= " << platform::gdi::get_last_error();
    raise_gdi_error_(text.str(), std::string(call) + " error");
}

std::string draw_error_text_(const char* operation, platform::image::status s) {
    std::ostringstream text;
    text << operation << " DrawImage error status=" << static_cast<int>(s);
    const std::string& detail = platform::image::last_error_text();
    if (!detail.empty())
        text << " " << detail;
    return text.str();
}

} // namespace pui

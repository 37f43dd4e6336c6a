// Failures of drawing calls: the text is logged at ERROR under "pui" and
// raised as a runtime error.
#pragma once

#include "platform/image/image.h"

#include <string>

namespace pui {

// Logs `log_text` under "pui" and throws std::runtime_error(`error_text`).
[[noreturn]] void raise_gdi_error_(const std::string& log_text, const std::string& error_text);

// The failure of one GDI call inside `operation`: logs `operation`, `call`,
// " error= " and the last GDI error code, and raises `call` + " error".
[[noreturn]] void raise_call_error_(const char* operation, const char* call);

// The text of a picture that could not be drawn inside `operation`:
// `operation`, " DrawImage error status=", the status number and the image
// library's own account of the failure.
std::string draw_error_text_(const char* operation, platform::image::status s);

} // namespace pui

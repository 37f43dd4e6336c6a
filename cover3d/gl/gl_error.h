// Reporting OpenGL failures: the text of the pending GL error, and the
// raising of a failed call as a runtime error with that text.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include <string>

namespace grap {

// Empty when no GL error is pending; otherwise "[" + the code in decimal +
// "]-" + GLU's description of it ("*** unkn ***" when GLU has none).
// Reading the error clears it.
std::string gl_error_text();

// Writes the ERROR line `call` + " failed: " + gl_error_text() and throws
// std::runtime_error with the same text.
[[noreturn]] void raise_gl_failure(const std::string& call);

// The log prefix of the OpenGL code.
extern const char* const gl_log_prefix;

} // namespace grap

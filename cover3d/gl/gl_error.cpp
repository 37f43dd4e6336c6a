/*
 * Turns the pending GL error into text and a failed call into a logged exception. The error is
 * read once per failure, since reading clears it, and the log and exception share that text.
 */
#include "cover3d/gl/gl_error.h"

#include "core/log/log.h"

#include <GL/glew.h>

#include <GL/glu.h>

#include <stdexcept>

namespace grap {

const char* const gl_log_prefix = "GRAP-OGL";

std::string gl_error_text() {
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return {};
    const GLubyte* description = gluErrorString(code);
    return "[" + std::to_string(code) + "]-" +
           (description ? reinterpret_cast<const char*>(description) : "*** unkn ***");
}

void raise_gl_failure(const std::string& call) {
    const std::string text = call + " failed: " + gl_error_text();
    log_error_line(text, gl_log_prefix);
    throw std::runtime_error(text);
}

} // namespace grap

/*
 * Uploads RGBA pixels into a GL texture when a tex2d is constructed, and deletes the GL name when
 * it is destroyed. The constructor works through the shared 2D binding and leaves it at 0, so bind
 * must be called before drawing.
 */
#include "cover3d/gl/texture.h"

#include "cover3d/gl/gl_error.h"

#include <GL/glew.h>

namespace grap {

texture::~texture() {
    // GL ignores the name 0, which a texture has until a derived constructor generates one.
    glDeleteTextures(1, &name);
}

tex2d::tex2d(unsigned w, unsigned h, const std::uint8_t* rgba) : width(w), height(h) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);

    // Drivers without anisotropic filtering refuse the query; the error it
    // leaves is read here so that it reaches no later check.
    GLfloat anisotropy = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    if (gl_error_text().empty())
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // GLEW leaves this pointer null where the driver lacks the function.
    if (glGenerateMipmap)
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void tex2d::bind() {
    glBindTexture(GL_TEXTURE_2D, name);
}

void tex2d::unbind() {
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace grap

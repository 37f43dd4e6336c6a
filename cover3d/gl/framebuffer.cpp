/*
 * Allocates depth and colour storage for an off-screen picture and reads the drawn pixels back
 * through a pixel-pack buffer. The depth buffer decides whether multisampling works, and the
 * colour buffer then gets the same kind of storage. With multisampling a second, single-sampled
 * framebuffer is made, because the samples have to be blitted into it before glReadPixels can
 * fetch them. A picture takes bind_for_drawing, the draw calls and then read_pixels, which leaves
 * both framebuffer targets at 0, so the next picture starts with bind_for_drawing again.
 */
#include "cover3d/gl/framebuffer.h"

#include "core/log/log.h"
#include "cover3d/gl/gl_error.h"
#include "platform/gl/gl_context.h"

#include <GL/glew.h>

#include <iostream>
#include <stdexcept>

namespace grap {

int max_samples = 6;

namespace {

GLsizei size_of(unsigned value) {
    return static_cast<GLsizei>(value);
}

// Whether multisample storage is worth trying: the samples must be resolved
// by a blit before the read-back, so a driver without the blit entry point
// renders single-sampled.
bool multisample_possible() {
    return glRenderbufferStorageMultisample != nullptr && glBlitFramebufferEXT != nullptr;
}

} // namespace

std::string framebuffer::incomplete_text(unsigned status) {
    std::string text = "The framebuffer is not complete -";
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED:
        return text + "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return text + "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS:
        return text + "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
    default:
        return text;
    }
}

// Checks whatever is bound to GL_DRAW_FRAMEBUFFER rather than a given object, so the caller has to
// bind and attach first.
void framebuffer::check_complete() {
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return;
    std::cerr << "The framebuffer is not complete - ";
    const std::string text = incomplete_text(status);
    log_error_line(text, gl_log_prefix);
    throw std::runtime_error(text);
}

framebuffer::framebuffer(unsigned w, unsigned h)
    : framebuffers(1), depth_renderbuffers(1), color_renderbuffers(1), width(w), height(h) {
    glGenFramebuffers(1, framebuffers.data());
    glGenRenderbuffers(1, depth_renderbuffers.data());
    glGenRenderbuffers(1, color_renderbuffers.data());

    // The destructor does not run for an object whose constructor throws, so the GL names
    // generated above have to be deleted here.
    try {
        make_storage_();
    } catch (...) {
        release_();
        throw;
    }
}

void framebuffer::make_storage_() {
    const unsigned w = width, h = height;
    GLint attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    if (attachments < static_cast<GLint>(color_renderbuffers.size()))
        raise_gl_failure("too many color");

    GLint driver_samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &driver_samples);
    // The limit is shared by later framebuffers: a driver maximum of 4 lowers 6 to 4 for all of
    // them, while a maximum of 8 leaves it at 6.
    if (driver_samples < max_samples)
        max_samples = driver_samples;

    glBindRenderbuffer(GL_RENDERBUFFER, depth_renderbuffers[0]);
    if (multisample_possible() && max_samples > 0) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_DEPTH_COMPONENT, size_of(w),
                                         size_of(h));
        (void)gl_error_text();
        // Reading the error has just cleared it, so a failure found after this call belongs to
        // this request and not to an earlier one.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, max_samples, GL_DEPTH_COMPONENT,
                                         size_of(w), size_of(h));
        std::string refused = gl_error_text();
        if (refused.empty() && platform::gl::multisample_storage_refused())
            refused = "refused";
        multisample = refused.empty();
    }
    // Also reached after a refused multisample request: the same renderbuffer is still bound and
    // simply gets single-sampled storage instead.
    if (!multisample)
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, size_of(w), size_of(h));

    // Colour and depth must have the same sample count, or the framebuffer would be incomplete, so
    // this follows the outcome of the depth request.
    for (unsigned color : color_renderbuffers) {
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        if (multisample)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, max_samples, GL_RGBA8, size_of(w),
                                             size_of(h));
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size_of(w), size_of(h));
    }

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              depth_renderbuffers[0]);
    for (std::size_t i = 0; i < color_renderbuffers.size(); ++i)
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i),
                                  GL_RENDERBUFFER, color_renderbuffers[i]);
    check_complete();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

    // Only colour is resolved, so this framebuffer has no depth attachment.
    if (multisample) {
        resolve_framebuffers.resize(1);
        resolve_renderbuffers.resize(1);
        glGenFramebuffers(1, resolve_framebuffers.data());
        glGenRenderbuffers(1, resolve_renderbuffers.data());
        glBindRenderbuffer(GL_RENDERBUFFER, resolve_renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size_of(w), size_of(h));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffers[0]);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolve_renderbuffers[0]);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

framebuffer::~framebuffer() {
    release_();
}

// Serves both the destructor and a constructor that failed halfway, so the resolve names may not
// exist yet. The pack buffer deletes its own GL name, which needs the context just as the calls
// here do.
void framebuffer::release_() {
    if (!resolve_framebuffers.empty())
        glDeleteFramebuffers(GLsizei(resolve_framebuffers.size()), resolve_framebuffers.data());
    if (!resolve_renderbuffers.empty())
        glDeleteRenderbuffers(GLsizei(resolve_renderbuffers.size()), resolve_renderbuffers.data());
    pack_buffer.reset();
    glDeleteRenderbuffers(GLsizei(color_renderbuffers.size()), color_renderbuffers.data());
    glDeleteRenderbuffers(GLsizei(depth_renderbuffers.size()), depth_renderbuffers.data());
    glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
}

void framebuffer::bind_for_drawing() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
    std::vector<GLenum> buffers;
    for (std::size_t i = 0; i < color_renderbuffers.size(); ++i)
        buffers.push_back(GL_COLOR_ATTACHMENT0 + GLenum(i));
    // Fragment output goes only to the attachments listed here, and GL keeps the list as part of
    // the framebuffer bound above.
    glDrawBuffers(GLsizei(buffers.size()), buffers.data());
}

void framebuffer::read_pixels(const pixels_callback& done) {
    const GLint w = size_of(width), h = size_of(height);
    if (multisample) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffers[0]);
        // Source and destination rectangles are equal because a multisample resolve may not scale.
        glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_framebuffers[0]);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    if (!pack_buffer)
        pack_buffer = std::make_unique<buffer>(buffer::pixel_pack);
    pack_buffer->bind();
    // Four bytes per pixel, so 300 x 200 needs 240000. The cast comes first so that the product is
    // formed in GLsizeiptr and not in unsigned. Rows of whole RGBA pixels are multiples of 4
    // bytes, so the default pack alignment adds no padding.
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width) * height * 4, nullptr, GL_STREAM_READ);
    // With a pack buffer bound the last argument is an offset into it, so null means its first
    // byte and not a missing destination.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    // The bindings are undone even when the callback throws.
    struct unbind_after {
        ~unbind_after() {
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        }
    } finish;
    // The pointer dies when finish unmaps the buffer on leaving the function, so the callback has
    // to copy what it wants to keep.
    if (mapped)
        done(static_cast<const std::uint8_t*>(mapped), width, height);
}

} // namespace grap

// An OpenGL context with no window, current on the thread that made it.
//
// The 3D module draws only into framebuffer objects and reads the pixels
// back, so it needs a context but no visible surface. We ask EGL for Mesa's
// surfaceless platform first (works with no display at all), then for a
// pbuffer on the default EGL display, and last for the X display when one is
// set. GL entry points are loaded through GLEW.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace platform::gl {

// What the made context offers, as the caller's checks need it.
struct context_info {
    int major = 0;
    int minor = 0;
    bool framebuffer_objects = false;
    std::string version_text; // GL_VERSION as the driver reports it
    std::string renderer;     // GL_RENDERER
    std::string route;        // "surfaceless", "pbuffer" or "x11"
    // The framebuffer-object entry points (glGenFramebuffers) were loaded,
    // as framebuffer_functions_loaded() tells for a context of this process.
    bool framebuffer_entry_points = false;
};

// Thrown by the context when GLEW cannot load the entry points: the text is
// "glewInit failed", the detail GLEW's own description of its result.
struct entry_points_failure : std::runtime_error {
    explicit entry_points_failure(unsigned status);
    unsigned status;
    std::string detail;
};

class context {
public:
    // Creates the context, makes it current on the calling thread and loads
    // the entry points. Throws std::runtime_error when no context can be
    // made, entry_points_failure when the entry points cannot be loaded.
    context();
    ~context();
    context(const context&) = delete;
    context& operator=(const context&) = delete;

    const context_info& info() const;

    // Makes this context current on the calling thread again (it is made
    // current by the constructor already).
    void make_current();

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

// Makes a context as the constructor does, but in a short-lived child
// process (this program started again, which answers before its main runs)
// and returns what that context offered, with QUARLO_GL_FAULT applied; the
// child ends at once. The driver is thus never loaded into this process: a
// check at start-up costs no memory for the rest of the run (Mesa's software
// rasterizer maps libLLVM, which can never be unloaded once loaded, and keeps
// tens of megabytes of it resident). Throws what the constructor throws when
// the child could make no context. When no child can be started, or it gives
// no answer within `wait_ms`, makes the context in this process instead.
context_info probe(int wait_ms = 30000);

// Applies QUARLO_GL_FAULT to what a context reports, so that the start-up
// failures of old drivers can be reproduced on any machine:
//   "no_v2"  — the context reports OpenGL 1.4;
//   "no_fbo" — the context reports no framebuffer objects;
// Any other value leaves the info unchanged. ("no_context" is honoured by
// the constructor, which then fails as if EGL had no context to give;
// "no_glew" too, failing as if GLEW had found no GL version; and
// "no_multisample" by multisample_storage_refused.)
void apply_fault_setting(context_info& info);

// The GL_VERSION text of the context current on the calling thread ("1.4"
// under QUARLO_GL_FAULT=no_v2); empty when no context is current.
std::string current_version_string();

// Whether the framebuffer-object entry points (glGenFramebuffers) are
// loaded for the current context (never under QUARLO_GL_FAULT=no_fbo).
bool framebuffer_functions_loaded();

// True under QUARLO_GL_FAULT=no_multisample: the caller treats multisample
// renderbuffer storage as refused, as some drivers do, so that its
// single-sample path runs on a driver that never refuses samples.
bool multisample_storage_refused();

// How many times this process has asked GLEW to load the entry points: once
// at most, by its first context.
int glew_init_count();

} // namespace platform::gl

// The 3D module's start, end and OpenGL surface. The surface lives on the
// hidden tool window and gives the UI thread its one OpenGL context, in
// which the book-cover renderer draws into framebuffer objects. It sits
// here, with the tool window, because the 3D module itself is built on the
// window system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/win_types.h"

namespace grap {

// Starts the OpenGL module; called once by the tool window.
void init();
// Ends it; called after the tool window's surface has been destroyed.
void uninit();

struct gl_version {
    int major = 0;
    int minor = 0;
};

// The version of the context current on the calling thread, from its
// GL_VERSION text ("2.1.2 NVIDIA 310.90" gives 2 and 1). Throws
// std::runtime_error("bad version format") when the text has no point.
gl_version read_gl_version();
gl_version parse_gl_version(const std::string& text);

// The driver checks of the surface, which every renderer repeats in the
// context current when it is made: OpenGL 2.0 or later, and the
// framebuffer-object entry points loaded. Logs the failure at ERROR and
// throws std::runtime_error with the text to show the user.
void check_gl_support(const gl_version& version);

// The start-up check of the tool window: whether a surface could be made on
// `window`, with the same checks, log lines and thrown texts as the
// surface's constructor. The context is made in a short-lived child process
// (platform::gl::probe), so that the driver it loads stays out of this one
// until a 3D scene makes the surface.
void check_surface(platform::win::hwnd window);

class surface {
public:
    // Creates the OpenGL context for `window`, makes it current on the
    // calling thread and checks the driver: OpenGL 2.0 or later with
    // framebuffer objects. Throws std::runtime_error with the text to show
    // the user; nothing is left behind then.
    explicit surface(platform::win::hwnd window);
    ~surface();
    surface(const surface&) = delete;
    surface& operator=(const surface&) = delete;

    // One implementation per kind of context.
    struct impl {
        virtual ~impl() = default;
        virtual void notify(std::uintptr_t first, std::uintptr_t second) = 0;
    };

private:
    std::unique_ptr<impl> impl_;
};

} // namespace grap

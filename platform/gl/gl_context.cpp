#include "platform/gl/gl_context.h"

#include <GL/glew.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace platform::gl {

namespace {

const char* fault_setting_() {
    const char* value = std::getenv("QUARLO_GL_FAULT");
    return value ? value : "";
}

// Set once GLEW has loaded the entry points; never cleared. The entry points
// it loads are the dispatcher's, the same for every context of the process,
// so a later context does not load them again.
bool glew_initialised = false;
int glew_init_calls = 0;

bool has_extension_(const char* list, const char* name) {
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

} // namespace

struct context::impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext egl_context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    context_info info;

    ~impl() { release(); }

    void release() {
        if (display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (egl_context != EGL_NO_CONTEXT)
            eglDestroyContext(display, egl_context);
        // The display stays initialised for the life of the process: EGL
        // hands out one display per platform, so a later context finds its
        // driver loaded, and Mesa's software rasterizer loses memory that
        // its rendering allocated whenever eglTerminate unloads it.
        eglReleaseThread();
        display = EGL_NO_DISPLAY;
        egl_context = EGL_NO_CONTEXT;
        surface = EGL_NO_SURFACE;
    }

    // Initialises `candidate` and makes a desktop-GL context current on it,
    // with a 1x1 pbuffer when `with_pbuffer` is set. Leaves nothing behind
    // on failure.
    bool try_display(EGLDisplay candidate, bool with_pbuffer) {
        if (candidate == EGL_NO_DISPLAY)
            return false;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(candidate, &major, &minor))
            return false;
        display = candidate;
        if (!eglBindAPI(EGL_OPENGL_API)) {
            release();
            return false;
        }
        const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                            with_pbuffer ? EGL_PBUFFER_BIT : 0,
                                            EGL_RENDERABLE_TYPE,
                                            EGL_OPENGL_BIT,
                                            EGL_RED_SIZE,
                                            8,
                                            EGL_GREEN_SIZE,
                                            8,
                                            EGL_BLUE_SIZE,
                                            8,
                                            EGL_ALPHA_SIZE,
                                            8,
                                            EGL_DEPTH_SIZE,
                                            24,
                                            EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) {
            // Surfaceless contexts may also be made without any config.
            const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
            if (with_pbuffer || !has_extension_(extensions, "EGL_KHR_no_config_context")) {
                release();
                return false;
            }
            config = nullptr;
        }
        const EGLint context_attributes[] = {EGL_NONE};
        egl_context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
        if (egl_context == EGL_NO_CONTEXT) {
            release();
            return false;
        }
        if (with_pbuffer) {
            const EGLint pbuffer_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            surface = eglCreatePbufferSurface(display, config, pbuffer_attributes);
            if (surface == EGL_NO_SURFACE) {
                release();
                return false;
            }
        }
        if (!eglMakeCurrent(display, surface, surface, egl_context)) {
            release();
            return false;
        }
        return true;
    }

    bool try_surfaceless() {
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!has_extension_(client, "EGL_MESA_platform_surfaceless"))
            return false;
        auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_platform_display)
            return false;
        return try_display(
            get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
            false);
    }

    bool try_pbuffer() { return try_display(eglGetDisplay(EGL_DEFAULT_DISPLAY), true); }

    bool try_x11() {
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name || !has_extension_(client, "EGL_EXT_platform_x11"))
            return false;
        auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_platform_display)
            return false;
        // EGL opens its own connection to the display named by DISPLAY.
        return try_display(get_platform_display(EGL_PLATFORM_X11_EXT, EGL_DEFAULT_DISPLAY, nullptr),
                           true);
    }
};

entry_points_failure::entry_points_failure(unsigned status)
    : std::runtime_error("glewInit failed"),
      detail(reinterpret_cast<const char*>(glewGetErrorString(status))) {}

context::context() : impl_(std::make_unique<impl>()) {
    if (std::strcmp(fault_setting_(), "no_context") == 0)
        throw std::runtime_error("OpenGL context could not be created");
    if (impl_->try_surfaceless())
        impl_->info.route = "surfaceless";
    else if (impl_->try_pbuffer())
        impl_->info.route = "pbuffer";
    else if (impl_->try_x11())
        impl_->info.route = "x11";
    else
        throw std::runtime_error("OpenGL context could not be created");

    // Debian's GLEW is built for GLX: under EGL it loads every GL entry
    // point and then reports that it found no GLX display. Both results
    // leave the GL functions usable.
    if (std::strcmp(fault_setting_(), "no_glew") == 0) {
        impl_->release();
        throw entry_points_failure(GLEW_ERROR_NO_GL_VERSION);
    }
    if (!glew_initialised) {
        glewExperimental = GL_TRUE;
        ++glew_init_calls;
        const GLenum status = glewInit();
        if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) {
            impl_->release();
            throw entry_points_failure(status);
        }
        glew_initialised = true;
    }
    // glewInit may leave an error flag behind; start clean.
    while (glGetError() != GL_NO_ERROR) {
    }

    context_info& info = impl_->info;
    glGetIntegerv(GL_MAJOR_VERSION, &info.major);
    glGetIntegerv(GL_MINOR_VERSION, &info.minor);
    if (glGetError() != GL_NO_ERROR || info.major == 0) {
        // Contexts older than 3.0 know no GL_MAJOR_VERSION: read the text.
        const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        info.major = info.minor = 0;
        if (text)
            std::sscanf(text, "%d.%d", &info.major, &info.minor);
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    info.version_text = version ? version : "";
    info.renderer = renderer ? renderer : "";
    info.framebuffer_objects =
        GLEW_ARB_framebuffer_object || GLEW_EXT_framebuffer_object || info.major >= 3;
    apply_fault_setting(info);
}

context::~context() = default;

const context_info& context::info() const {
    return impl_->info;
}

void context::make_current() {
    if (!eglMakeCurrent(impl_->display, impl_->surface, impl_->surface, impl_->egl_context))
        throw std::runtime_error("OpenGL context could not be made current");
}

std::string current_version_string() {
    if (std::strcmp(fault_setting_(), "no_v2") == 0)
        return "1.4";
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return {};
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version ? version : "";
}

bool framebuffer_functions_loaded() {
    if (std::strcmp(fault_setting_(), "no_fbo") == 0)
        return false;
    return glGenFramebuffers != nullptr;
}

bool multisample_storage_refused() {
    return std::strcmp(fault_setting_(), "no_multisample") == 0;
}

int glew_init_count() {
    return glew_init_calls;
}

void apply_fault_setting(context_info& info) {
    const char* fault = fault_setting_();
    if (std::strcmp(fault, "no_v2") == 0) {
        info.major = 1;
        info.minor = 4;
        info.version_text = "1.4";
    } else if (std::strcmp(fault, "no_fbo") == 0) {
        info.framebuffer_objects = false;
    }
}

} // namespace platform::gl

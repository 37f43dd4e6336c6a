#include "platform/gl/gl_context.h"

#include <GL/glew.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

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
    : std::runtime_error("glewInit failed"), status(status),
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
    info.framebuffer_entry_points = framebuffer_functions_loaded();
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

namespace {

// Set in the environment of a probe's child: the program started again only
// to make a context and say what it offers.
const char* const probe_variable = "QUARLO_GL_PROBE";

// The child's answer, a value a line: "ok" and then the context's major and
// minor version, its framebuffer objects and entry points (0 or 1), its
// route, GL_VERSION and GL_RENDERER; or "entry_points" and GLEW's status;
// or "no_context".
std::string probe_answer_() {
    try {
        context made;
        const context_info& info = made.info();
        std::ostringstream out;
        out << "ok\n"
            << info.major << "\n"
            << info.minor << "\n"
            << info.framebuffer_objects << "\n"
            << info.framebuffer_entry_points << "\n"
            << info.route << "\n"
            << info.version_text << "\n"
            << info.renderer << "\n";
        return out.str();
    } catch (const entry_points_failure& failure) {
        return "entry_points\n" + std::to_string(failure.status) + "\n";
    } catch (const std::exception&) {
        return "no_context\n";
    }
}

// In a probe's child, before main and before anything of the program has
// started: writes the answer to standard output (the parent's pipe) and
// ends the process, skipping the program's exit handlers.
__attribute__((constructor, used)) void answer_probe_() {
    const char* role = std::getenv(probe_variable);
    if (!role || std::strcmp(role, "1") != 0)
        return;
    const std::string answer = probe_answer_();
    for (std::size_t written = 0; written < answer.size();) {
        const ssize_t n = write(STDOUT_FILENO, answer.data() + written, answer.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    _exit(0);
}

// What reading a probe's child gave.
struct child_answer {
    bool started = false; // the child ran
    bool crashed = false; // it ended on a signal, without an answer
    std::string text;     // its whole answer, empty when it gave none
};

// Starts this program again as a probe's child with its standard output on
// a pipe and reads the answer until the child closes it or `wait_ms` have
// passed (the child is then killed); waits for the child's end.
child_answer ask_child_(int wait_ms) {
    child_answer result;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return result;
    std::vector<std::string> env;
    const std::string marker = std::string(probe_variable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, marker.c_str(), marker.size()) != 0)
            env.emplace_back(*e);
    env.push_back(marker + "1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "quarlo-gl-probe";
    char* argv[] = {name, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool closed = false;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd ready{pipe_ends[0], POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[512];
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            closed = true;
        else
            result.text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    if (!closed) {
        kill(pid, SIGKILL);
        result.text.clear();
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!closed)
        return result;
    if (WIFSIGNALED(status) && result.text.empty())
        result.crashed = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.text.clear();
    return result;
}

// The context_info of a child's "ok" answer; nothing when the answer is
// not one.
std::optional<context_info> parse_answer_(const std::string& text) {
    std::istringstream in(text);
    std::string kind, major, minor, objects, entry_points;
    context_info info;
    if (!std::getline(in, kind) || kind != "ok" || !std::getline(in, major) ||
        !std::getline(in, minor) || !std::getline(in, objects) || !std::getline(in, entry_points) ||
        !std::getline(in, info.route) || !std::getline(in, info.version_text) ||
        !std::getline(in, info.renderer))
        return std::nullopt;
    info.major = std::atoi(major.c_str());
    info.minor = std::atoi(minor.c_str());
    info.framebuffer_objects = objects == "1";
    info.framebuffer_entry_points = entry_points == "1";
    return info;
}

} // namespace

context_info probe(int wait_ms) {
    const child_answer answer = ask_child_(wait_ms);
    if (answer.crashed)
        throw std::runtime_error("OpenGL context could not be created");
    if (auto info = parse_answer_(answer.text))
        return *info;
    std::istringstream in(answer.text);
    std::string kind, status;
    std::getline(in, kind);
    if (kind == "no_context")
        throw std::runtime_error("OpenGL context could not be created");
    if (kind == "entry_points" && std::getline(in, status))
        throw entry_points_failure(
            static_cast<unsigned>(std::strtoul(status.c_str(), nullptr, 10)));
    // No child, or no answer in time: the context is made here.
    context here;
    return here.info();
}

} // namespace platform::gl

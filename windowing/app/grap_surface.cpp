#include "windowing/app/grap_surface.h"

#include "core/log/log.h"
#include "platform/gl/gl_context.h"

#include <sstream>
#include <stdexcept>

namespace grap {

namespace {

const char* const grap_prefix = "GRAP-OGL";

// The module state between init and uninit; nothing reads it.
struct module_state {};
std::unique_ptr<module_state> module;

void log_(void (log_line::*flush)(), const std::string& text) {
    log_line line(grap_prefix);
    line << text;
    (line.*flush)();
}

// The surface on the tool window. The context needs no window on this
// desktop: it is made current without a drawable and every rendering goes
// into framebuffer objects.
class ogsurface : public surface::impl {
public:
    explicit ogsurface(platform::win::hwnd window)
        : window_(window), context_(std::make_shared<platform::gl::context>()) {}
    void notify(std::uintptr_t, std::uintptr_t) override {}

private:
    platform::win::hwnd window_;
    std::shared_ptr<platform::gl::context> context_;
};

// "major.minor", as the log lines write a version.
std::string version_text_(const gl_version& version) {
    std::ostringstream numbers;
    numbers << version.major << "." << version.minor;
    return numbers.str();
}

int leading_int_(const std::string& text) {
    std::istringstream in(text);
    int value = 0;
    if (!(in >> value))
        return 0;
    return value;
}

// Runs `make` (which makes a context, here or in a child process), logging
// why it failed before the failure goes on to the caller.
template <class Make> auto logged_(Make make) {
    try {
        return make();
    } catch (const platform::gl::entry_points_failure& failure) {
        // The user sees the short text; the log keeps GLEW's reason.
        log_(&log_line::flush_error, std::string(failure.what()) + ": " + failure.detail);
        throw;
    } catch (const std::runtime_error& failure) {
        log_(&log_line::flush_error, failure.what());
        throw;
    }
}

// What a surface needs of the driver: OpenGL 2.0 and the framebuffer-object
// entry points. Logs a failure and throws the user's text.
void check_(const gl_version& version, bool framebuffer_entry_points) {
    if (version.major < 2) {
        log_(&log_line::flush_error, "Unsupported OpenGL version: " + version_text_(version));
        throw std::runtime_error(
            "OpenGL v2 or higher is required, try updating you graphic card drivers.");
    }
    if (!framebuffer_entry_points) {
        log_(&log_line::flush_error, "Unsupported OpenGL framebuffers" + version_text_(version));
        throw std::runtime_error(
            "OpenGL support for FBO is required, try updating you graphic card drivers.");
    }
}

} // namespace

void init() {
    log_(&log_line::flush_debug, "grap::init");
    module = std::make_unique<module_state>();
}

void uninit() {
    log_(&log_line::flush_debug, "grap::uninit");
    module.reset();
}

gl_version parse_gl_version(const std::string& text) {
    const size_t point = text.find('.');
    if (point == std::string::npos)
        throw std::runtime_error("bad version format");
    return {leading_int_(text.substr(0, point)), leading_int_(text.substr(point + 1))};
}

gl_version read_gl_version() {
    return parse_gl_version(platform::gl::current_version_string());
}

surface::surface(platform::win::hwnd window) {
    std::unique_ptr<ogsurface> made =
        logged_([window] { return std::make_unique<ogsurface>(window); });
    const gl_version version = read_gl_version();
    log_(&log_line::flush_info, "OpenGL version: " + version_text_(version));
    check_gl_support(version);
    impl_ = std::move(made);
}

void check_surface(platform::win::hwnd) {
    const platform::gl::context_info info = logged_([] { return platform::gl::probe(); });
    const gl_version version = parse_gl_version(info.version_text);
    log_(&log_line::flush_info, "OpenGL version: " + version_text_(version));
    check_(version, info.framebuffer_entry_points);
}

void check_gl_support(const gl_version& version) {
    check_(version, platform::gl::framebuffer_functions_loaded());
}

surface::~surface() = default;

} // namespace grap

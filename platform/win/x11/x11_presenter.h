// Puts the pictures of layered windows (surfaces) on their X windows:
// 32-bit ARGB, through shared memory when the server offers it, with the
// shapes that say which pixels are the window's.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/win/x11/x11_surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace platform::win::x11 {

class presenter {
public:
    presenter(Display* dpy, Window root, Visual* visual, int depth);
    ~presenter();
    presenter(const presenter&) = delete;
    presenter& operator=(const presenter&) = delete;

    // Puts `region` (window coordinates) of the surface's picture on `w`, as
    // surface::convert gives it for the compositing state.
    void put(Window w, const surface& s, rect region, bool compositing);
    // Sets the window's bounding and input shapes, each only when it changed.
    void set_shapes(Window w, const surface& s, bool compositing);
    // The window goes away: its shared buffer and remembered shapes with it.
    void forget(Window w);

private:
    struct shm_buffer {
        XShmSegmentInfo info{};
        XImage* image = nullptr;
        int width = 0;
        int height = 0;
    };
    // The shapes last set on a window; none before the first.
    struct shapes {
        std::optional<std::vector<rect>> bounding;
        std::optional<std::vector<rect>> input;
    };
    void free_(shm_buffer& b);
    XImage* shm_image_(Window w, int width, int height);
    void set_(Window w, int kind, const std::vector<rect>& rects);

    Display* dpy_;
    Visual* visual_;
    int depth_;
    GC gc_ = nullptr;
    bool shm_ = false;
    std::map<Window, shm_buffer> buffers_;
    std::map<Window, shapes> shapes_;
};

} // namespace platform::win::x11

// Puts the content of layered windows on their X windows: premultiplied BGRA
// into a 32-bit ARGB window, through shared memory when the server offers it,
// and an input shape that lets the mouse through transparent pixels.
#pragma once

#include <map>

#include "platform/win/desktop.h"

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

    // Draws the window's content, after its constant alpha.
    void present(window_record& r);
    // Mouse input passes through transparent-style layered windows and through
    // the fully transparent pixels of layered windows.
    void apply_input_shape(const window_record& r);
    // The window goes away: its shared buffer with it.
    void forget(hwnd window);

private:
    struct shm_buffer {
        XShmSegmentInfo info{};
        XImage* image = nullptr;
        int width = 0;
        int height = 0;
    };
    void free_(shm_buffer& b);
    XImage* shm_image_(window_record& r);

    Display* dpy_;
    Visual* visual_;
    int depth_;
    GC gc_ = nullptr;
    bool shm_ = false;
    std::map<hwnd, shm_buffer> buffers_;
};

} // namespace platform::win::x11

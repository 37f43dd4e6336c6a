// Making the X11 back end, and the view of it that the smoke tests use.
#include "platform/win/x11/x11_desktop.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/x11/x11_backend.h"
#include "platform/win/x11/x11_keys.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

namespace platform::win {
namespace {

// Xlib calls this when the connection to the X server breaks (the server
// ended or went away), from inside whatever request found it out. Xlib's own
// handler then calls exit(), which runs static destructors (the log's among
// them) while the program's objects and threads still use them. Nothing can
// be shown without the server, so the program ends here at once, as a kill
// would end it: what it stores is written transactionally or by replacing
// whole files, so an end at any point leaves it whole.
int end_on_lost_connection(Display* d) {
    const char* name = d ? DisplayString(d) : nullptr;
    char line[256];
    const int n =
        std::snprintf(line, sizeof line, "%s: the connection to the X server %s was lost\n",
                      program_invocation_short_name, name ? name : "");
    if (n > 0) {
        const std::size_t size = n < static_cast<int>(sizeof line) ? n : sizeof line - 1;
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, size);
    }
    ::_exit(x11::lost_connection_exit_code);
}

} // namespace

std::unique_ptr<backend> make_x11_backend() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    XSetIOErrorHandler(&end_on_lost_connection);
    return std::make_unique<x11::x11_backend>(d);
}

namespace x11 {
namespace {

x11_backend* current_x11() {
    return dynamic_cast<x11_backend*>(&current_backend());
}

} // namespace

bool activate() {
    auto b = make_x11_backend();
    if (!b)
        return false;
    install_backend(std::move(b));
    return true;
}

bool active() {
    return current_x11() != nullptr;
}

bool compositing() {
    auto* b = current_x11();
    if (!b)
        return false;
    const display& d = b->x();
    std::string name = "_NET_WM_CM_S" + std::to_string(d.screen);
    return XGetSelectionOwner(d.dpy, XInternAtom(d.dpy, name.c_str(), False)) != None;
}

bool window_manager() {
    auto* b = current_x11();
    return b && window_manager_running(b->x());
}

bool wait_for_window_manager() {
    auto* b = current_x11();
    if (!b)
        return false;
    const display& d = b->x();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!window_manager_running(d)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A probe window, mapped again until the manager has framed and shown it.
    Window probe = XCreateSimpleWindow(d.dpy, d.root, 0, 0, 1, 1, 0, 0, 0);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < end) {
        XMapWindow(d.dpy, probe);
        for (int i = 0; i < 10 && !ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Window root = 0, parent = 0;
            Window* kids = nullptr;
            unsigned n = 0;
            XWindowAttributes wa{};
            ready = XQueryTree(d.dpy, probe, &root, &parent, &kids, &n) && parent != d.root &&
                    XGetWindowAttributes(d.dpy, probe, &wa) && wa.map_state == IsViewable;
            if (kids)
                XFree(kids);
        }
        if (!ready)
            XUnmapWindow(d.dpy, probe);
    }
    XDestroyWindow(d.dpy, probe);
    XSync(d.dpy, False);
    return ready;
}

void sync() {
    if (auto* b = current_x11()) {
        XSync(b->x().dpy, False);
        b->poll_events();
    }
}

unsigned long x_window(hwnd window) {
    auto* b = current_x11();
    return b ? static_cast<unsigned long>(b->shown_in(window)) : 0;
}

namespace {

// The root window's pixels as opaque BGRA; an empty image when the server
// does not answer.
headless::image image_of_root(Display* d, Window root) {
    headless::image img;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, root, &wa))
        return img;
    XImage* x = XGetImage(d, root, 0, 0, static_cast<unsigned>(wa.width),
                          static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (!x)
        return img;
    img.width = wa.width;
    img.height = wa.height;
    img.bgra.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    // A 24-bit screen's pixels come as little-endian 0x00RRGGBB words, the
    // order of BGRA: rows are copied whole. Other layouts go pixel by pixel.
    const bool bgrx = x->bits_per_pixel == 32 && x->byte_order == LSBFirst &&
                      x->red_mask == 0xFF0000 && x->green_mask == 0xFF00 && x->blue_mask == 0xFF;
    for (int y = 0; y < img.height; ++y) {
        std::uint8_t* row = &img.bgra[static_cast<std::size_t>(y) * img.width * 4];
        if (bgrx) {
            std::memcpy(row, x->data + static_cast<std::size_t>(y) * x->bytes_per_line,
                        static_cast<std::size_t>(img.width) * 4);
            for (int xx = 0; xx < img.width; ++xx)
                row[xx * 4 + 3] = 255;
            continue;
        }
        for (int xx = 0; xx < img.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            std::uint8_t* o = row + xx * 4;
            o[0] = static_cast<std::uint8_t>(p & 0xFF);
            o[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            o[2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            o[3] = 255;
        }
    }
    XDestroyImage(x);
    return img;
}

} // namespace

headless::image screenshot() {
    auto* b = current_x11();
    if (!b)
        return headless::image();
    Display* d = b->x().dpy;
    b->present_pending();
    XSync(d, False);
    return image_of_root(d, b->x().root);
}

headless::image screenshot_of_display() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return headless::image();
    headless::image img = image_of_root(d, DefaultRootWindow(d));
    XCloseDisplay(d);
    return img;
}

namespace {

// The windows below `w` down to the window manager's frames' clients, with
// the largest viewable one of process `pid` kept in `best`.
void find_largest_of(Display* d, Window w, Atom pid_atom, int pid, int depth, rect* best) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ours = XGetWindowProperty(d, kids[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                             &format, &count, &after, &data) == Success &&
                          data && format == 32 && count == 1 &&
                          *reinterpret_cast<long*>(data) == pid;
        if (data)
            XFree(data);
        if (ours) {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(d, kids[i], root, 0, 0, &x, &y, &child);
            if (a.width * a.height > best->width() * best->height())
                *best = rect{x, y, x + a.width, y + a.height};
        } else if (depth < 3) {
            find_largest_of(d, kids[i], pid_atom, pid, depth + 1, best);
        }
    }
    if (kids)
        XFree(kids);
}

} // namespace

bool largest_window_of_process(int pid, rect* out) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    rect best{};
    find_largest_of(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_PID", False), pid, 0, &best);
    XCloseDisplay(d);
    if (best.width() <= 0)
        return false;
    *out = best;
    return true;
}

void fake_motion(point p) {
    if (auto* b = current_x11()) {
        XTestFakeMotionEvent(b->x().dpy, -1, p.x, p.y, CurrentTime);
        XSync(b->x().dpy, False);
    }
}

void fake_button(int button, bool down) {
    if (auto* b = current_x11()) {
        unsigned xb = button == 0 ? Button1 : button == 1 ? Button2 : Button3;
        XTestFakeButtonEvent(b->x().dpy, xb, down ? True : False, CurrentTime);
        XSync(b->x().dpy, False);
    }
}

void fake_wheel(bool away) {
    if (auto* b = current_x11()) {
        unsigned xb = away ? Button4 : Button5;
        XTestFakeButtonEvent(b->x().dpy, xb, True, CurrentTime);
        XTestFakeButtonEvent(b->x().dpy, xb, False, CurrentTime);
        XSync(b->x().dpy, False);
    }
}

void fake_key(unsigned vk, bool down) {
    auto* b = current_x11();
    if (!b)
        return;
    KeySym sym = keysym_of(vk);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(b->x().dpy, sym);
    if (!code)
        return;
    XTestFakeKeyEvent(b->x().dpy, code, down ? True : False, CurrentTime);
    XSync(b->x().dpy, False);
}

} // namespace x11
} // namespace platform::win

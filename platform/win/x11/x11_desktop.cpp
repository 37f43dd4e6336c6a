// The X11 back end: one X window per window record, a 32-bit ARGB visual with
// its own colormap so that layered windows keep their per-pixel alpha (shown
// through a compositing manager), override-redirect popups, a pointer grab
// for capture, Xcursor cursors, XShm for presenting when the server has it,
// and X events turned into desktop input.
#include "platform/win/x11/x11_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/win/backend.h"
#include "platform/win/desktop.h"
#include "platform/win/window_api.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

extern char** environ;

namespace platform::win {
namespace {

int x_errors = 0;
int ignore_x_error(Display*, XErrorEvent*) {
    ++x_errors;
    return 0;
}

unsigned vk_of(KeySym s) {
    if (s >= XK_a && s <= XK_z)
        return static_cast<unsigned>('A' + (s - XK_a));
    if (s >= XK_A && s <= XK_Z)
        return static_cast<unsigned>('A' + (s - XK_A));
    if (s >= XK_0 && s <= XK_9)
        return static_cast<unsigned>('0' + (s - XK_0));
    if (s >= XK_F1 && s <= XK_F12)
        return vk_f1 + static_cast<unsigned>(s - XK_F1);
    switch (s) {
    case XK_BackSpace:
        return vk_back;
    case XK_Tab:
        return vk_tab;
    case XK_Return:
    case XK_KP_Enter:
        return vk_return;
    case XK_Shift_L:
    case XK_Shift_R:
        return vk_shift;
    case XK_Control_L:
    case XK_Control_R:
        return vk_control;
    case XK_Alt_L:
    case XK_Alt_R:
        return vk_menu;
    case XK_Escape:
        return vk_escape;
    case XK_space:
        return vk_space;
    case XK_Prior:
        return vk_prior;
    case XK_Next:
        return vk_next;
    case XK_End:
        return vk_end;
    case XK_Home:
        return vk_home;
    case XK_Left:
        return vk_left;
    case XK_Up:
        return vk_up;
    case XK_Right:
        return vk_right;
    case XK_Down:
        return vk_down;
    case XK_Insert:
        return vk_insert;
    case XK_Delete:
        return vk_delete;
    default:
        return 0;
    }
}

const char* cursor_name(std::uintptr_t id) {
    switch (id) {
    case idc_ibeam:
        return "xterm";
    case idc_wait:
        return "watch";
    case idc_cross:
        return "crosshair";
    case idc_sizewe:
        return "sb_h_double_arrow";
    case idc_sizens:
        return "sb_v_double_arrow";
    case idc_sizeall:
        return "fleur";
    case idc_hand:
        return "hand2";
    default:
        return "left_ptr";
    }
}

struct shm_buffer {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    int width = 0;
    int height = 0;
};

class x11_backend final : public backend {
public:
    explicit x11_backend(Display* d) : dpy_(d) {
        XSetErrorHandler(&ignore_x_error);
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        XVisualInfo vi;
        if (XMatchVisualInfo(dpy_, screen_, 32, TrueColor, &vi)) {
            visual_ = vi.visual;
            depth_ = 32;
        } else {
            visual_ = DefaultVisual(dpy_, screen_);
            depth_ = DefaultDepth(dpy_, screen_);
        }
        cmap_ = XCreateColormap(dpy_, root_, visual_, AllocNone);
        Pixmap pm = XCreatePixmap(dpy_, root_, 1, 1, static_cast<unsigned>(depth_));
        gc_ = XCreateGC(dpy_, pm, 0, nullptr);
        XFreePixmap(dpy_, pm);
        wm_protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        wm_delete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        motif_hints_ = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        clip_prop_ = XInternAtom(dpy_, "QUARLO_CLIPBOARD", False);
        // An unmapped window that owns our selection and receives what we ask for.
        clip_window_ = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
        int major = 0, minor = 0;
        Bool pixmaps = False;
        shm_ = depth_ == 32 && XShmQueryVersion(dpy_, &major, &minor, &pixmaps);
        if (pipe(wake_) == 0) {
            fcntl(wake_[0], F_SETFL, O_NONBLOCK);
            fcntl(wake_[1], F_SETFL, O_NONBLOCK);
        }
    }

    ~x11_backend() override {
        for (auto& [h, b] : shm_buffers_)
            free_shm_(b);
        for (auto& [id, c] : cursors_)
            XFreeCursor(dpy_, c);
        XDestroyWindow(dpy_, clip_window_);
        XFreeGC(dpy_, gc_);
        XFreeColormap(dpy_, cmap_);
        XCloseDisplay(dpy_);
        close(wake_[0]);
        close(wake_[1]);
    }

    const char* name() const override { return "x11"; }
    size screen_size() const override {
        return size{DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    }
    std::uint64_t now_ms() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    void poll_events() override {
        XFlush(dpy_);
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            handle_(ev);
        }
    }

    void wait_events(int timeout_ms) override {
        XFlush(dpy_);
        if (XPending(dpy_))
            return;
        pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(fds, 2, timeout_ms);
        char buf[64];
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
    }

    void wake() override {
        char c = 1;
        ssize_t n = write(wake_[1], &c, 1);
        (void)n; // a full pipe already wakes the reader
    }

    void on_create(window_record& r) override {
        rect x = x_rect_(r);
        Window parent = root_;
        if (r.is_child()) {
            auto* p = desktop::find(r.parent);
            if (p && p->native)
                parent = static_cast<Window>(p->native);
        }
        XSetWindowAttributes a{};
        unsigned long mask = CWColormap | CWBorderPixel | CWEventMask | CWOverrideRedirect;
        a.colormap = cmap_;
        a.border_pixel = 0;
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
        a.override_redirect = (!r.is_child() && (r.style & ws_popup)) ? True : False;
        if (r.is_layered()) {
            a.background_pixmap = None;
            mask |= CWBackPixmap;
        } else {
            a.background_pixel = 0xFFFFFFFFul; // the window colour, opaque
            mask |= CWBackPixel;
        }
        Window w = XCreateWindow(dpy_, parent, x.left, x.top,
                                 static_cast<unsigned>(std::max(1, x.width())),
                                 static_cast<unsigned>(std::max(1, x.height())), 0, depth_,
                                 InputOutput, visual_, mask, &a);
        r.native = static_cast<std::uintptr_t>(w);
        by_x_[w] = r.handle;
        if (!r.is_child()) {
            XSetWMProtocols(dpy_, w, &wm_delete_, 1);
            if (auto* o = desktop::find(r.owner); o && o->native)
                XSetTransientForHint(dpy_, w, static_cast<Window>(o->native));
            if (r.is_layered()) {
                // A layered window draws its whole rectangle itself: no decorations.
                long hints[5] = {2, 0, 0, 0, 0};
                XChangeProperty(dpy_, w, motif_hints_, motif_hints_, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(hints), 5);
            }
        }
        if (cursor_)
            XDefineCursor(dpy_, w, cursor_);
        apply_input_shape_(r);
        on_title(r);
    }

    void on_destroy(window_record& r) override {
        if (!r.native)
            return;
        auto w = static_cast<Window>(r.native);
        auto it = shm_buffers_.find(r.handle);
        if (it != shm_buffers_.end()) {
            free_shm_(it->second);
            shm_buffers_.erase(it);
        }
        by_x_.erase(w);
        XDestroyWindow(dpy_, w);
        r.native = 0;
        XFlush(dpy_);
    }

    void on_geometry(window_record& r) override {
        if (!r.native)
            return;
        rect x = x_rect_(r);
        XMoveResizeWindow(dpy_, static_cast<Window>(r.native), x.left, x.top,
                          static_cast<unsigned>(std::max(1, x.width())),
                          static_cast<unsigned>(std::max(1, x.height())));
        apply_input_shape_(r);
        on_visibility(r);
        for (hwnd c : r.children)
            if (auto* cr = desktop::find(c))
                on_geometry(*cr);
    }

    void on_visibility(window_record& r) override {
        if (!r.native)
            return;
        auto w = static_cast<Window>(r.native);
        rect x = x_rect_(r);
        bool show = r.visible && !r.minimised && (!r.is_layered() || r.has_content) &&
                    x.width() > 0 && x.height() > 0;
        bool managed = !r.is_child() && !(r.style & ws_popup);
        if (show) {
            XMapWindow(dpy_, w);
            on_zorder();
            if (r.is_layered())
                present_(r);
        } else if (managed && r.visible && r.minimised) {
            XIconifyWindow(dpy_, w, screen_); // the window manager keeps a way back
        } else {
            XUnmapWindow(dpy_, w);
        }
        XFlush(dpy_);
    }

    void on_zorder() override {
        std::vector<Window> order;
        for (hwnd h : desktop::z_order())
            if (auto* r = desktop::find(h); r && r->native)
                order.push_back(static_cast<Window>(r->native));
        if (!order.empty())
            XRestackWindows(dpy_, order.data(), static_cast<int>(order.size()));
        XFlush(dpy_);
    }

    void on_content(window_record& r) override {
        apply_input_shape_(r);
        on_visibility(r);
    }

    void on_title(window_record& r) override {
        if (!r.native || r.is_child())
            return;
        auto w = static_cast<Window>(r.native);
        XStoreName(dpy_, w, r.title.c_str());
        XChangeProperty(dpy_, w, net_wm_name_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(r.title.data()),
                        static_cast<int>(r.title.size()));
    }

    void on_capture(window_record* now) override {
        if (now && now->native) {
            XGrabPointer(dpy_, static_cast<Window>(now->native), False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
        } else {
            XUngrabPointer(dpy_, CurrentTime);
        }
        XFlush(dpy_);
    }

    void on_cursor(hcursor cursor) override {
        std::uintptr_t id = cursor_id(cursor);
        auto it = cursors_.find(id);
        if (it == cursors_.end())
            it = cursors_.emplace(id, XcursorLibraryLoadCursor(dpy_, cursor_name(id))).first;
        cursor_ = it->second;
        for (auto& [w, h] : by_x_)
            XDefineCursor(dpy_, w, cursor_);
        XFlush(dpy_);
    }

    int message_box(hwnd, const std::string& text, const std::string& caption,
                    unsigned flags) override {
        bool question = (flags & 0xF) == mb_yesno || (flags & 0xF) == mb_okcancel;
        std::vector<std::string> args = {
            "zenity",      question ? "--question" : (flags & mb_iconerror ? "--error" : "--info"),
            "--no-markup", "--title",
            caption,       "--text",
            text};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "zenity", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return question ? ((flags & 0xF) == mb_yesno ? idno : idcancel) : idok;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        bool yes = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if ((flags & 0xF) == mb_yesno)
            return yes ? idyes : idno;
        if ((flags & 0xF) == mb_okcancel)
            return yes ? idok : idcancel;
        return idok;
    }

    bool cursor_pos(point* out) override {
        Window r, c;
        int rx, ry, wx, wy;
        unsigned m;
        if (!XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &m))
            return false;
        *out = point{rx, ry};
        return true;
    }

    bool set_clipboard_text(const std::string& text) override {
        clip_text_ = text;
        XSetSelectionOwner(dpy_, clipboard_, clip_window_, CurrentTime);
        own_clipboard_ = XGetSelectionOwner(dpy_, clipboard_) == clip_window_;
        XFlush(dpy_);
        return own_clipboard_;
    }

    bool get_clipboard_text(std::string* out) override {
        Window owner = XGetSelectionOwner(dpy_, clipboard_);
        if (owner == None)
            return false;
        if (owner == clip_window_) {
            *out = clip_text_;
            return true;
        }
        XDeleteProperty(dpy_, clip_window_, clip_prop_);
        XConvertSelection(dpy_, clipboard_, utf8_, clip_prop_, clip_window_, CurrentTime);
        XFlush(dpy_);
        // The owner answers through the server; other events are handled as
        // usual meanwhile. An owner that does not answer within a second is
        // taken as an empty clipboard.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == SelectionNotify && ev.xselection.requestor == clip_window_) {
                    if (ev.xselection.property == None)
                        return false;
                    return read_clip_property_(out);
                }
                handle_(ev);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return false;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left));
        }
    }

    Display* display() const { return dpy_; }
    Window root() const { return root_; }

private:
    // The X window covers the client area of framed windows (their frame is
    // the window manager's) and the whole rectangle of layered ones; a child's
    // position is relative to its parent's X window.
    rect x_rect_(const window_record& r) const {
        rect c = desktop::screen_client_rect(r);
        if (r.is_child()) {
            if (auto* p = desktop::find(r.parent)) {
                rect pc = desktop::screen_client_rect(*p);
                c.left -= pc.left;
                c.right -= pc.left;
                c.top -= pc.top;
                c.bottom -= pc.top;
            }
        }
        return c;
    }

    // Mouse input passes through transparent-style layered windows and through
    // the fully transparent pixels of layered windows.
    void apply_input_shape_(const window_record& r) {
        if (!r.native || !r.is_layered())
            return;
        auto w = static_cast<Window>(r.native);
        std::vector<XRectangle> rects;
        if (!r.is_mouse_transparent() && r.has_content) {
            std::vector<std::pair<int, int>> prev;
            std::size_t prev_start = 0;
            for (int y = 0; y < r.content_h; ++y) {
                std::vector<std::pair<int, int>> runs;
                for (int x = 0; x < r.content_w;) {
                    if (desktop::layered_alpha_at(r, x, y) == 0) {
                        ++x;
                        continue;
                    }
                    int s = x;
                    while (x < r.content_w && desktop::layered_alpha_at(r, x, y) != 0)
                        ++x;
                    runs.emplace_back(s, x);
                }
                if (y > 0 && runs == prev) {
                    for (std::size_t i = prev_start; i < rects.size(); ++i)
                        ++rects[i].height;
                    continue;
                }
                prev_start = rects.size();
                for (auto& [s, e] : runs)
                    rects.push_back(XRectangle{static_cast<short>(s), static_cast<short>(y),
                                               static_cast<unsigned short>(e - s), 1});
                prev = std::move(runs);
            }
        }
        XShapeCombineRectangles(dpy_, w, ShapeInput, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, Unsorted);
    }

    void free_shm_(shm_buffer& b) {
        if (!b.image)
            return;
        XShmDetach(dpy_, &b.info);
        XDestroyImage(b.image);
        shmdt(b.info.shmaddr);
        b.image = nullptr;
    }

    XImage* shm_image_(window_record& r) {
        if (!shm_)
            return nullptr;
        auto& b = shm_buffers_[r.handle];
        if (b.image && b.width == r.content_w && b.height == r.content_h)
            return b.image;
        free_shm_(b);
        b.image =
            XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &b.info,
                            static_cast<unsigned>(r.content_w), static_cast<unsigned>(r.content_h));
        if (!b.image)
            return nullptr;
        b.info.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(b.image->bytes_per_line) * b.image->height,
                   IPC_CREAT | 0600);
        if (b.info.shmid < 0) {
            XDestroyImage(b.image);
            b.image = nullptr;
            shm_ = false;
            return nullptr;
        }
        b.info.shmaddr = b.image->data = static_cast<char*>(shmat(b.info.shmid, nullptr, 0));
        b.info.readOnly = False;
        int before = x_errors;
        XShmAttach(dpy_, &b.info);
        XSync(dpy_, False);
        shmctl(b.info.shmid, IPC_RMID, nullptr); // freed once both sides detach
        if (x_errors != before) {
            // A server on another machine cannot share memory: use plain images.
            shmdt(b.info.shmaddr);
            b.image->data = nullptr;
            XDestroyImage(b.image);
            b.image = nullptr;
            shm_ = false;
            return nullptr;
        }
        b.width = r.content_w;
        b.height = r.content_h;
        return b.image;
    }

    // Puts the layered content into the X window. Premultiplied BGRA is the
    // byte order of a little-endian ARGB32 image; a constant alpha below 255
    // scales every channel.
    void present_(window_record& r) {
        if (!r.native || !r.has_content || depth_ != 32)
            return;
        auto w = static_cast<Window>(r.native);
        std::size_t row = static_cast<std::size_t>(r.content_w) * 4;
        auto copy_into = [&](char* dst, int stride) {
            for (int y = 0; y < r.content_h; ++y) {
                const std::uint8_t* s = &r.pixels[y * row];
                auto* d =
                    reinterpret_cast<std::uint8_t*>(dst + static_cast<std::size_t>(y) * stride);
                if (r.constant_alpha == 255) {
                    std::memcpy(d, s, row);
                } else {
                    for (std::size_t i = 0; i < row; ++i)
                        d[i] = static_cast<std::uint8_t>((s[i] * r.constant_alpha + 127) / 255);
                }
            }
        };
        if (XImage* img = shm_image_(r)) {
            copy_into(img->data, img->bytes_per_line);
            XShmPutImage(dpy_, w, gc_, img, 0, 0, 0, 0, static_cast<unsigned>(r.content_w),
                         static_cast<unsigned>(r.content_h), False);
            XSync(dpy_, False); // the server has read the segment before it changes again
            return;
        }
        std::vector<char> buf(row * r.content_h);
        copy_into(buf.data(), static_cast<int>(row));
        XImage* img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                   buf.data(), static_cast<unsigned>(r.content_w),
                                   static_cast<unsigned>(r.content_h), 32, static_cast<int>(row));
        if (!img)
            return;
        img->byte_order = LSBFirst;
        XPutImage(dpy_, w, gc_, img, 0, 0, 0, 0, static_cast<unsigned>(r.content_w),
                  static_cast<unsigned>(r.content_h));
        img->data = nullptr; // the buffer is ours
        XDestroyImage(img);
        XFlush(dpy_);
    }

    bool read_clip_property_(std::string* out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, clip_window_, clip_prop_, 0, 1 << 24, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success)
            return false;
        bool ok = data && format == 8 && (type == utf8_ || type == XA_STRING);
        if (ok)
            out->assign(reinterpret_cast<char*>(data), count);
        if (data)
            XFree(data);
        return ok;
    }

    // Another client asks for our clipboard text.
    void answer_selection_request_(const XSelectionRequestEvent& rq) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = dpy_;
        reply.requestor = rq.requestor;
        reply.selection = rq.selection;
        reply.target = rq.target;
        reply.time = rq.time;
        reply.property = None;
        Atom prop = rq.property != None ? rq.property : rq.target;
        if (rq.selection == clipboard_ && own_clipboard_) {
            if (rq.target == targets_) {
                Atom t[3] = {targets_, utf8_, XA_STRING};
                XChangeProperty(dpy_, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(t), 3);
                reply.property = prop;
            } else if (rq.target == utf8_ || rq.target == XA_STRING) {
                XChangeProperty(dpy_, rq.requestor, prop, rq.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(clip_text_.data()),
                                static_cast<int>(clip_text_.size()));
                reply.property = prop;
            }
        }
        XSendEvent(dpy_, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    hwnd hwnd_of_(Window w) const {
        auto it = by_x_.find(w);
        return it == by_x_.end() ? nullptr : it->second;
    }

    void handle_(XEvent& ev) {
        switch (ev.type) {
        case ButtonPress:
        case ButtonRelease: {
            hwnd h = hwnd_of_(ev.xbutton.window);
            point p{ev.xbutton.x_root, ev.xbutton.y_root};
            unsigned b = ev.xbutton.button;
            if (b == Button4 || b == Button5) {
                if (ev.type == ButtonPress)
                    desktop::deliver_mouse(h, p, mouse_input::wheel, 0,
                                           b == Button4 ? wheel_delta : -wheel_delta);
                return;
            }
            int button = b == Button1 ? 0 : b == Button2 ? 1 : b == Button3 ? 2 : -1;
            if (button < 0)
                return;
            if (!h && !get_capture())
                return;
            desktop::deliver_mouse(
                h, p, ev.type == ButtonPress ? mouse_input::down : mouse_input::up, button, 0);
            return;
        }
        case MotionNotify: {
            while (XCheckTypedWindowEvent(dpy_, ev.xmotion.window, MotionNotify, &ev)) {
            }
            hwnd h = hwnd_of_(ev.xmotion.window);
            if (!h && !get_capture())
                return;
            desktop::deliver_mouse(h, point{ev.xmotion.x_root, ev.xmotion.y_root},
                                   mouse_input::move, 0, 0);
            return;
        }
        case KeyPress:
        case KeyRelease: {
            unsigned vk = vk_of(XLookupKeysym(&ev.xkey, 0));
            if (!vk)
                return;
            hwnd focus = get_focus();
            desktop::deliver_key(focus ? focus : hwnd_of_(ev.xkey.window), vk, ev.type == KeyPress);
            return;
        }
        case Expose: {
            if (ev.xexpose.count != 0)
                return;
            auto* r = desktop::find(hwnd_of_(ev.xexpose.window));
            if (!r)
                return;
            if (r->is_layered())
                present_(*r);
            else
                invalidate_rect(r->handle, nullptr, true);
            return;
        }
        case ConfigureNotify: {
            auto* r = desktop::find(hwnd_of_(ev.xconfigure.window));
            if (!r || r->is_child() || (r->style & ws_popup) || r->is_layered())
                return;
            // A managed window that the window manager moved or resized.
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(dpy_, ev.xconfigure.window, root_, 0, 0, &x, &y, &child);
            rect in = frame_insets(r->style, r->ex_style);
            desktop::external_geometry(r->handle, rect{x - in.left, y - in.top,
                                                       x + ev.xconfigure.width + in.right,
                                                       y + ev.xconfigure.height + in.bottom});
            return;
        }
        case SelectionRequest:
            answer_selection_request_(ev.xselectionrequest);
            return;
        case SelectionClear:
            if (ev.xselectionclear.selection == clipboard_)
                own_clipboard_ = false;
            return;
        case ClientMessage:
            if (ev.xclient.message_type == wm_protocols_ &&
                static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete_)
                desktop::external_close(hwnd_of_(ev.xclient.window));
            return;
        default:
            return;
        }
    }

    Display* dpy_;
    int screen_ = 0;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap cmap_ = 0;
    GC gc_ = nullptr;
    Atom wm_protocols_ = 0, wm_delete_ = 0, net_wm_name_ = 0, utf8_ = 0, motif_hints_ = 0;
    bool shm_ = false;
    int wake_[2] = {-1, -1};
    Atom clipboard_ = 0, targets_ = 0, clip_prop_ = 0;
    Window clip_window_ = 0;
    std::string clip_text_;
    bool own_clipboard_ = false;
    std::map<Window, hwnd> by_x_;
    std::map<std::uintptr_t, Cursor> cursors_;
    Cursor cursor_ = 0;
    std::map<hwnd, shm_buffer> shm_buffers_;
};

x11_backend* current_x11() {
    return dynamic_cast<x11_backend*>(&current_backend());
}

} // namespace

std::unique_ptr<backend> make_x11_backend() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    return std::make_unique<x11_backend>(d);
}

namespace x11 {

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
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(b->display()));
    Atom a = XInternAtom(b->display(), name.c_str(), False);
    return XGetSelectionOwner(b->display(), a) != None;
}

void sync() {
    if (auto* b = current_x11()) {
        XSync(b->display(), False);
        b->poll_events();
    }
}

headless::image screenshot() {
    headless::image img;
    auto* b = current_x11();
    if (!b)
        return img;
    Display* d = b->display();
    XSync(d, False);
    XWindowAttributes wa;
    XGetWindowAttributes(d, b->root(), &wa);
    XImage* x = XGetImage(d, b->root(), 0, 0, static_cast<unsigned>(wa.width),
                          static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (!x)
        return img;
    img.width = wa.width;
    img.height = wa.height;
    img.bgra.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int xx = 0; xx < img.width; ++xx) {
            unsigned long p = XGetPixel(x, xx, y);
            std::uint8_t* o = &img.bgra[(static_cast<std::size_t>(y) * img.width + xx) * 4];
            o[0] = static_cast<std::uint8_t>(p & 0xFF);
            o[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            o[2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            o[3] = 255;
        }
    XDestroyImage(x);
    return img;
}

void fake_motion(point p) {
    if (auto* b = current_x11()) {
        XTestFakeMotionEvent(b->display(), -1, p.x, p.y, CurrentTime);
        XSync(b->display(), False);
    }
}

void fake_button(int button, bool down) {
    if (auto* b = current_x11()) {
        unsigned xb = button == 0 ? Button1 : button == 1 ? Button2 : Button3;
        XTestFakeButtonEvent(b->display(), xb, down ? True : False, CurrentTime);
        XSync(b->display(), False);
    }
}

void fake_wheel(bool away) {
    if (auto* b = current_x11()) {
        unsigned xb = away ? Button4 : Button5;
        XTestFakeButtonEvent(b->display(), xb, True, CurrentTime);
        XTestFakeButtonEvent(b->display(), xb, False, CurrentTime);
        XSync(b->display(), False);
    }
}

void fake_key(unsigned vk, bool down) {
    auto* b = current_x11();
    if (!b)
        return;
    KeySym sym = NoSymbol;
    if (vk >= 'A' && vk <= 'Z')
        sym = XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        sym = XK_0 + (vk - '0');
    if (vk == vk_return)
        sym = XK_Return;
    if (vk == vk_escape)
        sym = XK_Escape;
    if (vk == vk_space)
        sym = XK_space;
    if (vk == vk_shift)
        sym = XK_Shift_L;
    KeyCode code = XKeysymToKeycode(b->display(), sym);
    if (!code)
        return;
    XTestFakeKeyEvent(b->display(), code, down ? True : False, CurrentTime);
    XSync(b->display(), False);
}

} // namespace x11
} // namespace platform::win

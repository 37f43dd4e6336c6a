#include "platform/win/x11/x11_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/image/image.h"
#include "platform/shell/end_signals.h"
#include "platform/shell/folders.h"
#include "platform/win/desktop_state.h"
#include "platform/win/layer_blend.h"
#include "platform/win/window_api.h"
#include "platform/win/x11/x11_keys.h"
#include "platform/win/x11/x11_message_box.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace platform::win::x11 {
namespace {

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

// The program's icon with a resource id: res/icons/<id>.png beside the
// program, or in the build tree it was built in.
bool load_icon_picture(std::uintptr_t id, platform::image::bitmap& out) {
    if (!id)
        return false;
    const std::string name = "/res/icons/" + std::to_string(id) + ".png";
    std::string exe = platform::shell::executable_path();
    std::string folder = exe.substr(0, exe.find_last_of('/'));
    for (const std::string& f : {folder, platform::shell::development_application_folder()})
        if (!f.empty() && platform::image::load_file(f + name, out) == platform::image::status::ok)
            return true;
    return false;
}

bool drawn(const window_record& r) {
    return r.visible && !r.minimised && r.is_layered() && r.has_content;
}

} // namespace

x11_backend::x11_backend(Display* dpy) : focus_(d_) {
    install_error_counter();
    d_.dpy = dpy;
    d_.screen = DefaultScreen(dpy);
    d_.root = RootWindow(dpy, d_.screen);
    d_.atom = intern_atoms(dpy);
    XVisualInfo vi;
    if (XMatchVisualInfo(dpy, d_.screen, 32, TrueColor, &vi)) {
        visual_ = vi.visual;
        depth_ = 32;
    } else {
        visual_ = DefaultVisual(dpy, d_.screen);
        depth_ = DefaultDepth(dpy, d_.screen);
    }
    cmap_ = XCreateColormap(dpy, d_.root, visual_, AllocNone);
    presenter_ = std::make_unique<presenter>(dpy, d_.root, visual_, depth_);
    clipboard_ = std::make_unique<clipboard>(d_);
    detectable_repeat_ = ask_detectable_auto_repeat(dpy);
    watch_compositor_();
    key_text_ = std::make_unique<key_text>(dpy);
    if (pipe(wake_) == 0) {
        fcntl(wake_[0], F_SETFL, O_NONBLOCK);
        fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    }
}

x11_backend::~x11_backend() {
    presenter_.reset();
    clipboard_.reset();
    key_text_.reset();
    for (auto& [id, c] : cursors_)
        XFreeCursor(d_.dpy, c);
    XFreeColormap(d_.dpy, cmap_);
    XCloseDisplay(d_.dpy);
    close(wake_[0]);
    close(wake_[1]);
}

size x11_backend::screen_size() const {
    return size{DisplayWidth(d_.dpy, d_.screen), DisplayHeight(d_.dpy, d_.screen)};
}

// The manager's work area of the current desktop (_NET_WORKAREA), inside
// the screen; the whole screen without one.
rect x11_backend::work_area() const {
    size s = screen_size();
    rect area{0, 0, s.cx, s.cy};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_.dpy, d_.root, d_.atom.net_workarea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const long* v = reinterpret_cast<const long*>(data);
        rect w{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
               static_cast<int>(v[1] + v[3])};
        w = rect{std::max(w.left, 0), std::max(w.top, 0), std::min(w.right, s.cx),
                 std::min(w.bottom, s.cy)};
        if (w.width() > 0 && w.height() > 0)
            area = w;
    }
    if (data)
        XFree(data);
    return area;
}

std::uint64_t x11_backend::now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void x11_backend::poll_events() {
    XFlush(d_.dpy);
    while (XPending(d_.dpy)) {
        XEvent ev;
        XNextEvent(d_.dpy, &ev);
        handle_(ev);
    }
    if (restack_) {
        restack_ = false;
        on_zorder();
    }
    present_pending();
}

void x11_backend::wait_events(int timeout_ms) {
    present_pending();
    XFlush(d_.dpy);
    if (XPending(d_.dpy))
        return;
    // A signal that asks the program to end writes to a pipe of its own; its
    // message is made when the queue is looked at next.
    const int ending = platform::shell::end_signal_fd();
    pollfd fds[3] = {
        {ConnectionNumber(d_.dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}, {ending, POLLIN, 0}};
    poll(fds, ending >= 0 ? 3 : 2, timeout_ms);
    char buf[64];
    while (read(wake_[0], buf, sizeof buf) > 0) {
    }
}

void x11_backend::wake() {
    char c = 1;
    ssize_t n = write(wake_[1], &c, 1);
    (void)n; // a full pipe already wakes the reader
}

// The X window covers the client area of framed windows (their frame is the
// window manager's) and the whole rectangle of layered ones; a child's
// position is relative to its parent's X window.
rect x11_backend::x_rect_(const window_record& r) const {
    if (auto s = surfaces_.find(r.handle); s != surfaces_.end() && s->second.width() > 0)
        return s->second.area();
    rect c = desktop::screen_client_rect(r);
    if (r.is_child()) {
        point origin;
        x_parent_(r, &origin);
        c.left -= origin.x;
        c.right -= origin.x;
        c.top -= origin.y;
        c.bottom -= origin.y;
    }
    return c;
}

Window x11_backend::x_parent_(const window_record& r, point* origin) const {
    *origin = point{0, 0};
    window_record* holder = shown_by_(desktop::find(r.parent));
    if (!holder || !holder->native)
        return d_.root;
    // A top-level X window sits where x_rect_ puts it (a layered window's
    // at the rectangle around its picture); a child's at its client area.
    const rect at = holder->is_child() ? desktop::screen_client_rect(*holder) : x_rect_(*holder);
    *origin = point{at.left, at.top};
    return static_cast<Window>(holder->native);
}

bool x11_backend::in_composed_picture_(const window_record& r) const {
    for (const window_record* up = &r; up && up->is_child();) {
        up = desktop::find(up->parent);
        if (up && composed_in_(up->handle))
            return true;
    }
    return false;
}

void x11_backend::place_held_children_(hwnd h) {
    std::vector<hwnd> held;
    if (auto* r = desktop::find(h))
        held = r->children;
    for (const auto& [composed, in] : composed_)
        if (in == h)
            if (auto* c = desktop::find(composed))
                held.insert(held.end(), c->children.begin(), c->children.end());
    for (hwnd c : held)
        if (auto* cr = desktop::find(c))
            on_geometry(*cr);
}

hwnd x11_backend::hwnd_of_(Window w) const {
    auto it = by_x_.find(w);
    return it == by_x_.end() ? nullptr : it->second;
}

Window x11_backend::root_level_(Window w) const {
    auto it = frames_.find(w);
    return it == frames_.end() ? w : it->second;
}

hwnd x11_backend::composed_in_(hwnd h) const {
    auto it = composed_.find(h);
    return it == composed_.end() ? nullptr : it->second;
}

window_record* x11_backend::shown_by_(window_record* r) const {
    if (!r)
        return nullptr;
    if (hwnd in = composed_in_(r->handle))
        return desktop::find(in);
    return r;
}

Window x11_backend::shown_in(hwnd h) const {
    auto* r = shown_by_(desktop::find(h));
    return r ? static_cast<Window>(r->native) : 0;
}

void x11_backend::damage_(const window_record& r) {
    hwnd in = composed_in_(r.handle);
    auto s = surfaces_.find(in ? in : r.handle);
    if (s == surfaces_.end())
        return;
    pending_ = true;
    auto was = drawn_at_.find(r.handle);
    if (was != drawn_at_.end())
        s->second.damage(was->second);
    rect now = layered_content_rect(r);
    s->second.damage(now);
    drawn_at_[r.handle] = now;
}

void x11_backend::on_create(window_record& r) {
    // An owned layered window whose owners lead to a layered window without
    // an owner is part of that window's picture.
    if (r.is_layered() && !r.is_child() && r.owner) {
        auto* root = desktop::find(r.owner);
        while (root && root->owner)
            root = desktop::find(root->owner);
        if (root && root->is_layered() && surfaces_.count(root->handle)) {
            composed_[r.handle] = root->handle;
            return;
        }
    }
    rect x = x_rect_(r);
    Window parent = d_.root;
    if (r.is_child()) {
        // A child of a window composed into another's picture goes into the
        // X window of that picture, where its parent shows (unmapped): on
        // the root it would stand alone at its parent's client coordinates.
        point origin;
        parent = x_parent_(r, &origin);
    }
    XSetWindowAttributes a{};
    unsigned long mask = CWColormap | CWBorderPixel | CWEventMask | CWOverrideRedirect;
    a.colormap = cmap_;
    a.border_pixel = 0;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    if (managed(r))
        a.event_mask |= PropertyChangeMask; // WM_STATE
    a.override_redirect = (!r.is_child() && !managed(r)) ? True : False;
    if (r.is_layered()) {
        a.background_pixmap = None;
        mask |= CWBackPixmap;
    } else {
        a.background_pixel = 0xFFFFFFFFul; // the window colour, opaque
        mask |= CWBackPixel;
    }
    Window w = XCreateWindow(
        d_.dpy, parent, x.left, x.top, static_cast<unsigned>(std::max(1, x.width())),
        static_cast<unsigned>(std::max(1, x.height())), 0, depth_, InputOutput, visual_, mask, &a);
    r.native = static_cast<std::uintptr_t>(w);
    by_x_[w] = r.handle;
    if (r.is_layered() && !r.is_child())
        surfaces_[r.handle];
    if (!r.is_child()) {
        describe_top_level(d_, w, r, shown_in(r.owner));
        update_size_hints_(r);
    }
    if (cursor_)
        XDefineCursor(d_.dpy, w, cursor_);
    on_title(r);
    on_icon(r);
}

void x11_backend::on_destroy(window_record& r) {
    if (composed_in_(r.handle)) {
        if (auto s = surfaces_.find(composed_in_(r.handle)); s != surfaces_.end()) {
            if (auto was = drawn_at_.find(r.handle); was != drawn_at_.end())
                s->second.damage(was->second);
            pending_ = true;
        }
        composed_.erase(r.handle);
        drawn_at_.erase(r.handle);
        return;
    }
    if (!r.native)
        return;
    auto w = static_cast<Window>(r.native);
    focus_.leaving(w);
    if (grabbed_ == w)
        grabbed_ = 0; // the server ends a grab with its window
    presenter_->forget(w);
    surfaces_.erase(r.handle);
    layer_order_.erase(r.handle);
    drawn_at_.erase(r.handle);
    placement_.forget(w);
    wm_states_.forget(w);
    hints_.erase(w);
    mapped_.erase(w);
    iconified_.erase(w);
    forget_frame_(w);
    stacked_on_.erase(w);
    by_x_.erase(w);
    XDestroyWindow(d_.dpy, w);
    r.native = 0;
    XFlush(d_.dpy);
}

void x11_backend::update_size_hints_(const window_record& r) {
    if (!managed(r) || !r.native)
        return;
    auto w = static_cast<Window>(r.native);
    size_hints h = size_hints_of(r, x_rect_(r));
    auto it = hints_.find(w);
    if (it != hints_.end() && it->second == h)
        return;
    hints_[w] = h;
    set_size_hints(d_, w, h);
}

void x11_backend::on_geometry(window_record& r) {
    if (composed_in_(r.handle) || surfaces_.count(r.handle)) {
        damage_(r); // placed with its picture
        place_held_children_(r.handle);
        return;
    }
    if (!r.native)
        return;
    auto w = static_cast<Window>(r.native);
    rect x = x_rect_(r);
    if (managed(r)) {
        // The manager reads the new size limits before the request they allow.
        update_size_hints_(r);
        placement_.requested(w, x);
    }
    XMoveResizeWindow(d_.dpy, w, x.left, x.top, static_cast<unsigned>(std::max(1, x.width())),
                      static_cast<unsigned>(std::max(1, x.height())));
    on_visibility(r);
    for (hwnd c : r.children)
        if (auto* cr = desktop::find(c))
            on_geometry(*cr);
}

// Maps a managed window from withdrawn: WM_HINTS says whether it starts
// iconic. Mapping an iconic window asks the manager to restore it.
void x11_backend::map_(const window_record& r, bool iconic) {
    auto w = static_cast<Window>(r.native);
    if (managed(r) && !mapped_.count(w))
        set_wm_hints(d_, w, iconic);
    mapped_.insert(w);
    XMapWindow(d_.dpy, w);
}

void x11_backend::on_visibility(window_record& r) {
    if (composed_in_(r.handle) || surfaces_.count(r.handle)) {
        damage_(r);
        return;
    }
    if (!r.native)
        return;
    // A layered child has no picture of its own; none is made here. Nor is
    // a child of a window composed into another's picture mapped: its X
    // window would stand above that whole picture, over the layers drawn
    // there above it (an active page's window under the page).
    rect x = x_rect_(r);
    set_map_state_(r, r.visible && !r.minimised && !r.is_layered() && !in_composed_picture_(r) &&
                          x.width() > 0 && x.height() > 0);
}

void x11_backend::set_map_state_(window_record& r, bool show) {
    auto w = static_cast<Window>(r.native);
    if (show) {
        const bool was = mapped_.count(w) != 0;
        iconified_.erase(w);
        if (managed(r))
            wm_states_.asked(w, wm_state::normal);
        map_(r, false);
        if (!was)
            on_zorder();
        if (!r.is_child())
            focus_.shown(r);
    } else if (managed(r) && r.visible && r.minimised && window_manager_running(d_)) {
        // The manager keeps a way back (its taskbar or icon).
        if (!iconified_.insert(w).second)
            return; // asked already
        focus_.leaving(w);
        wm_states_.asked(w, wm_state::iconic);
        if (mapped_.count(w))
            XIconifyWindow(d_.dpy, w, d_.screen);
        else
            map_(r, true);
    } else if (mapped_.count(w)) {
        iconified_.erase(w);
        focus_.leaving(w);
        if (managed(r)) {
            wm_states_.asked(w, wm_state::withdrawn);
            XWithdrawWindow(d_.dpy, w, d_.screen);
        } else {
            XUnmapWindow(d_.dpy, w);
        }
        mapped_.erase(w);
    }
    XFlush(d_.dpy);
}

// A layered top-level window's picture: its layers (itself and the windows
// composed into it, bottom first), the rectangle around them, the pixels
// that changed, and whether it shows at all.
void x11_backend::refresh_(window_record& r, surface& s) {
    std::vector<const window_record*> layers;
    std::vector<hwnd> order;
    const auto& z = desktop::z_order();
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        auto* l = desktop::find(*it);
        if (!l || (*it != r.handle && composed_in_(*it) != r.handle) || !drawn(*l))
            continue;
        layers.push_back(l);
        order.push_back(*it);
        drawn_at_[*it] = layered_content_rect(*l);
    }
    // Layers that changed places among themselves: all of it again.
    auto& before = layer_order_[r.handle];
    std::vector<hwnd> kept, kept_before;
    for (hwnd h : order)
        if (std::find(before.begin(), before.end(), h) != before.end())
            kept.push_back(h);
    for (hwnd h : before)
        if (std::find(order.begin(), order.end(), h) != order.end())
            kept_before.push_back(h);
    if (kept != kept_before)
        s.damage_all();
    before = order;

    auto w = static_cast<Window>(r.native);
    const bool show = !layers.empty() && !r.minimised;
    if (s.set_layers(std::move(layers))) {
        rect a = s.area();
        if (managed(r)) {
            update_size_hints_(r);
            placement_.requested(w, a);
        }
        XMoveResizeWindow(d_.dpy, w, a.left, a.top, static_cast<unsigned>(a.width()),
                          static_cast<unsigned>(a.height()));
        place_held_children_(r.handle);
    }
    if (show && s.damaged()) {
        rect region = s.compose();
        presenter_->put(w, s, region, compositing_);
        presenter_->set_shapes(w, s, compositing_);
    }
    set_map_state_(r, show);
}

void x11_backend::present_pending() {
    if (!pending_)
        return;
    pending_ = false;
    std::vector<hwnd> all;
    for (auto& [h, s] : surfaces_)
        all.push_back(h);
    for (hwnd h : all) {
        auto* r = desktop::find(h);
        auto s = surfaces_.find(h);
        if (r && r->native && s != surfaces_.end())
            refresh_(*r, s->second);
    }
    XFlush(d_.dpy);
}

void x11_backend::watch_compositor_() {
    std::string name = "_NET_WM_CM_S" + std::to_string(d_.screen);
    compositor_selection_ = XInternAtom(d_.dpy, name.c_str(), False);
    compositing_ = XGetSelectionOwner(d_.dpy, compositor_selection_) != None;
    int events = 0, errors = 0;
    if (!XFixesQueryExtension(d_.dpy, &events, &errors))
        return;
    fixes_event_ = events;
    XFixesSelectSelectionInput(d_.dpy, d_.root, compositor_selection_,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
}

// A compositing manager started or stopped: every picture again, for the
// other way of showing it.
void x11_backend::compositor_changed_() {
    bool now = XGetSelectionOwner(d_.dpy, compositor_selection_) != None;
    if (now == compositing_)
        return;
    compositing_ = now;
    for (auto& [h, s] : surfaces_)
        s.damage_all();
    pending_ = true;
}

// Stacks our top-level windows as the desktop orders them, from the bottom
// up: each popup goes right above the window below it (the frame, for a
// managed window). Managed windows themselves are the manager's to stack.
void x11_backend::on_zorder() {
    pending_ = true; // pictures whose layers changed order are composed again
    const auto& z = desktop::z_order();
    Window below = 0;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        auto* r = desktop::find(*it);
        if (!r || !r->native)
            continue;
        auto w = static_cast<Window>(r->native);
        if (below && !frames_.count(w)) {
            XWindowChanges c{};
            c.sibling = below;
            c.stack_mode = Above;
            XConfigureWindow(d_.dpy, w, CWSibling | CWStackMode, &c);
        }
        below = root_level_(w);
    }
    XFlush(d_.dpy);
}

void x11_backend::on_content(window_record& r) {
    on_visibility(r);
}

void x11_backend::on_title(window_record& r) {
    if (!r.native || r.is_child())
        return;
    auto w = static_cast<Window>(r.native);
    XStoreName(d_.dpy, w, r.title.c_str());
    XChangeProperty(d_.dpy, w, d_.atom.net_wm_name, d_.atom.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(r.title.data()),
                    static_cast<int>(r.title.size()));
}

void x11_backend::on_icon(window_record& r) {
    if (!r.native || r.is_child())
        return;
    platform::image::bitmap picture;
    hicon icon = r.icon_big ? r.icon_big : r.icon_small;
    if (!load_icon_picture(icon_resource_id(icon), picture) || picture.stride != picture.width * 4)
        set_icon(d_, static_cast<Window>(r.native), 0, 0, nullptr);
    else
        set_icon(d_, static_cast<Window>(r.native), picture.width, picture.height,
                 picture.pixels.data());
}

void x11_backend::on_focus(window_record* now) {
    window_record* top = shown_by_(internal::top_level_of(now));
    bool on_screen =
        top && top->native && mapped_.count(static_cast<Window>(top->native)) && !top->minimised;
    focus_.program_focus(top, on_screen);
}

void x11_backend::on_capture(window_record*) {
    update_pointer_grab_();
}

// A capture follows the mouse outside the program's windows only while a
// button is held (a drag), as on the desktop we stand in for. The layout
// also holds the capture while the pointer is merely over one of its boxes;
// an X grab then would take every press on the screen, so that the window
// manager's click-to-raise and focus and other applications' windows never
// saw one. Without a button held the pointer is left ungrabbed. A capture
// let go of while the button is still held keeps the grab until the
// release, as the desktop keeps a press's moves for the program: the window
// holding the capture can go with its box before another takes it, and the
// drag's moves and its release outside the program's windows, made
// meanwhile, must still come.
void x11_backend::update_pointer_grab_() {
    window_record* now = desktop::find(get_capture());
    now = now && now->is_child() ? now : shown_by_(now);
    const Window want = now && now->native && buttons_down_ ? static_cast<Window>(now->native) : 0;
    if (want == grabbed_ || (!want && buttons_down_))
        return;
    if (want) {
        if (XGrabPointer(d_.dpy, want, False,
                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
            return;
    } else {
        XUngrabPointer(d_.dpy, CurrentTime);
    }
    grabbed_ = want;
    XFlush(d_.dpy);
}

void x11_backend::on_cursor(hcursor cursor) {
    std::uintptr_t id = cursor_id(cursor);
    auto it = cursors_.find(id);
    if (it == cursors_.end())
        it = cursors_.emplace(id, XcursorLibraryLoadCursor(d_.dpy, cursor_name(id))).first;
    cursor_ = it->second;
    for (auto& [w, h] : by_x_)
        XDefineCursor(d_.dpy, w, cursor_);
    XFlush(d_.dpy);
}

int x11_backend::message_box(hwnd, const std::string& text, const std::string& caption,
                             unsigned flags) {
    return zenity_message_box(text, caption, flags);
}

bool x11_backend::cursor_pos(point* out) {
    Window r, c;
    int rx, ry, wx, wy;
    unsigned m;
    if (!XQueryPointer(d_.dpy, d_.root, &r, &c, &rx, &ry, &wx, &wy, &m))
        return false;
    *out = point{rx, ry};
    return true;
}

bool x11_backend::set_clipboard_text(const std::string& text) {
    return clipboard_->set_text(text);
}

bool x11_backend::get_clipboard_text(std::string* out) {
    return clipboard_->get_text(out, [this](XEvent& ev) { handle_(ev); });
}

// The manager put one of our windows into a frame of its own (or took it out
// again): remember the frame's top, to stack popups above it and to hear when
// the manager restacks it.
void x11_backend::forget_frame_(Window w) {
    auto f = frames_.find(w);
    if (f == frames_.end())
        return;
    stacked_on_.erase(f->second);
    frame_owner_.erase(f->second);
    frames_.erase(f);
}

void x11_backend::learn_frame_(Window w, Window parent) {
    forget_frame_(w);
    if (parent == d_.root)
        return;
    Window top = parent;
    for (;;) {
        Window root = 0, up = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_.dpy, top, &root, &up, &kids, &n))
            return; // gone already
        if (kids)
            XFree(kids);
        if (up == d_.root || up == 0)
            break;
        top = up;
    }
    frames_[w] = top;
    frame_owner_[top] = w;
    XSelectInput(d_.dpy, top, StructureNotifyMask);
    restack_ = true;
}

// A managed window was moved or resized; news (not the answer to a request of
// ours) reaches the desktop as a move or size made by the window manager.
void x11_backend::configured_(const XConfigureEvent& ev) {
    auto* r = desktop::find(hwnd_of_(ev.window));
    if (!r || !managed(*r) || r->minimised)
        return;
    // A synthetic event from the manager carries root coordinates; a real
    // one, coordinates in the manager's frame.
    int x = ev.x, y = ev.y;
    if (!ev.send_event && frames_.count(ev.window)) {
        Window child;
        XTranslateCoordinates(d_.dpy, ev.window, d_.root, 0, 0, &x, &y, &child);
    }
    rect actual{x, y, x + ev.width, y + ev.height};
    if (!placement_.outside_change(ev.window, actual, x_rect_(*r)))
        return;
    if (auto s = surfaces_.find(r->handle); s != surfaces_.end()) {
        // The whole picture moved: every window in it moves with it.
        int dx = actual.left - s->second.area().left, dy = actual.top - s->second.area().top;
        if (!dx && !dy)
            return;
        s->second.shift(dx, dy);
        std::vector<hwnd> moved{r->handle};
        for (auto& [h, in] : composed_)
            if (in == r->handle)
                moved.push_back(h);
        for (hwnd h : moved) {
            if (auto d = drawn_at_.find(h); d != drawn_at_.end())
                d->second = rect{d->second.left + dx, d->second.top + dy, d->second.right + dx,
                                 d->second.bottom + dy};
            if (auto* m = desktop::find(h))
                desktop::external_geometry(
                    h, rect{m->rc.left + dx, m->rc.top + dy, m->rc.right + dx, m->rc.bottom + dy});
        }
        return;
    }
    rect in = frame_insets(r->style, r->ex_style);
    desktop::external_geometry(r->handle, rect{actual.left - in.left, actual.top - in.top,
                                               actual.right + in.right, actual.bottom + in.bottom});
}

void x11_backend::wm_state_changed_(Window w) {
    auto* r = desktop::find(hwnd_of_(w));
    if (!r)
        return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    wm_state now = wm_state::withdrawn;
    if (XGetWindowProperty(d_.dpy, w, d_.atom.wm_state, 0, 2, False, d_.atom.wm_state, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 1) {
        long v = reinterpret_cast<long*>(data)[0];
        if (v == IconicState)
            now = wm_state::iconic;
        else if (v == NormalState)
            now = wm_state::normal;
    }
    if (data)
        XFree(data);
    if (wparam_t command = wm_states_.changed(w, now, r->minimised))
        post_message(r->handle, wm_syscommand, command, 0);
}

void x11_backend::key_(XKeyEvent& ev) {
    focus_.user_input(ev.time);
    // Without detectable auto-repeat the server sends a release before every
    // repeated press; the desktop reports repeats as presses alone.
    if (ev.type == KeyRelease && !detectable_repeat_ && repeat_release(d_.dpy, ev))
        return;
    const bool press = ev.type == KeyPress;
    const std::string text = press ? key_text_->of(ev) : std::string();
    unsigned vk = vk_of_event(ev, text);
    if (!vk)
        return;
    // With a window that has the keyboard, the key goes to the one that has
    // it as the key is taken from the queue: a press read in the same batch
    // and queued ahead of the key may give it to another.
    hwnd target = get_focus() ? nullptr : hwnd_of_(ev.window);
    desktop::deliver_key(target, vk, press, text);
    // Text composed by the input method comes as a press with no key behind
    // it, so no release follows: the key goes up at once.
    if (press && ev.keycode == 0)
        desktop::deliver_key(target, vk, false);
}

// Mouse input: on a picture the desktop finds the window under the pointer
// among the windows composed into it; elsewhere the X window says whose.
void x11_backend::mouse_(XEvent& ev) {
    // Motions that follow each other in the queue come as the last of them;
    // one after a button event stays after it, so that a press or release
    // is never told after a move the pointer made later.
    if (ev.type == MotionNotify) {
        XEvent next;
        while (XEventsQueued(d_.dpy, QueuedAlready) > 0 && XPeekEvent(d_.dpy, &next) &&
               next.type == MotionNotify && next.xmotion.window == ev.xmotion.window)
            XNextEvent(d_.dpy, &ev);
    }
    hwnd h = hwnd_of_(ev.xany.window);
    if (!h && !get_capture())
        return;
    hwnd target = surfaces_.count(h) ? nullptr : h;
    if (ev.type == MotionNotify) {
        desktop::deliver_mouse(target, point{ev.xmotion.x_root, ev.xmotion.y_root},
                               mouse_input::move, 0, 0);
        return;
    }
    focus_.user_input(ev.xbutton.time);
    point p{ev.xbutton.x_root, ev.xbutton.y_root};
    unsigned b = ev.xbutton.button;
    if (b == Button4 || b == Button5) {
        if (ev.type == ButtonPress)
            desktop::deliver_mouse(target, p, mouse_input::wheel, 0,
                                   b == Button4 ? wheel_delta : -wheel_delta);
        return;
    }
    int button = b == Button1 ? 0 : b == Button2 ? 1 : b == Button3 ? 2 : -1;
    if (button < 0)
        return;
    if (ev.type == ButtonPress)
        buttons_down_ |= 1u << button;
    else
        buttons_down_ &= ~(1u << button);
    desktop::deliver_mouse(target, p, ev.type == ButtonPress ? mouse_input::down : mouse_input::up,
                           button, 0, static_cast<std::uint32_t>(ev.xbutton.time));
    update_pointer_grab_();
}

void x11_backend::handle_(XEvent& ev) {
    if (clipboard_->handle(ev) || key_text_->filter(ev))
        return;
    if (fixes_event_ >= 0 && ev.type == fixes_event_ + XFixesSelectionNotify) {
        compositor_changed_();
        return;
    }
    switch (ev.type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
        mouse_(ev);
        return;
    case KeyPress:
    case KeyRelease:
        key_(ev.xkey);
        return;
    case Expose: {
        if (ev.xexpose.count != 0)
            return;
        auto* r = desktop::find(hwnd_of_(ev.xexpose.window));
        if (!r)
            return;
        if (auto s = surfaces_.find(r->handle); s != surfaces_.end()) {
            s->second.damage_all();
            pending_ = true;
        } else if (!r->is_layered()) {
            invalidate_rect(r->handle, nullptr, true);
        }
        return;
    }
    case ConfigureNotify: {
        const XConfigureEvent& c = ev.xconfigure;
        bool frame = frame_owner_.count(c.window) != 0;
        auto* r = frame ? nullptr : desktop::find(hwnd_of_(c.window));
        // A managed window (its frame, under a manager) that someone else
        // restacked: our popups go back to their places above it.
        if ((frame || (r && managed(*r) && !frames_.count(c.window))) && !c.send_event) {
            auto below = stacked_on_.find(c.window);
            if (below == stacked_on_.end() || below->second != c.above) {
                stacked_on_[c.window] = c.above;
                restack_ = true;
            }
        }
        if (!frame)
            configured_(c);
        return;
    }
    case ReparentNotify:
        if (hwnd_of_(ev.xreparent.window))
            learn_frame_(ev.xreparent.window, ev.xreparent.parent);
        return;
    case MapNotify:
        if (by_x_.count(ev.xmap.window))
            restack_ = true;
        return;
    case DestroyNotify:
        if (auto f = frame_owner_.find(ev.xdestroywindow.window); f != frame_owner_.end())
            forget_frame_(f->second);
        return;
    case PropertyNotify:
        if (ev.xproperty.atom == d_.atom.wm_state)
            wm_state_changed_(ev.xproperty.window);
        return;
    case ClientMessage:
        if (ev.xclient.message_type != d_.atom.wm_protocols)
            return;
        if (static_cast<Atom>(ev.xclient.data.l[0]) == d_.atom.wm_delete_window)
            desktop::external_close(hwnd_of_(ev.xclient.window));
        else if (static_cast<Atom>(ev.xclient.data.l[0]) == d_.atom.wm_take_focus)
            focus_.take_focus(ev.xclient.window, static_cast<Time>(ev.xclient.data.l[1]));
        return;
    default:
        return;
    }
}

} // namespace platform::win::x11

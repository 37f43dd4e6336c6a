#include "platform/win/x11/x11_focus.h"

#include "platform/win/x11/x11_wm_hints.h"

namespace platform::win::x11 {
namespace {

// Popups that never take the focus: the mouse passes through them, or they
// say they are never activated.
bool takes_keys(const window_record& r) {
    return !r.is_mouse_transparent() && !(r.ex_style & ws_ex_noactivate);
}

} // namespace

Window keyboard_focus::focused_() const {
    Window w = None;
    int revert = 0;
    XGetInputFocus(d_.dpy, &w, &revert);
    return w;
}

void keyboard_focus::program_focus(const window_record* top, bool on_screen) {
    waiting_ = 0;
    if (!top || !top->native || !takes_keys(*top))
        return;
    if (on_screen)
        give_(*top);
    else
        waiting_ = static_cast<Window>(top->native);
}

void keyboard_focus::shown(const window_record& top) {
    if (waiting_ && waiting_ == static_cast<Window>(top.native)) {
        waiting_ = 0;
        give_(top);
    }
}

void keyboard_focus::give_(const window_record& top) {
    auto w = static_cast<Window>(top.native);
    Window now = None;
    int revert = RevertToParent;
    XGetInputFocus(d_.dpy, &now, &revert);
    if (now == w)
        return;
    if (!managed(top)) {
        if (!popup_) {
            given_back_ = now;
            given_back_revert_ = revert;
        }
        popup_ = w;
        XSetInputFocus(d_.dpy, w, RevertToParent, CurrentTime);
        XFlush(d_.dpy);
        return;
    }
    popup_ = 0;
    if (!window_manager_running(d_)) {
        XSetInputFocus(d_.dpy, w, RevertToPointerRoot, CurrentTime);
        XFlush(d_.dpy);
        return;
    }
    // Source 1: an application asks; the manager weighs it against what the
    // user is doing, with the time of our latest user input.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = d_.atom.net_active_window;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;
    ev.xclient.data.l[1] = static_cast<long>(user_time_);
    ev.xclient.data.l[2] = static_cast<long>(now);
    XSendEvent(d_.dpy, d_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d_.dpy);
}

void keyboard_focus::leaving(Window w) {
    if (waiting_ == w)
        waiting_ = 0;
    if (!popup_ || popup_ != w)
        return;
    popup_ = 0;
    if (focused_() != w)
        return; // the focus moved on already
    int before = x_error_count();
    XSetInputFocus(d_.dpy, given_back_, given_back_revert_, CurrentTime);
    XSync(d_.dpy, False);
    if (x_error_count() != before) // that window is gone or hidden by now
        XSetInputFocus(d_.dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
}

void keyboard_focus::take_focus(Window w, Time when) {
    popup_ = 0;
    XSetInputFocus(d_.dpy, w, RevertToParent, when);
    XFlush(d_.dpy);
}

} // namespace platform::win::x11

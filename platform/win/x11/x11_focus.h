// The keyboard on X: the window the program gives the focus gets the keys.
// A managed window is activated through the window manager
// (_NET_ACTIVE_WINDOW; it offers the focus back with WM_TAKE_FOCUS); a popup
// is override-redirect, which no manager focuses, so it takes the focus
// itself while it holds it and gives it back to where it was when it goes.
// Without a window manager the focus is set directly.
#pragma once

#include "platform/win/desktop.h"
#include "platform/win/x11/x11_display.h"

namespace platform::win::x11 {

class keyboard_focus {
public:
    explicit keyboard_focus(const display& d) : d_(d) {}

    // The program focused a window shown by the top-level X window of `top`
    // (null: the focus was taken away); `on_screen` says whether that X
    // window is. A window not yet on screen gets the keyboard when it is
    // shown.
    void program_focus(const window_record* top, bool on_screen);
    // A top-level window came on screen.
    void shown(const window_record& top);
    // A top-level window leaves the screen (hidden, minimised or destroyed):
    // focus that a popup took goes back.
    void leaving(Window w);
    // The window manager offers the focus (WM_TAKE_FOCUS).
    void take_focus(Window w, Time when);
    // Time of the user's latest key or button, for activation requests.
    void user_input(Time when) { user_time_ = when; }

private:
    void give_(const window_record& top);
    Window focused_() const;

    const display& d_;
    Window waiting_ = 0;    // focused before it was shown
    Window popup_ = 0;      // a popup that took the focus
    Window given_back_ = 0; // where the popup's focus goes back to
    int given_back_revert_ = RevertToParent;
    Time user_time_ = CurrentTime;
};

} // namespace platform::win::x11

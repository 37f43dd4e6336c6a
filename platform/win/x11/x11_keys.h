// Keys between X and the desktop: key symbols to virtual key codes and back,
// the text a key press types, and auto-repeat reported as the desktop reports
// it (key downs only, no key up between repeats).
#pragma once

#include <string>

#include <X11/Xlib.h>

namespace platform::win::x11 {

// The virtual key code of a key symbol; 0 for keys the desktop does not map.
unsigned vk_of(KeySym sym);
// The key symbol that types a virtual key code; NoSymbol for unmapped codes.
KeySym keysym_of(unsigned vk);

// The virtual key code of a key event: its unshifted key symbol's, or
// vk_packet for a key without a code of its own that types text (a letter of
// another alphabet, a composed character). `text` is what the press types;
// a release asks the plain lookup whether the key types anything.
unsigned vk_of_event(XKeyEvent& ev, const std::string& text);

// The text of key presses (UTF-8), as the keyboard layout gives it, through
// an input context of the local input method, which also composes dead keys
// and compose sequences. Without one, the plain lookup (Latin-1) is used.
class key_text {
public:
    explicit key_text(Display* dpy);
    ~key_text();
    key_text(const key_text&) = delete;
    key_text& operator=(const key_text&) = delete;

    // Whether the input method took a key event (a dead key, or one step of
    // a compose sequence): it goes no further. The composed text comes later
    // as a key press without a key code.
    bool filter(XEvent& ev);
    // What a key press types.
    std::string of(XKeyEvent& press);

private:
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    Window focus_ = 0;
};

// Asks the server to send no key release between auto-repeated presses.
// False when the server cannot; repeat_release() then finds such releases.
bool ask_detectable_auto_repeat(Display* dpy);
// Whether a key release is one half of an auto-repeat pair: the next event
// already queued is a press of the same key at the same time.
bool repeat_release(Display* dpy, const XKeyEvent& release);

} // namespace platform::win::x11

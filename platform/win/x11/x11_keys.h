// Keys between X and the desktop: key symbols to virtual key codes and back,
// and auto-repeat reported as the desktop reports it (key downs only, no key
// up between repeats).
#pragma once

#include <X11/Xlib.h>

namespace platform::win::x11 {

// The virtual key code of a key symbol; 0 for keys the desktop does not map.
unsigned vk_of(KeySym sym);
// The key symbol that types a virtual key code; NoSymbol for unmapped codes.
KeySym keysym_of(unsigned vk);

// Asks the server to send no key release between auto-repeated presses.
// False when the server cannot; repeat_release() then finds such releases.
bool ask_detectable_auto_repeat(Display* dpy);
// Whether a key release is one half of an auto-repeat pair: the next event
// already queued is a press of the same key at the same time.
bool repeat_release(Display* dpy, const XKeyEvent& release);

} // namespace platform::win::x11

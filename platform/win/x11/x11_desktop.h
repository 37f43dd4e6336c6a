// The X11 back end of the window-system stand-in, and what its smoke tests
// need from it: a screenshot of the root window, XTest input and the X
// windows behind window records.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/headless/headless_desktop.h"
#include "platform/win/win_types.h"

namespace platform::win::x11 {

// The exit code of a program on the X11 back end whose connection to the X
// server is lost: it says so on stderr and ends at once, without running
// static destructors.
constexpr int lost_connection_exit_code = 69;

// Makes the X11 back end current; false (and nothing changed) when the
// display in DISPLAY cannot be opened.
bool activate();
bool active();
// Whether a compositing manager runs on the screen (transparent pixels of
// layered windows then show what is below them).
bool compositing();
// Whether a window manager runs on the screen.
bool window_manager();
// Waits (at most a few seconds) until a window manager runs and takes new
// windows into its care: one that is still starting can miss a window mapped
// meanwhile. False when none does.
bool wait_for_window_manager();
// Flushes requests and turns pending X events into messages.
void sync();
// The X window that shows a window (0 for none), for asking the server about
// it: its own, or the one of the window whose picture it is composed into.
unsigned long x_window(hwnd window);
// The root window as premultiplied BGRA (opaque).
headless::image screenshot();
// The same of the display in DISPLAY, over a connection of its own, for a
// test that looks at another program's windows; empty when the display
// cannot be opened.
headless::image screenshot_of_display();
// The rectangle on the screen of the largest shown top-level window of the
// process `pid` (its _NET_WM_PID) on the display in DISPLAY, over a
// connection of its own, for a test that drives another program; false
// when it has none.
bool largest_window_of_process(int pid, rect* out);
// XTest input at screen points. Buttons: 0 left, 1 middle, 2 right.
void fake_motion(point screen);
void fake_button(int button, bool down);
// One wheel step away from (true) or towards (false) the user.
void fake_wheel(bool away);
// A key given by its virtual key code (letters, digits and the keys the
// back end maps).
void fake_key(unsigned vk, bool down);

} // namespace platform::win::x11

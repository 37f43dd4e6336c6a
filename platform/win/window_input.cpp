// Where input goes: keyboard focus, mouse capture and the cursor position.
#include "platform/win/window_api.h"

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

// The new focus is stored before either message goes out, so a wm_killfocus handler that calls
// get_focus already sees the new window. Null clears the focus; a handle without a record changes
// nothing.
hwnd set_focus(hwnd window) {
    hwnd old = st().focus;
    if (window && !desktop::find(window))
        return nullptr;
    if (old == window)
        return old;
    st().focus = window;
    if (auto* o = desktop::find(old))
        call_proc(o, wm_killfocus, reinterpret_cast<wparam_t>(window), 0);
    // Looked up only now, because the wm_killfocus handler may have destroyed the window that was
    // to get the focus.
    if (auto* n = desktop::find(window))
        call_proc(n, wm_setfocus, reinterpret_cast<wparam_t>(old), 0);
    return old;
}

hwnd get_focus() {
    return st().focus;
}

// ====================================================================== capture
hwnd set_capture(hwnd window) {
    hwnd old = st().capture;
    // A window without a record leaves the capture as it was; giving it up is done through
    // release_capture.
    if (!desktop::find(window))
        return old;
    if (old == window)
        return old;
    st().capture = window;
    current_backend().on_capture(desktop::find(window));
    if (auto* o = desktop::find(old))
        call_proc(o, wm_capturechanged, 0, reinterpret_cast<lparam_t>(window));
    return old;
}

bool release_capture() {
    if (st().capture)
        release_capture_of_(st().capture);
    return true;
}

hwnd get_capture() {
    // A stored handle whose window is gone reads as no capture.
    return desktop::find(st().capture) ? st().capture : nullptr;
}

bool get_cursor_pos(point* out) {
    if (!out)
        return false;
    return current_backend().cursor_pos(out);
}

} // namespace platform::win

// The two back ends of the window-system stand-in behind one interface.
// The desktop (desktop.h) keeps every window as a record and runs the message
// queues; a back end shows the records (an X server, or an in-memory
// compositor), supplies the clock and turns its input into desktop calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/win_types.h"

namespace platform::win {

struct window_record;

class backend {
public:
    virtual ~backend() = default;
    virtual const char* name() const = 0;
    virtual size screen_size() const = 0;
    // The part of the screen that windows may take (without the panels and
    // docks of the desktop); the whole screen by default.
    virtual rect work_area() const {
        size s = screen_size();
        return rect{0, 0, s.cx, s.cy};
    }
    // Milliseconds of the clock that drives message times and timers.
    virtual std::uint64_t now_ms() = 0;

    // Turns pending input into desktop calls without blocking (UI thread).
    virtual void poll_events() {}
    // Blocks until input arrives, wake() is called or the timeout passes.
    virtual void wait_events(int timeout_ms) = 0;
    // Any thread: ends a wait_events of the UI thread.
    virtual void wake() = 0;

    // What changed on the desktop; the records are already up to date.
    virtual void on_create(window_record&) {}
    virtual void on_destroy(window_record&) {}
    virtual void on_geometry(window_record&) {}
    virtual void on_visibility(window_record&) {}
    virtual void on_zorder() {}
    virtual void on_content(window_record&) {}
    virtual void on_title(window_record&) {}
    // The window's small or big icon changed.
    virtual void on_icon(window_record&) {}
    // The program gave the keyboard focus to a window (null: to none).
    virtual void on_focus(window_record* now) { (void)now; }
    virtual void on_capture(window_record* now) { (void)now; }
    virtual void on_cursor(hcursor cursor) { (void)cursor; }

    virtual int message_box(hwnd owner, const std::string& text, const std::string& caption,
                            unsigned flags) = 0;
    virtual bool cursor_pos(point* out) = 0;

    // Clipboard text (UTF-8).
    virtual bool set_clipboard_text(const std::string& text) = 0;
    virtual bool get_clipboard_text(std::string* out) = 0;
};

enum class backend_kind { x11, headless };

// QUARLO_PLATFORM=x11|headless; otherwise x11 when DISPLAY is set, else headless.
backend_kind default_backend_kind();
// The back end in use; the default one is made on first use (an x11 back end
// that cannot open its display falls back to headless, with a warning).
backend& current_backend();
// Replaces the back end. Only allowed while no window exists (throws
// std::logic_error otherwise); resets queues, timers, capture and classes.
void install_backend(std::unique_ptr<backend> b);
// Makes an x11 back end for the display in DISPLAY; null when it cannot open it.
std::unique_ptr<backend> make_x11_backend();

} // namespace platform::win

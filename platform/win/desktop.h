// The desktop of the window-system stand-in: every window as a record, the
// z-order, capture, focus, timers and the per-thread message queues. Back ends
// read the records to show them and feed input through deliver_mouse and
// deliver_key. Only the back ends and the sources of platform/win include it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/win_types.h"

namespace platform::win {

struct class_record {
    window_class wc;
    std::string name;
};

struct window_record {
    hwnd handle = nullptr;
    std::shared_ptr<class_record> cls;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    hwnd parent = nullptr; // a child's parent
    hwnd owner = nullptr;  // an owned top-level window's owner
    rect rc;               // screen coordinates, or the parent's client coordinates for a child
    rect normal_rc;        // the rectangle to restore after minimise or maximise
    bool visible = false;
    bool minimised = false;
    bool maximised = false;
    bool enabled = true;
    bool destroying = false;
    // Hidden because its owner was minimised; shown again when the owner is
    // restored.
    bool hidden_with_owner = false;
    wndproc proc = nullptr;
    std::intptr_t user_data = 0;
    std::map<std::string, void*> props;
    std::string title;
    hicon icon_small = nullptr;
    hicon icon_big = nullptr;
    hmenu menu = nullptr;
    std::thread::id thread;
    std::vector<hwnd> children; // topmost first

    // Layered content: premultiplied BGRA, content_w x content_h. The
    // window's own copy, tightly packed (`pixels`), or, while `shared_pixels`
    // holds them unchanged, the caller's pixels from `shared_content` with
    // rows `shared_stride` bytes apart.
    std::vector<std::uint8_t> pixels;
    std::shared_ptr<const void> shared_pixels;
    const std::uint8_t* shared_content = nullptr;
    int shared_stride = 0;
    int content_w = 0;
    int content_h = 0;
    const std::uint8_t* content_row(int y) const {
        return shared_pixels ? shared_content + static_cast<std::size_t>(y) * shared_stride
                             : pixels.data() + static_cast<std::size_t>(y) * content_w * 4;
    }
    std::uint8_t constant_alpha = 255;
    bool has_content = false;

    // Painting state of framed windows (client coordinates).
    bool invalid = false;
    bool erase_pending = false;
    rect invalid_rc;
    int erase_count = 0; // background erasures by the default procedure

    std::uintptr_t native = 0; // the back end's own handle (an X window id)

    bool is_child() const { return (style & ws_child) != 0; }
    bool is_layered() const { return (ex_style & ws_ex_layered) != 0; }
    bool is_mouse_transparent() const {
        return (ex_style & (ws_ex_layered | ws_ex_transparent)) ==
               (ws_ex_layered | ws_ex_transparent);
    }
};

// Frame insets of a window style: the distance from each side of the window
// rectangle to the client rectangle. Layered windows have none.
rect frame_insets(std::uint32_t style, std::uint32_t ex_style);
constexpr int caption_height = 23;

enum class mouse_input { move, down, up, wheel };

// WM_SHOWWINDOW's status when an owner's minimise or restore hides or shows
// the windows it owns.
constexpr lparam_t sw_parentclosing = 1;
constexpr lparam_t sw_parentopening = 3;

namespace desktop {

window_record* find(hwnd window);
// Top-level windows, topmost first.
const std::vector<hwnd>& z_order();
// Window and client rectangles in screen coordinates.
rect screen_window_rect(const window_record& r);
rect screen_client_rect(const window_record& r);
// Whether the window and every parent are visible and not minimised.
bool shown_on_screen(const window_record& r);
// Alpha of a layered window's content at a point relative to its window
// rectangle, after the constant alpha; 255 for other windows.
int layered_alpha_at(const window_record& r, int x, int y);

// The window the desktop would give a mouse event at a screen point: capture
// first, otherwise by z-order, skipping hidden, disabled and mouse-transparent
// windows and fully transparent pixels of layered windows.
hwnd route_point(point screen);

// Input from a back end. `target` null routes by route_point; the capture
// window takes every mouse event. Buttons: 0 left, 1 middle, 2 right.
// `made_ms` is when the input was made, in milliseconds of the back end's
// input clock (the X server's time): two presses make a double click by
// these times, not by when the program reads them, which on a busy program
// may be long after. Without it, the time it is delivered.
void deliver_mouse(hwnd target, point screen, mouse_input kind, int button, int wheel,
                   std::optional<std::uint32_t> made_ms = std::nullopt);
// `text` (UTF-8) is what a key press types as the keyboard layout gives it;
// empty for keys that type nothing and for keys injected without text, which
// are typed from their key code.
void deliver_key(hwnd target, unsigned vk, bool down, std::string_view text = {});
// A managed window moved or was resized by the window manager.
void external_geometry(hwnd window, rect screen_rc);
// The window manager asks to close a window (its close box).
void external_close(hwnd window);
point last_cursor_pos();

// Destroys every window and resets queues, timers and capture (used when a back
// end is replaced).
void reset();
std::size_t window_count();

} // namespace desktop
} // namespace platform::win

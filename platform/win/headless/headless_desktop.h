// The in-memory desktop for tests: windows are records, a compositor blends
// the visible windows in z-order onto a screen image, input is injected at
// screen points and routed as the desktop routes it, timers run from an
// injectable clock and message boxes go to a recorder and a scripted responder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/win_types.h"

namespace platform::win::headless {

// A premultiplied BGRA image (bytes B, G, R, A; rows top-down, no padding).
struct image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    // The pixel at (x, y) as 0xAARRGGBB.
    std::uint32_t pixel(int x, int y) const;
};

struct message_box_record {
    hwnd owner = nullptr;
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

struct options {
    int screen_width = 1280;
    int screen_height = 1024;
    std::uint32_t desktop_color = 0xFF203040; // 0xAARRGGBB, opaque
};

// Makes the headless desktop the current back end (destroying any window
// left by an earlier user) and returns to the real clock.
void activate(const options& o = options());
bool active();

// The clock of message times and timers. A test sets its own and moves it.
void set_clock(std::function<std::uint64_t()> now_ms);
// A clock that moves only when told to.
struct manual_clock {
    std::uint64_t now = 1000;
    void install();
    void advance(std::uint64_t ms) { now += ms; }
};

// Input at screen points. Buttons: 0 left, 1 middle, 2 right.
void mouse_move(point screen);
void mouse_down(point screen, int button = 0);
void mouse_up(point screen, int button = 0);
void click(point screen, int button = 0);
void wheel(point screen, int delta);
// A key by its virtual key code. `text` (UTF-8) is what the press types as
// the keyboard layout gives it ("<" for Shift and the comma key); without it
// the key types what its code types on a US keyboard.
void key(unsigned vk, bool down, const std::string& text = {});

// The screen as the compositor draws it now.
image screen();
// Writes an image as an RGBA PNG (colours un-premultiplied).
bool save_png(const image& img, const std::string& path);

std::vector<message_box_record> message_boxes();
void clear_message_boxes();
// Answers message boxes; without one every box answers idok.
void set_message_box_responder(std::function<int(const message_box_record&)> responder);

// How often the default procedure erased the window's background.
int erase_count(hwnd window);

} // namespace platform::win::headless

// Internal state of the desktop shared by its source files: the window
// table, the per-thread queues, timers, capture and focus, and the steps that
// several calls share. Nothing outside platform/win includes this header.
#pragma once

#include <bitset>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win/desktop.h"

namespace platform::win::internal {

struct sent_item {
    hwnd window;
    unsigned number;
    wparam_t wparam;
    lparam_t lparam;
    std::promise<lresult_t> result;
};

// A posted message. A key from the keyboard is for the window that has the
// keyboard when the message is taken from the queue, as the desktop this
// imitates routes it: a press queued ahead of the key that moves the
// keyboard takes the key along. `m.window` had it when the key came, and
// gets it when no window of the thread has it then.
struct queued_msg {
    msg m;
    bool to_focus = false;
};

struct thread_queue {
    std::mutex m;
    std::deque<queued_msg> posted;
    std::deque<sent_item*> sent;
    bool quit = false;
    int quit_code = 0;
};

struct timer_record {
    hwnd window;
    std::uintptr_t id;
    unsigned interval;
    std::uint64_t due;
    timerproc proc;
    std::thread::id thread;
};

struct menu_record {
    struct item {
        unsigned id;
        std::uintptr_t data;
        hmenu submenu;
    };
    std::vector<item> items;
};

struct state {
    std::mutex m; // guards windows and queues against other threads
    std::unique_ptr<backend> be;
    std::map<hwnd, std::unique_ptr<window_record>> windows;
    std::map<std::thread::id, std::shared_ptr<thread_queue>> queues;
    std::map<std::string, std::shared_ptr<class_record>> classes;
    std::map<hmenu, std::unique_ptr<menu_record>> menus;
    std::map<hcursor, std::uintptr_t> cursors;
    std::map<hicon, std::uintptr_t> icons;
    std::vector<hwnd> z; // top-level windows, topmost first
    std::vector<timer_record> timers;
    std::uintptr_t next_handle = 0x10000;
    std::uintptr_t next_timer_id = 1;
    hwnd capture = nullptr;
    hwnd focus = nullptr;
    hcursor cursor = nullptr;
    point cursor_pos;
    unsigned buttons = 0; // mk_* flags of the pressed buttons
    // The window the held buttons were pressed on: the desktop keeps the
    // pointer's moves and the release for it until every button is up.
    hwnd pressed_window = nullptr;
    bool shift = false;
    bool control = false;
    std::bitset<256> keys_down; // virtual keys pressed and not yet released
    // Double-click tracking.
    hwnd last_down_window = nullptr;
    int last_down_button = -1;
    std::uint32_t last_down_time = 0;
    point last_down_pt;
    int default_cascade = 0;
};

state& st();
std::uintptr_t new_handle_value();
std::shared_ptr<thread_queue> queue_of(std::thread::id id);
std::shared_ptr<thread_queue> my_queue();
std::uint32_t now32();
lresult_t call_proc(window_record* r, unsigned number, wparam_t wp, lparam_t lp);
window_record* top_level_of(window_record* r);
// The record of a window, or null after setting error_invalid_window_handle:
// the lookup of every call that fails on a missing window.
window_record* find_or_fail_(hwnd window);
// Windows owned (directly or through other owned windows) by h, in z-order.
std::vector<hwnd> owned_by(hwnd h);
void erase_from(std::vector<hwnd>& v, hwnd h);
// z-order steps
void raise_(window_record* r);
void lower_(window_record* r);
void place_below_(window_record* r, hwnd after);
// Marks a framed window for painting (layered windows never paint).
void invalidate_(window_record* r, bool erase);
void send_size_move_(window_record* r, wparam_t kind);
void set_rect_(window_record* r, rect rc);
void release_capture_of_(hwnd h);
void send_destroy_(hwnd h);
void send_ncdestroy_(hwnd h);
// The characters a key press types: the keyboard's text when it gave one,
// otherwise what the key code types on a US keyboard. With Control held a
// letter types its control character (ctrl+a is 0x01) and nothing printable
// is typed.
std::u32string typed_(unsigned vk, bool shift, bool control, std::u32string_view text);
// Queues
void post_to_(const std::shared_ptr<thread_queue>& q, const msg& m, bool to_focus = false);
void post_input_(window_record* r, unsigned number, wparam_t wp, lparam_t lp, point screen,
                 std::optional<std::u32string> typed = std::nullopt, bool to_focus = false);

} // namespace platform::win::internal

// One translated window message: a handled flag, the message record and one
// of twelve kinds of typed payload.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "platform/win/win_types.h"

namespace notus::impl {

using platform::win::hwnd;
using platform::win::lparam_t;
using platform::win::wparam_t;

struct message_record {
    hwnd window = nullptr;
    unsigned message = 0;
    wparam_t wparam = 0;
    lparam_t lparam = 0;
    platform::win::paint_struct paint; // filled by begin_paint for WM_PAINT
    // Where the cursor was on the screen when a mouse message was posted;
    // empty for messages that did not come through the message loop.
    std::optional<platform::win::point> posted_at;
};

struct mouse_action {
    enum : int { move = 0, double_click = 2, button_down = 3, button_up = 4, wheel = 5 };
};
struct mouse_button {
    enum : int { left = 0, middle = 1, right = 2 };
};
struct syscommand {
    enum : int { close = 0, restore = 4, maximize = 6, minimize = 7 };
};

struct native_event {
    message_record message;
};
struct mouse_event {
    int action = mouse_action::move;
    int button = mouse_button::left;
    int x = 0;
    int y = 0;
    int wheel_delta = 0;
    // The pointer's screen position when the message was posted: a message
    // that waited in the queue while its window moved still says where the
    // pointer was. Empty for events made without a queued message.
    std::optional<platform::win::point> screen;
};
struct key_event {
    int pressed = 0;  // 1 key down, 0 key up
    unsigned key = 0; // virtual key code
};
struct size_event {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
struct reserved_event { // never produced
    int first = 0;
    int second = 0;
};
struct paint_event {
    platform::win::hdc dc = nullptr;
    std::vector<void*> objects; // left empty by the translation
    platform::win::rect update;
    platform::win::rect client;
    int item_state = 0; // owner-drawn items: 4 checked, 8 disabled, 1 focus, 2 selected, 0 none
    std::uintptr_t item_data = 0;
    unsigned item_id = 0;
    bool erase = false; // WM_ERASEBKGND
};
struct syscommand_event {
    int command = syscommand::close;
};
struct menu_event {
    int kind = 0; // 0 WM_MENUSELECT, 1 WM_COMMAND, 2 WM_INITMENU or WM_INITMENUPOPUP
};
struct command_event {
    int kind = 0; // 0 click, 1 double click
};
struct state_event {
    int state =
        0; // 0 dialog initialised, 1 destroyed, 2 focus gained, 3 focus lost, 4 text changed
};
struct timer_event {
    std::uintptr_t id = 0;
};
struct user_event {
    wparam_t wparam = 0;
    lparam_t lparam = 0;
};

using event_kind =
    std::variant<native_event, mouse_event, key_event, size_event, reserved_event, paint_event,
                 syscommand_event, menu_event, command_event, state_event, timer_event, user_event>;

// The private message that carries kind 11 (WM_USER + 142).
constexpr unsigned user_message = 0x48E;

struct event {
    bool handled = false;
    message_record message;
    event_kind kind;
};

// Fills the event's kind from its message record.
void translate_message(event& e);

} // namespace notus::impl

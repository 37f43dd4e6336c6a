// The codes of pui::mouse_event that the controls read.
#pragma once

#include "windowing/boxes/box_events.h"

namespace bat::bc::mouse {

// `action`: pui::mouse_event's codes by the names the controls use.
constexpr int act_move = pui::mouse_event::act_move;
constexpr int act_unsent_double_click = pui::mouse_event::act_unsent_double_click;
constexpr int act_double_click = pui::mouse_event::act_double_click;
constexpr int act_down = pui::mouse_event::act_down;
constexpr int act_up = pui::mouse_event::act_up;
constexpr int act_wheel = pui::mouse_event::act_wheel;
constexpr int act_wheel_again = pui::mouse_event::act_wheel_again;

// `button`.
constexpr int left_button = 0;

// A press that places: button down or a double click.
constexpr bool is_press(int action) {
    return action == act_down || action == act_double_click || action == act_unsent_double_click;
}

} // namespace bat::bc::mouse

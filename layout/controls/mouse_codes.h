// The codes of pui::mouse_event that the controls read.
#pragma once

namespace bat::bc::mouse {

// `action`: 1 is never sent by the window system but counts as a double
// click wherever a double click counts.
constexpr int act_move = 0;
constexpr int act_double_click = 2;
constexpr int act_down = 3;
constexpr int act_up = 4;
constexpr int act_wheel = 5;
constexpr int act_wheel_again = 6; // the second delivery of one wheel event

// `button`.
constexpr int left_button = 0;

// A press that places: button down or a double click.
constexpr bool is_press(int action) {
    return action == act_down || action == act_double_click || action == 1;
}

} // namespace bat::bc::mouse

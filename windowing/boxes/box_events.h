// What boxes report through their callbacks, and the block of nine callback
// slots that a box copies from the layout node it was made from.
#pragma once

#include "core/xml/node_state.h"
#include "windowing/boxes/world_params.h"

#include <functional>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>

namespace pui {

// A mouse event delivered to a box (slot 0) and to the layout's observer.
struct mouse_event {
    // The `action` codes: the window system's (notus::impl::mouse_action)
    // and the wheel's second delivery. 1 is never sent but counts as a
    // double click wherever a double click counts.
    enum action_code : std::int32_t {
        act_move = 0,
        act_unsent_double_click = 1,
        act_double_click = 2,
        act_down = 3,
        act_up = 4,
        act_wheel = 5,
        act_wheel_again = 6, // the second delivery of one wheel event
    };

    std::string id;          // id of the box
    std::int32_t action = 0; // an action_code
    std::int32_t button = 0; // 0 left, 1 middle, 2 right, 3 wheel
    bool inside = false;     // the pointer is over an opaque pixel of the box
    std::int32_t wheel = 0;  // notches; a turn away from the user gives -1
    std::int32_t x = 0;      // pointer position in screen pixels
    std::int32_t y = 0;
    float local_x = 0.f; // pointer position in world units relative to the box
    float local_y = 0.f;
    world_params world; // the box's parameters, x and y being the pointer's
};

// Close (2), minimise (3) or restore (4), sent to the root box (slot 1).
struct state_change {
    std::string id;
    std::int32_t state = 0;
};

// A text selection made in a page (slot 2).
struct selection {
    std::string id;
    std::int32_t flags = 0;
    std::string text;       // UTF-8
    std::string html;       // UTF-8
    pixel_point screen_pos; // of the mouse event that ended the selection
    world_point rel_pos_;
    std::int32_t start_tag_pos = 0; // position marker of the element where the selection starts
    std::int32_t start_offset = 0;  // characters from that element's start
    std::int32_t end_tag_pos = 0;
    std::int32_t end_offset = 0;
};

// The extent a page reports (slot 5), screen pixels.
struct extent_info {
    std::int32_t content_width = 0;
    std::int32_t content_height = 0;
    std::int32_t scroll_top = 0;
    std::int32_t view_width = 0;
    std::int32_t view_height = 0;
};

// The page count a page reports after laying out its content (slot 6).
// A page cut only as far as a request needed reports a partial count: the
// pages cut so far and the one known to follow them, enough to know that a
// next page exists but no count of the content's pages.
struct pagination_count {
    std::int32_t pages = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool partial = false;
};

// The nine callback slots, in slot order. An empty slot is never called.
// They have the same types as the slots of a layout node's state, so a box
// copies them from its node slot by slot.
using mouse_callback = std::function<void(const mouse_event&)>;
using state_callback = std::function<void(const state_change&)>;
using selection_callback = std::function<void(const selection&)>;
using loaded_callback = std::function<void()>;
using navigate_callback =
    std::function<void(const std::string& url, const std::map<std::string, std::string>& fields)>;
using extent_callback = std::function<void(const extent_info&)>;
using pagination_callback = std::function<void(const pagination_count&)>;
using rendered_callback = std::function<void(const std::string& id)>;
using error_text_callback = std::function<void(const std::string& text)>;

using box_callbacks = std::tuple<mouse_callback, state_callback, selection_callback,
                                 loaded_callback, navigate_callback, extent_callback,
                                 pagination_callback, rendered_callback, error_text_callback>;

// A box copies the whole block from its layout node in one assignment.
static_assert(std::is_same_v<box_callbacks, bat::node_state::callback_slots>,
              "box callbacks and layout node callbacks must be the same type");

// Slot numbers, for std::get.
enum callback_slot : std::size_t {
    mouse_slot = 0,
    state_slot = 1,
    selection_slot = 2,
    loaded_slot = 3,
    navigate_slot = 4,
    extent_slot = 5,
    pagination_slot = 6,
    rendered_slot = 7,
    error_text_slot = 8,
};

} // namespace pui

// Scroll bars made of layout boxes.
//
// A bar keeps a position from 0 to 1 (left or top end to right or bottom
// end) and shows it by rewriting two coordinates of its layout: the far edge
// of its `pos` spacer, against which the layout places the `thumb`, and the
// extent of its `thumb_size` box, which gives the thumb its length. A click
// on the track jumps there; a press on the thumb starts a drag. Each change
// made with the mouse is posted to the owner's position callback with a flag
// that tells a jump (true) from a drag step (false).
//
// The thumb is never shorter than its end caps (`start` and `end`, or
// `bottom` and `top`): the bar measures them in the main window's composed
// box tree. Until it has measured them once, the thumb travels the whole
// free range.
//
// hscroll and vscroll are twins; scroll_bar holds what they share, with the
// axis as a flag.
#pragma once

#include "layout/controls/control.h"
#include "windowing/boxes/box_events.h"

#include <functional>

namespace bat::bc {

struct scroll_bar : control {
    using position_callback = std::function<void(float position, bool jump)>;

    ~scroll_bar() override;

    // Sets the part of the track the thumb can travel (1 - visible part of
    // the content), clamped to 0..1, sizes the thumb and draws it again.
    void set_free_range(float range);
    // The thumb's length as a fraction of the track; measures the end caps
    // when the main window's box tree has them.
    float thumb_length();
    // Moves the thumb to `value` clamped to 0..1 and asks for an update; the
    // position callback is not called.
    void set_position(float value);

    // The mouse handlers of the thumb box and of the bar box.
    void on_thumb_mouse(const pui::mouse_event& event);
    void on_track_mouse(const pui::mouse_event& event);
    void drag_to(const pui::mouse_event& event);

    position_callback on_position;
    bool drag;             // pointer moves while dragging move the thumb
    bool resize_ends_drag; // set_free_range ends a drag under way
    jj::xml::layout_pointer pos_coord;
    float free_range = 1.f;
    bool dragging = false;
    float drag_start = 0.f;
    float drag_start_position = 0.f;
    float position = 0.f;
    float effective_free_range = 1.f; // 1 - the thumb length drawn
    bool caps_measured = false;

protected:
    scroll_bar(tb::aqueue& owner, update_callback updater, position_callback callback,
               bool drag_moves, bool resize_ends, jj::xml::layout_pointer element, bool vertical,
               const char* log_name);

private:
    // The pointer's place along the bar's axis, and the bar's length.
    float along_(const pui::mouse_event& e) const;
    float length_(const pui::mouse_event& e) const;
    void post_position_(bool jump);

    bool vertical_;
};

struct hscroll : scroll_bar {
    hscroll(tb::aqueue& owner, update_callback updater, position_callback callback, bool drag,
            bool resize_ends_drag, jj::xml::layout_pointer element);
};

// Position 0 is the top end; the bar always follows a dragged thumb.
struct vscroll : scroll_bar {
    vscroll(tb::aqueue& owner, update_callback updater, position_callback callback,
            bool resize_ends_drag, jj::xml::layout_pointer element);
};

} // namespace bat::bc

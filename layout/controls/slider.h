// A value slider made of layout boxes: a `range` (the track, whose corners
// give its margins from the slider's edges), a `pos` spacer whose right edge
// the slider moves, and a `thumb` that the layout places against that edge.
// Values run from 0 to 1 along the track; each one chosen with the mouse is
// posted to the owner's value callback. Owners may set the position and
// place marker elements at values along the track, beneath the thumb.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/control.h"

#include <functional>
#include <memory>

namespace bat::bc {

struct slider;

// The slider's thumb: a button on the `thumb` box that takes the box's mouse
// events itself, so that it shows its looks; the slider reads its state to
// know whether the thumb is held.
struct slider_button : button {
    slider_button(slider& owner_slider, tb::aqueue& owner, update_callback updater,
                  jj::xml::layout_pointer element);

    slider& parent_slider;
};

struct slider : control {
    using value_callback = std::function<void(float)>;

    // `initial` is written as it is (not clamped). The thumb's queue is a
    // sibling of the slider's, below `owner`.
    slider(tb::aqueue& owner, value_callback callback, update_callback updater, float initial,
           jj::xml::layout_pointer element);
    ~slider() override;

    // Moves the thumb to `value` clamped to 0..1, releases a held thumb and
    // asks for an update; the value callback is not called.
    void set_position(float value);
    void on_mouse(const pui::mouse_event& event);
    void move_thumb(const pui::mouse_event& event);

    // Shifts the marker's corner `x` texts (given around 0) by `value` and
    // inserts the marker into the thumb's parent just before the thumb.
    void add_marker(const jj::xml::layout_pointer& marker, float value);
    // Takes the marker out of the thumb's parent; its shift stays.
    void remove_marker(const jj::xml::layout_pointer& marker);

    value_callback on_value;
    std::unique_ptr<slider_button> thumb;
    jj::xml::layout_pointer pos_box;
    jj::xml::layout_pointer pos_coord;
    float range_start = 0.f;      // track start from the slider's left edge
    float range_end_margin = 0.f; // track end from the slider's right edge
};

} // namespace bat::bc

// Push buttons made of layout boxes.
//
// A button is a box whose child boxes "up", "down" and "mouseover" are its
// three looks; the button shows exactly one of them at a time, following
// the mouse events of its box, and posts its click callback when a press
// and a release over the button complete a click. A labeled button joins a
// button (its child box "button") and a page with a text (its child box
// "label").
#pragma once

#include "layout/controls/control.h"
#include "layout/controls/html.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <memory>
#include <string>

namespace bat::bc {

struct button : control {
    enum state_value { up = 0, down = 1, mouseover = 2, initial = 3 };

    // A passive button leaves its box's mouse events alone: its owner hands
    // them to on_mouse. `click` may be empty.
    button(tb::aqueue& owner, update_callback updater, std::function<void()> click, bool passive,
           jj::xml::layout_pointer element);
    ~button() override;

    // The state machine of the pointer over the button; derived buttons may
    // handle the mouse their own way.
    virtual void on_mouse(const pui::mouse_event& event);

    // Shows the look of `value` and records it; false, changing nothing,
    // when the button is already in that state. Asks for no update.
    bool set_state(int value);
    // Returns a pressed or hovered button to `up` and asks for an update.
    void reset();

    std::function<void()> on_click;
    bool passive;
    bool keep_pressed = true; // a press survives the pointer leaving the button
    jj::xml::layout_pointer up_box;
    jj::xml::layout_pointer mouseover_box;
    jj::xml::layout_pointer down_box;
    int state = initial;
};

struct labeled_button : control {
    // The whole box is the button's surface unless the "button" box's
    // `trap_mouse` is exactly "yes": then only that box is. An empty
    // `label` shows the "label" box's own `source` page.
    labeled_button(tb::aqueue& owner, update_callback updater, std::function<void()> click,
                   const std::string& label, jj::xml::layout_pointer element);
    ~labeled_button() override;

    virtual void on_mouse(const pui::mouse_event& event);

    std::unique_ptr<button> inner; // absent without a "button" box
    std::unique_ptr<html> label;   // absent without a "label" box
};

} // namespace bat::bc

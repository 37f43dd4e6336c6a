// The layout controller of the start-up screen.
//
// It composes the start-up layout as a window centred on the screen, one
// layout unit wide (S = a quarter of the full-screen width, at most 400
// pixels; a unit is S + 0.5 pixels), and runs an endless progress sweep:
// every 36 ms the element "progress" is composed again one step further,
// from one element width left of its layout place across the window and
// its own width in 223 steps, then one hidden frame and the next sweep. A
// step that finds more than 64 items waiting on the controller's queue
// ends the sweep for good, so that steps never pile up behind a busy thread.
//
// The exit button "button" stays hidden until a left press on the window;
// then its look follows the pointer ("default", "mouse_over",
// "mouse_down") and a click on it raises "exit", as does a close of the
// window (state change 2). Every composition of the whole layout hides the
// button again. The new looks show with the next composition.
//
// Everything runs on the controller's queue; the window's mouse and state
// callbacks are relayed to it and dropped once it is gone.
#pragma once

#include "shell/frames/fragment.h"

#include <cstdint>
#include <string>

namespace pui {
struct mouse_event;
struct state_change;
} // namespace pui

namespace vqm::bc {

struct startup : fragment {
    static constexpr int tick_ms = 36;
    static constexpr std::int32_t sweep_steps = 222;
    static constexpr std::size_t busy_items = 64;
    static constexpr std::int32_t widest = 400;

    startup(tb::aqueue& owner, const std::string& layout_folder, jj::xml::layout_pointer layout);
    // Stops the sweep and takes the window's callbacks back.
    ~startup() override;

    // Any change composes the whole layout again.
    void update(const bat::update_info& info, bool from_skin) override;
    // Hides the button, composes without the progress element and, after
    // the first success, starts the sweep; "updated" when composed.
    void bind_layout(bool rebind) override;
    root_layer_record root_layer() override { return record; }

    // Composes the whole layout, with the progress element shown or not,
    // centred on the screen; an invalid record while it cannot be composed.
    root_layer_record compose(bool progress_shown);
    void bind_handlers();
    void schedule_tick();
    void on_tick(tb::owner_token token);
    void raise_updated();

    void on_root_mouse(const pui::mouse_event& e);
    void on_root_state(const pui::state_change& change);
    void on_button_mouse(const pui::mouse_event& e);
    void on_button_state(const pui::state_change& change);

    // The layout element with that id, anywhere in the layout; null when none.
    jj::xml::layout_pointer element_(const std::string& id) const;

    std::string name = "startup_screen";
    root_layer_record record; // the last composition
    struct progress_state {
        jj::xml::layout_pointer node; // set when the sweep starts
        std::int32_t step = 0;
        bool stopped = false; // set by the destructor
    } progress;
};

} // namespace vqm::bc

// The layout controller of the main window's chrome.
//
// `vqm::bc::workspace` composes the main window's skin layout once the
// pictures of its frame pieces and title bar are in (until then
// "main_window", or "title_bar", stays out), in a window fitted to the
// screen from the user configuration's `view`, whose layout unit is the
// smaller side of the full-screen area. A changed node is composed again
// in place when it is in the composed tree, else the whole layout.
//
// It gives the self-drawn window its behaviour: the title bar moves the
// window; the four size borders and the grip "size_rb" resize it, never
// below 64 pixels and never beyond the screen's left or top edge, and show
// the "mouse_over" look of their frame piece under the pointer; the
// window's close, minimise and restore become the events "exit",
// "minimize_window" and "restore_window". Moves and sizes go into the
// configuration, so the window comes back where it was left. The owner
// hears of each change through "updated" (and "move", "resize"), and of the
// end of a drag that moved or resized the window through "placed", on which
// it saves the configuration.
//
// Everything runs on the controller's queue, on the "central_manager"
// thread, which also owns the configuration; the window's callbacks are
// relayed to the queue and dropped once the controller is gone.
#pragma once

#include "data/config/user_config.h"
#include "shell/chrome/root_position.h"
#include "shell/frames/fragment.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pui {
struct mouse_event;
struct state_change;
} // namespace pui

namespace vqm::bc {

// A window rectangle in screen pixels; -1 is "not set".
struct window_rect {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
};

// The smallest a dragged window side gets, in pixels: the layout's minimum.
constexpr std::int32_t min_window_side = 64;

// The rectangle to show: unset values from the screen (2.5 % in from its
// top-left corner, 95 % of its size), then moved onto the screen. A side
// under the layout's minimum (a size no drag makes) gives the default place
// and size instead. Never rejected.
window_rect fit_window(window_rect view, screen_area screen);

// One axis of a resize drag, the pointer now at `pointer`. A far border
// (right, bottom) moves the far edge; a near border (left, top) moves the
// near edge `edge`, never past the screen's edge 0. A side that would fall
// under 64 pixels stops at 64, and the anchor moves with what was lost, so
// that the border follows the pointer again only once it passes the anchor.
void drag_far_border(std::int32_t& length, std::int32_t& anchor, std::int32_t pointer);
void drag_near_border(std::int32_t& length, std::int32_t& edge, std::int32_t& anchor,
                      std::int32_t pointer);

struct workspace : fragment {
    enum border_type : std::int32_t { right = 0, left = 1, bottom = 2, top = 3 };
    static constexpr std::int32_t grip_drag = 4;
    static constexpr std::int32_t no_drag = 5;

    workspace(tb::aqueue& owner, jj::xml::layout_pointer layout, const std::string& layout_folder,
              std::shared_ptr<vqm::user_config> config);
    // Takes the window's callbacks back.
    ~workspace() override;

    // Composes the changed node in place, or everything.
    void update(const bat::update_info& info, bool reparse) override;
    // Composes the whole layout when the chrome's pictures are in.
    void bind_layout(bool reparse) override;
    root_layer_record root_layer() override { return record; }

    // Connects the chrome's handlers while they are not all connected.
    void bind_handlers();
    // Every `image` below the node has its picture.
    static bool images_ready(const jj::xml::layout_pointer& node);

    void on_state_change(const pui::state_change& change);
    void on_title_mouse(const pui::mouse_event& e);
    void on_border_mouse(border_type type, const pui::mouse_event& e);
    void on_grip_mouse(const pui::mouse_event& e);

    std::string name = "workspace";
    std::shared_ptr<vqm::user_config> configuration; // owns the window rectangle
    root_layer_record record;                        // the last composition
    bool handlers_bound = false;
    std::int32_t anchor_x = 0; // the pointer at the last applied drag step
    std::int32_t anchor_y = 0;
    bool title_drag = false;
    std::int32_t drag_kind = no_drag; // a border_type, the grip, or none
    bool drag_changed = false;        // the current drag moved or resized the window

private:
    // The root layout node, and an element below it by `id`.
    jj::xml::layout_pointer root_() const;
    jj::xml::layout_pointer below_root_(const std::string& id) const;
    // Hover look of a resize area's piece, the press, the drag; "resize",
    // a rebind and "updated" after a change. `resize` applies a move.
    void on_resize_mouse(std::int32_t kind, const jj::xml::layout_pointer& piece,
                         const pui::mouse_event& e,
                         void (workspace::*resize)(std::int32_t, std::int32_t));
    void resize_border_(std::int32_t x, std::int32_t y);
    void resize_grip_(std::int32_t x, std::int32_t y);
    void raise_updated_();
};

} // namespace vqm::bc

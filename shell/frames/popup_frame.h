// A frame that floats over the main window: menus, message boxes and the
// popups of the screens.
//
// A popup is shown in two steps, so that it is never seen at a stale place:
// `show` hides it and posts the placement to the popup's own queue, and the
// placement, once the composed box tree is at hand, moves the popup's "body"
// box next to a point of an anchor element, keeps it on the screen and
// inside the anchor's visible part, and shows it.
//
// While it lives, the popup has a mouse trap with the UI proxy of the main
// window: while it is the newest trap, every mouse event of the main layout
// reaches `on_outside_mouse`, and a press anywhere outside the popup and its
// anchor calls `on_outside` (its creator closes it there).
#pragma once

#include "shell/frames/active_frame.h"
#include "shell/frames/main_window.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <string>

namespace vqm::frame {

// Tag of the constructor that shows the popup at once.
struct popup_shown_t {};
inline constexpr popup_shown_t popup_shown{};

struct popup : active {
    using outside_callback = std::function<void()>;

    // From the definition `definition`, placed under the `content` of
    // `owner`; not shown. `central` must not be null.
    popup(main_window* central, tb::aqueue& parent, const std::string& name,
          const std::string& definition, jj::xml::layout_pointer model,
          jj::xml::layout_pointer owner, bat::update_callback updater, close_callback close,
          outside_callback outside);
    // The same, shown at `point` of the owner's element (layout units from
    // its origin).
    popup(popup_shown_t, main_window* central, tb::aqueue& parent, const std::string& name,
          const std::string& definition, jj::xml::layout_pointer model,
          jj::xml::layout_pointer owner, bat::update_callback updater, close_callback close,
          pui::world_point point, outside_callback outside);
    // Bound to the box of `model` whose id is `name`; not shown.
    popup(active_for_box_t, main_window* central, tb::aqueue& parent, const std::string& name,
          jj::xml::layout_pointer model, bat::update_callback updater, close_callback close,
          outside_callback outside);
    // Gives up the mouse trap, then the element.
    ~popup() override;

    // Hides the popup and posts its placement at `point`, in layout units
    // from the origin of the composed element `anchor_id` (the empty id:
    // the root box).
    void show(const std::string& anchor_id, pui::world_point point);
    // Places and shows the popup. Stays hidden while the main window is not
    // composed (logged at ERROR), or when the anchor or the popup's "body"
    // is not in the composed tree.
    void position_(const std::string& anchor_id, pui::world_point point);
    // Calls a copy of `on_outside` for a press (actions 1, 2 and 3) on any
    // element but the anchor and the popup's own; nothing while `keep_open`
    // is set or the popup is left out of composition. A press that a box
    // holding the anchor reports (one that traps the mouse, above a shown
    // anchor that lets it pass) is on the anchor when it lies within the
    // anchor's composed box.
    void on_outside_mouse(const pui::mouse_event& event);

    // Adds or removes the mouse trap `name` on the UI thread, in posting
    // order.
    void register_popup(const std::string& trap_name, pui::mouse_callback callback);
    void unregister_popup(const std::string& trap_name);

    main_window* central;
    jj::xml::layout_pointer anchor_node; // a press on its element or inside it is never outside
    outside_callback on_outside;
    bool keep_open = false;

private:
    void register_();
    // The press lies on the shown anchor, reported by a box that holds it.
    bool on_anchor_(const pui::mouse_event& event) const;
};

} // namespace vqm::frame

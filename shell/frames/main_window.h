// What the frames need of the application controller and its main window.
//
// Document frames live below the controller's queue, and popups, message
// boxes and menus float over the main window: they read its composed box
// tree, add their elements under its root node, map points into its layout
// units and register their mouse traps with the UI proxy that shows it. The
// application controller and the main window implement this together; the
// frames hold a pointer to it, which must outlive them (the controller
// destroys its frames before itself).
//
// Everything here is called on the controller's thread, where the frames
// run.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/xml/layout_dom.h"
#include "layout/composer/root_layer.h"
#include "windowing/boxes/world_params.h"

#include <string>

namespace bat {
struct uiproxy;
}

namespace vqm::frame {

struct main_window {
    virtual ~main_window() = default;

    // The controller's queue "central": the parent queue of document frames.
    virtual tb::aqueue& central_queue() = 0;
    // The main window's composed layout; invalid while there is no main
    // window or its layout is not composed yet.
    virtual bc::root_layer_record root_layer() = 0;
    // The root element of the main window's layout: popups go into its
    // `content`, and an update of it redraws the whole main window. Null
    // while there is no main layout. Its node state's id is the id of the
    // root box, the empty text.
    virtual jj::xml::layout_pointer root_node() = 0;
    // The world parameters of the main window's client area (layout units);
    // all zero while the layout is not composed.
    virtual pui::world_params get_client_params() = 0;
    // A point given as fractions of the client area's width and height, in
    // layout units (the fractions times the client area's size).
    virtual pui::world_point map_from_relative(pui::world_point fractions) = 0;
    // `point`, relative to the origin of the composed element `from_id`,
    // made relative to the origin of the element `to_id`; the empty id names
    // the root box. The point unchanged when either is not in the composed
    // tree or nothing is composed.
    virtual pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                           pui::world_point point) = 0;
    // The UI proxy that shows the main window's layout (the process's one
    // but in tests); popups register their mouse traps with it.
    virtual bat::uiproxy& ui() = 0;
    // Tells the user of a trouble with the user's files, in the words to
    // show (a message in the main window).
    virtual void tell_user(const std::string& text) { static_cast<void>(text); }
};

// The main window of the running controller, for frames that are not given
// one (the selection menu of any active frame); null while there is none.
// The controller sets it when its main window exists and clears it before
// the main window goes, on its own thread.
main_window* current_main_window();
void set_current_main_window(main_window* window);
// Tells the user `text` in the main window from any thread: on the
// controller's thread, now when there is a main window, else as soon as
// the controller sets one (a lower layer's trouble found at the start).
void tell_user_from_any_thread(const std::string& text);

} // namespace vqm::frame

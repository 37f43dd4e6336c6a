// The main window as the application controller sees it.
//
// The controller makes its main window once the user's data are ready,
// hands it the workspace skin's main layout (`set_bcf`) when that layout
// is out of the skin archive, tells it what the data managers report, and
// asks it where things are for the frames that float over it. The window
// is a skin frame named "workspace" below the controller's queue; its
// layout controller's root layer is the live box tree of the program.
//
// The program's own main window (shell/workspace/workspace.h) is built on
// the controller, so the controller cannot name it: its maker is registered
// in `workspace_registry` at the program's start, and tests register
// doubles. Without a registration the controller makes no main window.
#pragma once

#include "core/tasks/registry.h"
#include "core/tasks/storage_service.h"
#include "core/xml/layout_dom.h"
#include "shell/frames/bcf_skin.h"
#include "windowing/boxes/world_params.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
struct document_deleted;
} // namespace vqm

namespace vqm::doc {
struct library;
}

namespace vqm::frame {

struct workspace_frame : bcf_skin {
    // Named "workspace", below the controller's queue; `ui` shows it.
    workspace_frame(central& owner, bat::uiproxy& ui);

    // Builds and shows the main layout `layout`, read from `layout_folder`,
    // whose files are entries of the whole skin archive `skin` in
    // `storage`. `close` ends the program (the user closed the window).
    virtual void set_bcf(std::function<void()> close, const std::string& layout_folder,
                         const bat::item_path& skin, jj::xml::layout_pointer layout,
                         std::shared_ptr<bat::storage> storage) = 0;

    // The program is closing: the window says so and lets its wall go.
    virtual void on_closing() = 0;
    // A session was verified: the status clears, account and wall refresh.
    virtual void on_signed() = 0;
    // Status texts of the data manager's troubles.
    virtual void on_session_expired() = 0;
    virtual void on_connection_lost() = 0;
    virtual void on_upload_error(const std::string& error) = 0;
    // Something the user must hear of about the files on this computer (a
    // damaged file set aside), in the words to show: a message in the
    // client area. Told once the main layout is given (`set_bcf`).
    virtual void on_data_trouble(const std::string& text) { show_message(text); }
    // A write of the user's files that did not take (the old copy kept), in
    // the words to show: an error on the status line. Told once the main
    // layout is given.
    virtual void on_data_unsaved(const std::string& text) { show_message(text); }

    // A document deleted on another computer left the library in the
    // merge of this computer's write: the library lets it go here too and
    // the user hears of it. Told only while the window has its library.
    virtual void on_deleted_elsewhere(const document_deleted& deleted) {
        static_cast<void>(deleted);
    }

    // The client area (layout units); all zero while nothing is composed.
    virtual pui::world_params get_client_params() = 0;
    // Fractions of the client area's width and height, in layout units.
    virtual pui::world_point map_from_relative(pui::world_point fractions) = 0;
    // `point` relative to the composed element `from_id`, made relative to
    // `to_id` (the empty id: the root box); unchanged when either is not
    // composed.
    virtual pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                           pui::world_point point) = 0;

    // What the screens inside the window ask of it (the reading view's
    // book menu and forum): the user's library (null until it is made) and
    // a message box in the client area. Doubles do without both.
    virtual std::shared_ptr<doc::library> user_library() { return nullptr; }
    virtual void show_message(const std::string& text) { static_cast<void>(text); }

    central& owner; // the controller that made the window; outlives it
};

// Makes the main window of a controller.
using workspace_registry = tb::registry<std::unique_ptr<workspace_frame>(central& owner)>;
using workspace_factory = workspace_registry::factory;

} // namespace vqm::frame

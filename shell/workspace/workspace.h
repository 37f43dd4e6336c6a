// The main window: the skinned top-level screen of the program.
//
// `vqm::frame::workspace` binds the workspace skin's main layout (its box
// "main" and, inside it, the "client_area"), composes it through the chrome
// controller (`vqm::bc::workspace`) and shows it through the UI proxy. It
// owns its chrome as child frames: the title bar ("title_bar"), the status
// line ("client_application_status"), the message box ("message"), the
// account panel ("account_info") and its popup ("account_info_popup"), and
// the home page ("wallpaper", shell/workspace/wall.h). The five main buttons
// come when the user's library has loaded.
//
// Its actions open the screens of the client area: reading frames, the
// all-notes book, the library and the quick desk, the account dialogs, the
// forums and the feedback dialog. Most of those screens belong to higher
// subsystems, which register how they are made (reading_screens.h,
// library_screens.h, community_screens.h and account_panel.h); an action
// whose screen is not registered only logs. Whatever a child calls back runs
// a turn later on the window's queue, so no child is removed from inside its
// own call.
//
// Every screen that covers the client area ("document_frame",
// "library_view", "desk_view", "forum" and the three account dialogs) is
// handed to `update_views`, which hides the home state (the "background"
// box, the home page and the account panel) and every earlier screen, and
// keeps the names in a stack; `remove_child` uncovers the previous screen
// or, at the bottom, the home state again.
//
// The geometry operations (`map_to_window`, `fraction_to_pixels`,
// `get_client_params`, `map_from_relative`) read the composed box tree and
// give the point unchanged (or zeros) while nothing is composed.
//
// Everything runs on the window's queue, a child of the controller's queue
// on the "central_manager" thread; the layout resolver and the library post
// back to it, and delayed calls die with the window.
#pragma once

#include "core/itemtree/item.h"
#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"
#include "layout/controls/button.h"
#include "shell/controller/workspace_frame.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/frame_registry.h"
#include "shell/workspace/account_panel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vqm {
struct user_store;
}

namespace vqm::doc {
struct library;
}

namespace vqm::frame {

struct title_bar;

struct workspace : workspace_frame {
    // The names of the screens that cover the client area, and of those
    // among them over which the title bar's account button stays hidden.
    static bool covers_client_area(const std::string& definition);
    static bool is_account_dialog(const std::string& definition);

    static constexpr std::int32_t account_info_delay_ms = 500;
    static constexpr std::int32_t wall_delay_ms = 300;
    static constexpr std::int32_t closing_status_delay_ms = 700;

    // Named "workspace", below the controller's queue: opens the connection
    // "workspace" and, for a user who signs in, takes the status text
    // "msg:connecting".
    workspace(central& owner, bat::uiproxy& ui);
    ~workspace() override;

    // Registers the program's main window as the controllers' maker of
    // main windows (workspace_registry), shown through the controller's
    // UI proxy.
    static void register_factory();

    // ---- The layout (workspace.cpp) ----

    // Throws std::runtime_error "the main frame not found" or "the client
    // frame not found" when the layout lacks "main" or its "client_area".
    void set_bcf(std::function<void()> close, const std::string& layout_folder,
                 const bat::item_path& skin, jj::xml::layout_pointer layout,
                 std::shared_ptr<bat::storage> storage) override;
    // A step of the resolver: the home page, and the account information
    // 500 ms later when the skin has the signed-in account panel.
    void on_resolve_step();
    // The layout is resolved: status line, library, composition, the
    // account information and the home page later, the title bar.
    void on_resolved();
    // The controller composed the layout: the title bar when there is none
    // yet, and the composed tree to the UI side.
    void on_updated();
    void on_restore_window();
    // The user's library, made once the layout is resolved: it tells the
    // window before it deletes a document, and hears the documents deleted
    // on another computer that the controller kept until now.
    void take_library(std::shared_ptr<doc::library> made);
    // The library has loaded: the five main buttons (once), and the status
    // line goes.
    void on_load_library();
    void ready();

    // ---- Views ----

    // Registers `child` under its name and, for a screen that covers the
    // client area, hides what it covers; then redraws everything.
    template <class F> void update_views(std::shared_ptr<F> child) {
        active& frame = *child;
        update_views_(frame, base::child(std::move(child)));
    }
    // Removes the child; a screen of the view stack uncovers the one below
    // it, or the home state.
    void remove_child(const std::string& name) override;
    // Shows the open screen `name` of the view stack on top of the others
    // (a main button of a screen already open, under a book opened from
    // it); false when no child has that name.
    bool bring_to_front(const std::string& name);
    // Redraws the whole main window.
    void refresh_layout();
    // Tells every child frame to update (the window was resized).
    void update_children();
    // Removes the child and redraws the whole window.
    void remove_and_redraw(const std::string& name);
    void show_account_button(bool visible);
    // The child "title_bar", or null.
    title_bar* find_title_bar() const;

    // ---- Geometry ----

    pui::world_params get_client_params() override;
    pui::world_point map_from_relative(pui::world_point fractions) override;
    pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                   pui::world_point point) override;
    std::shared_ptr<doc::library> user_library() override { return library; }
    // `point` as fractions of the element's width and height, in layout
    // units from its origin.
    pui::world_point fraction_to_pixels(const std::string& element_id, pui::world_point point);

    // ---- Status line, messages, notifications (workspace_status.cpp) ----

    // The status line shows the string-table text of `key` (none without
    // one). A write error it shows stays, except for the closing's text.
    void show_status(const std::string& key);
    // The status line shows the write error `text` until the program closes.
    void on_data_unsaved(const std::string& text) override;
    // A message box with `text` in the client area, replacing one shown.
    void show_message(const std::string& text) override;
    void on_signed() override;
    void on_session_expired() override;
    void on_connection_lost() override;
    void on_upload_error(const std::string& error) override;
    // The library lets the document go (closing what shows it) and the
    // user is told, in a message of the client area, that it was deleted
    // on another computer.
    void on_deleted_elsewhere(const document_deleted& deleted) override;
    // Only the home page stays; "msg:closing" shows 700 ms later.
    void on_closing() override;

    // ---- Title bar and account information (workspace_account.cpp) ----

    // Refreshes the title bar's text, the popup and the account panel;
    // `create` also reloads a panel that exists.
    void update_account_info(bool create);
    // The account button: opens the popup, or closes it when open.
    void on_account_info();
    // The panel's content height goes to the skin's "account_info_extent".
    void on_account_info_extent(const pui::extent_info& extent);
    void minimize_window();
    // The handlers the account panels get: the account actions (each a turn
    // later: the panel's own link closes the popup it is in) and the extent
    // report.
    account_panel::handlers account_handlers();

    // ---- Home page, forums and feedback (workspace_community.cpp) ----

    // The home page "wallpaper" in the box of that id, once; nothing while
    // there is no layout or no such box.
    void show_wall();
    // A forum frame over all forums, under a new name each time.
    void show_forum();
    // A feedback dialog ("feedback_dialog"), under a new name each time.
    void show_feedback();
    // The feedback dialog's answer: it goes, and a text that is not blank
    // is written to the server's feedback folder.
    void on_feedback_done(const std::string& dialog_name, const dialog::fields& fields);

    // ---- Opening documents (workspace_documents.cpp) ----

    // What a reading frame runs once its document is in (frame name, item
    // path), and what closes a child (its name).
    using ready_step = std::function<void(const std::string&, const bat::item_path&)>;
    using close_step = std::function<void(const std::string&)>;

    // The close handler of child screens; the account editor's refreshes
    // the account information.
    void on_close_document(const std::string& child_name);
    // A reading frame "$$doc_frame$$_" + a new id in the "document_box";
    // `docid`, when known, names the document it opens (kept in
    // `frame_documents`).
    void open_document_frame(const std::string& local_store, const std::string& title,
                             const bat::item_path& path, const ready_step& ready,
                             const close_step& close, const std::string& docid = std::string());
    // The open-file button: the file dialog, answered on this queue.
    void on_open_file();
    void open_selected_file(const std::string& path);
    // Opens the document of a library entry: its local file, else its
    // server copy (refused with a message while that cannot be had).
    void open_library_item(const ready_step& ready, const hicl::item_pointer& item);
    // The recent-documents button: opens the popup, or closes it.
    void on_recent_docs();
    // Opens a document entry (the library's own when it has one), at
    // `location` when given.
    void navigate_to_document(const hicl::item_pointer& document,
                              const hicl::item_pointer& location);
    // The notes button: the all-notes book, once.
    void on_open_notes();
    void open_from_notes(const std::string& frame_name, const hicl::item_pointer& document,
                         const hicl::item_pointer& note);
    // A ready step that also moves the frame to `location` a second later.
    void open_at_location(const hicl::item_pointer& location, const std::string& frame_name,
                          const bat::item_path& path);
    static constexpr std::int32_t goto_location_delay_ms = 1000;

    // ---- Library, desk and adding documents (workspace_library.cpp) ----

    void on_open_library();
    void on_open_desk();
    // The ready step of every reading frame: the recent list and the title
    // line.
    void on_document_opened(const std::string& frame_name, const bat::item_path& path);
    void goto_library(const std::string& frame_name);
    // The adding flow: the folder chooser, the loader, the new library entry.
    void on_add_document_to_library(const std::string& frame_name);
    void on_add_folder_selected(const std::string& chooser_name, const std::string& frame_name);
    void adding_document_loaded(const std::string& folder_key, const std::string& frame_name,
                                const std::string& loader_name);
    void adding_document_cover_loaded(const std::string& folder_key, const std::string& frame_name,
                                      const std::string& loader_name);
    // The library is about to delete the document of `entry`: every reading
    // frame that shows it, or is still opening it, forgets its document (it
    // writes nothing of it any more) and closes at once, with the notes
    // list, cover, fan page and forum opened from it, before the library
    // removes the document's files.
    void close_deleted_document(const hicl::item& entry);

    // ---- Account actions (workspace_account.cpp) ----
    // Each closes the account popup first.

    void signin();
    void signup();
    void user_account();
    // Switches to the anonymous account, a turn later.
    void signout();
    // The site's password-recovery page in the system's browser.
    void forgot_password();

    // ---- State ----

    jj::xml::layout_pointer main_box;
    jj::xml::layout_pointer client_area;
    std::shared_ptr<doc::library> library;
    bat::data_manager::connection* connection = nullptr; // "workspace"; closed here
    bool resolved = false;
    std::string status_text;
    std::string unsaved_text; // the write error the status line shows
    std::unique_ptr<bat::bc::labeled_button> open_library_button;
    std::unique_ptr<bat::bc::labeled_button> open_desk_button;
    std::unique_ptr<bat::bc::labeled_button> open_file_button;
    std::unique_ptr<bat::bc::labeled_button> recent_docs_button;
    std::unique_ptr<bat::bc::labeled_button> notes_button;
    std::vector<std::string> views; // the screen-covering children, oldest first
    // The document id each reading frame opened from the library was opened
    // for, by frame name (a frame may not know it before its book is in).
    std::map<std::string, std::string> frame_documents;

private:
    void update_views_(active& frame, base::child entry);
    // The title bar with the handlers the window gives it: all of them, or
    // the close handler alone.
    void make_title_bar_(bool close_only);
    // The owner update callback of every control and child: slot 3.
    bat::update_callback updater_();
    bc::root_layer_record root_layer_() const;
    // The layout's "main" box's descendant `box` of that id.
    jj::xml::layout_pointer in_main_(const std::string& id) const;
    void set_home_state_(bool covered);
    // Shows `top`, now on top of the view stack, again: its account button,
    // its documents anew (the library and the desk) and its boxes.
    void uncover_(active& top);
    // The status line anew, showing `text` (none without); `what` names it in
    // the log when the skin has no status line.
    void show_status_line_(const std::optional<std::string>& text, const std::string& what);
    // Stores a status text that differs and refreshes the account information.
    void set_status_text_(const std::string& text);
    // Runs `call` on the window's queue `ms` later, unless the window is gone.
    void post_later_(std::int32_t ms, std::function<void()> call);
    // Runs `call` on the window's queue in a later turn, unless the window is
    // gone: what the children call back goes this way, so that no child is
    // removed from inside its own call.
    void later_(std::function<void()> call);
    // Where a screen of the client area goes: its name, definition, owner
    // box (the "document_box" when `in_document_box`, else the client area)
    // and close step bound with its name.
    frame_place place_(const std::string& child_name, const std::string& definition,
                       bool in_document_box, const close_step& close);
    ready_step document_opened_step_();
    // The site's address (ends with "/").
    std::string site_root_() const;
};

// How the main window makes the user's library: tests register doubles;
// without a registration `make_library` makes the program's own.
using library_registry = tb::registry<std::shared_ptr<doc::library>(
    tb::aqueue& parent, std::uint32_t max_recents, std::shared_ptr<user_store> data,
    bat::data_manager* broker, std::function<void()> on_loaded)>;
// The library from the registered maker, or the program's own.
std::shared_ptr<doc::library> make_library(tb::aqueue& parent, std::uint32_t max_recents,
                                           std::shared_ptr<user_store> data,
                                           bat::data_manager* broker,
                                           std::function<void()> on_loaded);

} // namespace vqm::frame

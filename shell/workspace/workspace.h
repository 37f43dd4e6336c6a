// The main window: the skinned top-level screen of the program.
//
// `vqm::frame::workspace` binds the workspace skin's main layout (its box
// "main" and, inside it, the "client_area"), composes it through the chrome
// controller (`vqm::bc::workspace`) and shows it through the UI proxy. It
// owns its chrome as child frames: the title bar ("title_bar"), the status
// line ("client_application_status"), the message box ("message"), the
// account panel ("account_info") and its popup ("account_info_popup"), and
// the home page ("wallpaper"). The five main buttons come when the user's
// library has loaded.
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

#include "core/tasks/storage_service.h"
#include "data/broker/connection.h"
#include "layout/controls/button.h"
#include "shell/controller/workspace_frame.h"
#include "shell/frames/active_frame.h"
#include "shell/workspace/account_panel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqm {
struct appdata_manager;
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
    // "workspace" and takes the status text "msg:connecting".
    workspace(central& owner, bat::uiproxy& ui);
    ~workspace() override;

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
    // `point` as fractions of the element's width and height, in layout
    // units from its origin.
    pui::world_point fraction_to_pixels(const std::string& element_id, pui::world_point point);

    // ---- Status line, messages, notifications (workspace_status.cpp) ----

    // The status line shows the string-table text of `key` (none without
    // one).
    void show_status(const std::string& key);
    // A message box with `text` in the client area, replacing one shown.
    void show_message(const std::string& text);
    void on_signed() override;
    void on_session_expired() override;
    void on_connection_lost() override;
    void on_upload_error(const std::string& error) override;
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
    // The handlers the account panels get: the extent report set, the
    // account actions left empty.
    account_panel::handlers account_handlers();

    // ---- What the main window's actions build on ----

    // The home page; nothing until the home page frame exists, and the
    // "wallpaper" box keeps the skin's "default" look.
    void show_wall();
    // The main buttons' actions; they only log until the screens they open
    // exist.
    void on_open_notes();
    void on_open_library();
    void on_open_desk();
    void on_open_file();
    void on_recent_docs();

    // ---- State ----

    jj::xml::layout_pointer main_box;
    jj::xml::layout_pointer client_area;
    std::shared_ptr<doc::library> library;
    bat::data_manager::connection* connection = nullptr; // "workspace"; closed here
    bool resolved = false;
    std::string status_text;
    std::unique_ptr<bat::bc::labeled_button> open_library_button;
    std::unique_ptr<bat::bc::labeled_button> open_desk_button;
    std::unique_ptr<bat::bc::labeled_button> open_file_button;
    std::unique_ptr<bat::bc::labeled_button> recent_docs_button;
    std::unique_ptr<bat::bc::labeled_button> notes_button;
    std::vector<std::string> views; // the screen-covering children, oldest first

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
    // Stores a status text that differs and refreshes the account information.
    void set_status_text_(const std::string& text);
    // Runs `call` on the window's queue `ms` later, unless the window is gone.
    void post_later_(std::int32_t ms, std::function<void()> call);
};

// Registers how the main window makes the user's library (tests give a
// double; an empty maker restores the program's own).
using library_maker = std::function<std::shared_ptr<doc::library>(
    tb::aqueue& parent, std::uint32_t max_recents, std::shared_ptr<appdata_manager> data,
    std::function<void()> on_loaded)>;
void set_library_maker(library_maker maker);
std::shared_ptr<doc::library> make_library(tb::aqueue& parent, std::uint32_t max_recents,
                                           std::shared_ptr<appdata_manager> data,
                                           std::function<void()> on_loaded);

} // namespace vqm::frame

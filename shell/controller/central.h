// The application controller of one user.
//
// `vqm::central` brings the program up for the user its owner
// (`vqm::central_manager`) starts it with, and takes it down again:
//
//  1. the user configuration with its defaults;
//  2. the data manager of the built-in anonymous account, which serves the
//     start-up screen and, when nobody has signed in, everything else too;
//  3. the start-up screen ("layout.bcf" of "startup.zip"), `startup_delay`
//     milliseconds after that manager is ready;
//  4. for a real user, that user's data manager;
//  5. once the user's data are ready: the connection "central", the cover
//     resources, the main window, and in turn the user configuration
//     ("user_config"/"cfg"), the UI strings ("init_strings"/"strings") and
//     the workspace skin ("workspace_skin"/"skin", "timeout" "2000");
//  6. the skin's "layout.bcf" out of the download cache, handed to the main
//     window, which replaces the start-up screen (held 1500 ms when it is
//     up).
// Closing (central_closing.cpp) saves the user configuration, shuts the
// data manager down, tears the frames down in a fixed order and posts the
// owner's continuation: the end of the program or the next controller.
//
// Everything runs on the controller's queue "central", a child of the
// "central_manager" thread's queue, like the queues of the data managers,
// their connections and every frame. Answers of the download caches come
// through the queue's safe reference and are dropped once the controller
// is gone. Nothing here takes a lock.
//
// The controller is also what documents need of their host and its share
// of what frames need of the main window.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/tasks/registry.h"
#include "core/tasks/storage_service.h"
#include "data/config/user_config.h"
#include "data/manager/appdata_manager.h"
#include "documents/book/host.h"
#include "shell/controller/dynamic_resources.h"
#include "shell/controller/workspace_frame.h"
#include "shell/frames/main_window.h"
#include "shell/startup/startup_frame.h"
#include "windowing/uiproxy/uiproxy.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vqm {

// Makes the data managers that controllers make from now on. Tests register
// doubles; without a registration a controller makes the real
// `vqm::appdata_manager`.
using data_manager_registry = tb::registry<std::shared_ptr<appdata_manager>(
    tb::aqueue& parent, const appdata_manager::user_mode& mode, bool online,
    const appdata_manager::callbacks& notify)>;
using data_manager_factory = data_manager_registry::factory;

struct central : doc::host, frame::main_window {
    using continuation = std::function<void()>;
    using new_user_function = std::function<void(const std::string&, const std::string&)>;
    using reply = bat::data_manager::reply;

    // The start-up screen's delays: its load after the anonymous account's
    // data are ready (0 after a user switch), its hold once the main layout
    // is out.
    static constexpr std::int32_t default_startup_delay_ms = 800;
    static constexpr std::int32_t startup_hold_ms = 1500;

    // `close` ends the program (the user closed the start-up screen or the
    // main window), `new_user` asks for a user switch. Nothing starts yet.
    central(continuation close, new_user_function new_user, tb::aqueue& parent,
            bat::uiproxy& ui = bat::ui_proxy);
    central(const central&) = delete;
    central& operator=(const central&) = delete;
    // Releases what closing has left, last the queue.
    ~central() override;

    // ---- Start-up chain (central.cpp) ----

    // Starts for `request`; called once, and again when the first start
    // threw (the new start replaces what the first made).
    void start(const appdata_manager::user_mode& request);
    // The anonymous account's data are ready: the start-up screen frame and
    // its load `startup_delay` later; then the serving manager is chosen.
    void on_defdata_started(const appdata_manager::user_mode& request);
    // The data manager cannot serve that user: the anonymous account does.
    void on_unknown_user();
    // The serving account's data are ready: connection, cover resources,
    // main window, and the first request of the chain.
    void on_data_started();
    void on_user_config(const reply& r);
    void on_cached_strings(const reply& r);
    void on_open_skin_zip(const reply& r);
    void load_startup_screen();
    void on_startup_pui(tb::owner_token token, const std::string& local_path);
    void on_startup_storage_status(tb::owner_token token, bat::storage::status s);
    void resolve_skin_layout();
    void on_skin_resolved(tb::owner_token token, const std::string& local_path);
    void on_storage_status(tb::owner_token token, bat::storage::status s);
    void close_startup_screen(const continuation& next);
    void enter_setup(const std::string& local_path);
    // "startup.zip" in the resource folder.
    std::string startup_zip_path() const;

    // ---- Closing and notifications (central_closing.cpp) ----

    // Starts the end: once per controller, a second call and its
    // continuation are dropped.
    void close(bool sign_out, continuation next);
    // Writes the user configuration now (the window's place and size once
    // the user has moved or resized it), so that an end without the close
    // (a killed process, a lost X server) keeps it. Nothing while closing.
    void save_user_config();
    void on_cfg_saved(const continuation& next, bool sign_out, const reply& r);
    void exit(bool sign_out, const continuation& next);
    void finish_exit(const continuation& next);
    void final(const continuation& next);

    void on_token_expired();
    void on_connection_lost();
    void on_upload_error(const std::string& error);
    // A document deleted on another computer left this computer's library
    // in the merge: the main window's library lets it go and the user
    // hears of it, once the main window has its library (kept until then
    // in `deletions_untold`, which the window takes when it makes it).
    void on_deleted_elsewhere(const document_deleted& deleted);
    void on_signed();
    // What runs each time the data manager verifies a session (a sign-in,
    // or the connection come back), in the order added: a frame that showed
    // it waits for the connection loads then. The key removes it again; a
    // frame removes its own before it goes.
    int add_session_listener(std::function<void()> listener) override;
    void remove_session_listener(int key) override;
    void on_update_strings(const std::shared_ptr<std::stringstream>& strings);
    void on_update_skin();
    // The page host's credentials for the site's pages.
    void on_page_access(const appdata_manager::page_access& access);

    // True, with `size`, when the page-view size of `key` is cached.
    bool find_page_view_size(std::int32_t& size, std::int32_t key) const;

    // ---- What documents need of their host ----
    tb::aqueue& queue() override { return own_queue; }
    bat::data_manager* broker() override { return current_data.get(); }
    user_store* store() override { return current_data ? &current_data->store() : nullptr; }
    bool signed_in() override;
    std::shared_ptr<bat::storage> download_cache() override;
    bat::data_manager::connection* central_connection() override { return connection; }
    jj::xml::layout_pointer layout_model() override;

    // ---- What frames need of the main window ----
    tb::aqueue& central_queue() override { return own_queue; }
    bc::root_layer_record root_layer() override;
    jj::xml::layout_pointer root_node() override;
    pui::world_params get_client_params() override;
    pui::world_point map_from_relative(pui::world_point fractions) override;
    pui::world_point map_to_window(const std::string& from_id, const std::string& to_id,
                                   pui::world_point point) override;
    bat::uiproxy& ui() override { return proxy; }
    // The main window's message once it has its layout (kept until then).
    void tell_user(const std::string& text) override;
    // A write of the user's files that did not take: told on the main
    // window's status line, once the main layout is there.
    void tell_unsaved(const std::string& text);

    // ---- State, in the order it is made ----
    tb::aqueue own_queue;               // "central"
    tb::aqueue::delayed_owners delayed; // the start-up screen's load and close
    continuation close_callback;
    new_user_function new_user_callback;
    std::shared_ptr<appdata_manager> current_data; // serves the user; null until chosen
    std::shared_ptr<bat::storage> current_storage;
    std::unique_ptr<bat::storage::job_owners> storage_tokens; // requests on current_storage
    // Before the workspace, so that its frames may still remove theirs as
    // they go with it.
    std::map<int, std::function<void()>> session_listeners;
    int next_session_listener = 0;
    std::unique_ptr<frame::workspace_frame> workspace;
    std::shared_ptr<vqm::user_config> user_config;
    std::unique_ptr<dynamic_resources> resources;
    bat::data_manager::connection* connection = nullptr; // "central" on current_data
    std::int32_t startup_delay = default_startup_delay_ms;
    std::map<std::int32_t, std::int32_t> pvs_cache; // zoom percent to page-view size
    std::shared_ptr<appdata_manager> default_data;  // the anonymous account's
    std::shared_ptr<bat::storage> startup_storage;
    std::unique_ptr<bat::storage::job_owners> startup_tokens; // requests on startup_storage
    std::unique_ptr<frame::startup> startup_frame;
    bool closing = false;
    std::string skin_path; // local path of the workspace skin archive
    // Texts waiting for the main layout: tell_user's, and tell_unsaved's
    // (second true).
    std::vector<std::pair<std::string, bool>> untold;
    // Documents deleted on another computer, told before the main window
    // had its library.
    std::vector<document_deleted> deletions_untold;

    bat::uiproxy& proxy;
    data_manager_factory make_data;            // from the registration, or the real one
    frame::workspace_factory make_main_window; // from the registration

private:
    // The main window is in the process-wide slot while it exists.
    void set_workspace_(std::unique_ptr<frame::workspace_frame> window);
    // The resource folder, "res" beside the program.
    static std::string resource_folder_();
    // A storage request for "layout.bcf" of `archive` on `cache`, under a
    // new token in `tokens`.
    void request_layout_(const std::shared_ptr<bat::storage>& cache,
                         bat::storage::job_owners& tokens, const std::string& archive,
                         void (central::*on_path)(tb::owner_token, const std::string&),
                         void (central::*on_status)(tb::owner_token, bat::storage::status));
    appdata_manager::callbacks user_callbacks_();
    // Makes the cover resources registry for the current user, with the
    // site switch of their configuration.
    void make_cover_resources_();
    void send_(const std::string& user_id, const std::string& tag, const std::string& path,
               void (central::*handler)(const reply&),
               const std::map<std::string, std::string>& params = {});
};

} // namespace vqm

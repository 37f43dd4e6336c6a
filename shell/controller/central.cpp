// The controller's start-up chain.
#include "shell/controller/central.h"

#include "core/log/log.h"
#include "core/net/settings.h"
#include "core/text/string_table.h"
#include "layout/bcf/layout_file.h"
#include "layout/composer/composer.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace vqm {

namespace {

using status = bat::data_manager::reply_status;

// Asked once, by the constructor. A factory registered later therefore reaches only the
// controllers constructed after it, and one controller makes both of its managers with the same
// factory.
data_manager_factory registered_data_factory_() {
    data_manager_factory make = data_manager_registry::get();
    if (make)
        return make;
    return [](tb::aqueue& parent, const appdata_manager::user_mode& mode, bool online,
              const appdata_manager::callbacks& notify) {
        return std::make_shared<appdata_manager>(parent, mode, online, notify);
    };
}

// The folder of a layout file: where its relative file names point.
std::string folder_of_(const std::string& local_path) {
    // The path "a/b/layout.bcf" gives "a/b"; a bare file name gives an empty string.
    return std::filesystem::path(local_path).parent_path().string();
}

} // namespace

// Only wires the members together. `own_queue` is declared before `delayed`, which keeps a pointer
// to it, so that order in the class must stay. `proxy` is a reference, so the object behind `ui`
// has to outlive the controller.
central::central(continuation close, new_user_function new_user, tb::aqueue& parent,
                 bat::uiproxy& ui)
    : own_queue("central", parent), delayed(&own_queue), close_callback(std::move(close)),
      new_user_callback(std::move(new_user)), proxy(ui), make_data(registered_data_factory_()),
      make_main_window(frame::workspace_registry::get()) {}

// Runs in dependency order: token sets go before their storages, and the connection goes before
// the manager it was created on. `own_queue` is not touched here; as the first declared of the
// members it goes last, after all that was built on it.
central::~central() {
    // The slot is shared by the whole process and may already name another controller, so it is
    // emptied only while it still names this one.
    if (frame::current_main_window() == this)
        frame::set_current_main_window(nullptr);
    bat::storage::job_owners::reset_ptr(startup_tokens);
    bat::storage::job_owners::reset_ptr(storage_tokens);
    // The delayed callbacks capture `this` and reach into the start-up frame, so their owners go
    // before the frames do.
    delayed.clear();
    if (connection)
        std::exchange(connection, nullptr)->close();
    // The rest in the reverse order of the members.
    startup_frame.reset();
    startup_storage.reset();
    default_data.reset();
    resources.reset();
    user_config.reset();
    workspace.reset();
    current_storage.reset();
    // For an anonymous user `default_data` and `current_data` share one manager, so this reset,
    // not the one of `default_data`, gives up the controller's last share.
    current_data.reset();
}

std::string central::resource_folder_() {
    return std::filesystem::path(appdata_manager::resources_path()).string();
}

std::string central::startup_zip_path() const {
    return (std::filesystem::path(resource_folder_()) / "startup.zip").string();
}

// Empties the slot before the assignment, because the assignment destroys the previous window and
// its frames must not find it through the slot as they go. Passing null just takes the window away
// and leaves the slot empty.
void central::set_workspace_(std::unique_ptr<frame::workspace_frame> window) {
    // Frames never see a main window that is going or not there yet.
    if (frame::current_main_window() == this)
        frame::set_current_main_window(nullptr);
    workspace = std::move(window);
    if (workspace)
        frame::set_current_main_window(this);
}

// Leaves `started` unset, because the start-up account and a real user's manager go on to
// different steps and the callers fill it in themselves. The lambdas hold a bare `this`, so a
// manager must not call them once the controller is gone.
appdata_manager::callbacks central::user_callbacks_() {
    appdata_manager::callbacks notify;
    notify.token_expired = [this] { on_token_expired(); };
    notify.connection_lost = [this] { on_connection_lost(); };
    notify.strings_updated = [this](std::shared_ptr<std::stringstream> s) { on_update_strings(s); };
    notify.skin_updated = [this] { on_update_skin(); };
    notify.unknown_user = [this] { on_unknown_user(); };
    // A signed-in user's failed uploads reach the main window too.
    notify.upload_error = [this](const std::string& error) { on_upload_error(error); };
    notify.deleted_elsewhere = [this](const document_deleted& deleted) {
        on_deleted_elsewhere(deleted);
    };
    notify.signed_in = [this] { on_signed(); };
    notify.trouble = [this](const std::string& text) { tell_user(text); };
    notify.unsaved = [this](const std::string& text) { tell_unsaved(text); };
    notify.page_access_changed = [this](const appdata_manager::page_access& access) {
        on_page_access(access);
    };
    return notify;
}

// Returns before any data are ready; the chain goes on when the manager calls `started`. A
// repeated call begins with a new configuration object, so nothing read by a failed start is
// carried over.
void central::start(const appdata_manager::user_mode& request) {
    user_config = std::make_shared<vqm::user_config>();
    // Decides whether the start-up manager will also serve the user. If so it gets the full set of
    // callbacks and goes online; otherwise the start-up account's token and connection events are
    // of no interest and stay unset.
    const bool anonymous = request.mode == appdata_manager::user_mode::anonymous ||
                           request.user_key == tb::ft::load_anonymous_account().key;
    appdata_manager::callbacks notify;
    if (anonymous)
        notify = user_callbacks_();
    // The start-up account's files are the user's too (its database is
    // opened for the start-up screen).
    notify.trouble = [this](const std::string& text) { tell_user(text); };
    notify.unsaved = [this](const std::string& text) { tell_unsaved(text); };
    notify.unknown_user = [this] { on_unknown_user(); };
    // `request` is captured by value, since the caller's object may be gone when the manager
    // reports that it has started.
    notify.started = [this, request] { on_defdata_started(request); };
    appdata_manager::user_mode defaults;
    defaults.mode = appdata_manager::user_mode::anonymous;
    // Anyone else's start needs the anonymous account only for the
    // start-up screen, offline.
    default_data = make_data(own_queue, defaults, anonymous, notify);
    // It goes when the start-up screen closes, after the user it stands in
    // for has signed in: "app.cfg" keeps naming that user.
    default_data->names_last_user = anonymous;
}

// From here two paths run side by side: the delayed load of the start-up screen, and the start of
// the serving account's data. They meet again in on_skin_resolved, which closes the screen whether
// or not it ever came up.
void central::on_defdata_started(const appdata_manager::user_mode& request) {
    startup_storage = default_data->session().download_cache();
    bat::storage::job_owners::reset_ptr(startup_tokens);
    startup_tokens = std::make_unique<bat::storage::job_owners>(startup_storage);
    log_info_line("vqm::central::on_defdata_started", product_prefix);
    // The explicit reset destroys an earlier start's frame first. The assignment alone would build
    // the new frame while the old one still existed.
    startup_frame.reset();
    startup_frame = std::make_unique<frame::startup>("startup_screen", own_queue, this, proxy);
    const tb::owner_token load = delayed.add();
    own_queue.post_delayed({startup_delay,
                            [this, load] {
                                delayed.release(load);
                                load_startup_screen();
                            },
                            load});

    // A stored user whose key is the built-in account's counts as anonymous too. Without this a
    // second manager would be made for the account that `default_data` already serves.
    const bool anonymous = request.mode == appdata_manager::user_mode::anonymous ||
                           (request.mode == appdata_manager::user_mode::stored_user &&
                            request.user_key == default_data->user_key());
    if (anonymous) {
        current_data = default_data;
        // `request` may refer to the copy inside this very callback, so it must not be read after
        // the callback is cleared.
        default_data->notifications().started = nullptr;
        on_data_started();
        return;
    }
    appdata_manager::callbacks notify = user_callbacks_();
    notify.started = [this] { on_data_started(); };
    // on_data_started reads `current_data`, so the new manager may report `started` only after
    // this assignment is done.
    current_data = make_data(own_queue, request, true, notify);
}

void central::on_unknown_user() {
    log_info_line("vqm::central::on_unknown_user", product_prefix);
    // close_startup_screen drops `default_data`, so once the main layout has taken over there is
    // no account left to fall back on and the call does nothing.
    if (!default_data)
        return;
    // The user's manager goes with its last owner.
    current_data = default_data;
    default_data->names_last_user = true;
    on_data_started();
}

// Reached from three places: the anonymous start, a real user's `started`, and the fallback in
// on_unknown_user. It can thus run a second time, which is why the storage, tokens, connection and
// window each replace what an earlier run made.
void central::on_data_started() {
    log_info_line("vqm::central::on_data_started", product_prefix);
    current_storage = current_data->session().download_cache();
    bat::storage::job_owners::reset_ptr(storage_tokens);
    storage_tokens = std::make_unique<bat::storage::job_owners>(current_storage);
    // The member is null before close() runs, so anything called from there finds no connection
    // instead of one that is half closed.
    if (connection)
        std::exchange(connection, nullptr)->close();
    connection = bat::data_manager::connection::create(current_data.get(), "central");
    // The previous user's cover resources go now; the new user's are made
    // once their configuration has been read, which says whether the site
    // may be asked for anything.
    resources.reset();
    // The new window is built before set_workspace_ runs, so a previous window still exists during
    // that time. Without a registered factory the chain goes on, and enter_setup stops for want of
    // a window.
    if (make_main_window)
        set_workspace_(make_main_window(*this));
    else
        log_error_line("vqm::central::on_data_started: no main window is registered",
                       product_prefix);
    // Each handler sends the next request, so the configuration, strings and skin arrive strictly
    // one after another: on_user_config, on_cached_strings, on_open_skin_zip.
    send_("user_config", "cfg", std::string(), &central::on_user_config);
}

// Without a connection nothing is sent and `handler` is never called, so the chain simply ends at
// that step.
void central::send_(const std::string& user_id, const std::string& tag, const std::string& path,
                    void (central::*handler)(const reply&),
                    const std::map<std::string, std::string>& params) {
    if (!connection)
        return;
    bat::data_manager::request r(
        {bat::data_manager::request_path::none, path}, user_id, tag,
        [this, handler](const reply& answer) { (this->*handler)(answer); });
    r.params = params;
    connection->send(r);
}

void central::on_user_config(const reply& r) {
    if (r.status != status::ok) {
        // Without its settings the user still gets a main window, with the
        // defaults.
        log_error_line("vqm::central::on_user_config: status=" + std::to_string(r.status),
                       product_prefix);
    } else if (r.type == bat::data_manager::reply_type::path) {
        // Loads into the existing object instead of replacing it, so whoever already shares the
        // pointer sees the values that were read.
        user_config->load_file(r.path);
    } else if (r.data) {
        user_config->load(*r.data);
    }
    // Must follow the load, because it copies the `enable` switch out of the configuration. After
    // a failed reply the default of that switch is used.
    make_cover_resources_();
    send_("init_strings", "strings", std::string(), &central::on_cached_strings);
}

// Needs `current_data` and `user_config` to be set. The registry gets a pointer to `own_queue`, so
// it must be gone before the queue is.
void central::make_cover_resources_() {
    resources.reset();
    dynamic_resources::params cover;
    cover.locale = current_data->store().get_locale();
    cover.resource_folder = resource_folder_();
    cover.parent = &own_queue;
    cover.root_url_enabled = user_config->enable;
    cover.backend_root = current_data->settings().backend_root;
    cover.storage = current_storage;
    resources = dynamic_resources_registry::make(cover);
}

// Missing strings do not stop the start: nothing is loaded and the skin is requested all the same.
void central::on_cached_strings(const reply& r) {
    if (r.status == status::ok && r.data)
        string_table::load(*r.data);
    else
        log_error_line("vqm::central::on_cached_strings", product_prefix);
    send_("workspace_skin", "skin", current_data->store().get_skin_name(),
          &central::on_open_skin_zip, {{"timeout", "2000"}});
}

void central::on_open_skin_zip(const reply& r) {
    // Only a failure of the skin named "default" ends the start here, as there is no further skin
    // to turn to.
    if (r.status == status::ok || current_data->store().get_skin_name() != "default") {
        // Another skin goes on with whatever the reply names.
        skin_path = r.path;
        resolve_skin_layout();
        return;
    }
    log_error_line("vqm::central::on_open_skin_zip: " + r.path, product_prefix);
    throw std::runtime_error("unable to ope application skin definition");
}

// Exactly one token goes with each request, and both answers carry it so that the handler can
// release it. The lambdas do not capture `tokens`: the set may have been replaced by the time of
// the answer, so handlers look at the member instead. With a null cache neither handler is called.
void central::request_layout_(const std::shared_ptr<bat::storage>& cache,
                              bat::storage::job_owners& tokens, const std::string& archive,
                              void (central::*on_path)(tb::owner_token, const std::string&),
                              void (central::*on_status)(tb::owner_token, bat::storage::status)) {
    if (!cache)
        return;
    const tb::owner_token token = tokens.add();
    bat::storage::callbacks answer;
    answer.on_path = [this, token, on_path](const std::string& local) {
        (this->*on_path)(token, local);
    };
    answer.on_status = [this, token, on_status](bat::storage::status s) {
        (this->*on_status)(token, s);
    };
    cache->get(own_queue.get_reference(), bat::item_path("layout.bcf", archive, 0, 1), answer,
               token, false);
}

// The timer is not cancelled when the start-up screen closes, so it may find everything gone. With
// the default delay of 800 ms and a skin resolved after 500 ms, the screen is closed at 500 and
// this call returns at 800 without loading anything.
void central::load_startup_screen() {
    if (!startup_frame || !startup_storage || !startup_tokens)
        return;
    request_layout_(startup_storage, *startup_tokens, startup_zip_path(), &central::on_startup_pui,
                    &central::on_startup_storage_status);
}

void central::on_startup_pui(tb::owner_token token, const std::string& local_path) {
    log_info_line("vqm::central::on_startup_pui : " + local_path, product_prefix);
    if (!startup_frame || !default_data)
        return;
    if (startup_tokens)
        startup_tokens->release(token);
    auto layout = bat::bc::load_bcf_file(local_path);
    startup_frame->setup(close_callback, folder_of_(local_path),
                         bat::item_path("", startup_zip_path(), 0, 1), std::move(layout),
                         startup_storage);
}

// A failed start-up screen is only logged and the start goes on without it, unlike a failed main
// layout, which on_storage_status treats as the end.
void central::on_startup_storage_status(tb::owner_token token, bat::storage::status) {
    log_error_line("vqm::central::on_startup_storage_status", product_prefix);
    if (startup_tokens)
        startup_tokens->release(token);
}

// Uses `skin_path`, so on_open_skin_zip must have set it. The request goes to the serving
// account's cache, not to the start-up one.
void central::resolve_skin_layout() {
    if (!storage_tokens)
        return;
    request_layout_(current_storage, *storage_tokens, skin_path, &central::on_skin_resolved,
                    &central::on_storage_status);
}

void central::on_skin_resolved(tb::owner_token token, const std::string& local_path) {
    // An answer that comes after closing began would bring a main layout to
    // a main window that is going, or gone.
    if (closing)
        return;
    if (storage_tokens)
        storage_tokens->release(token);
    // The path is copied into the continuation, because it may be used only after the hold, long
    // after this argument is gone.
    continuation next = [this, local_path] { enter_setup(local_path); };
    const bool screen_up = startup_frame && startup_frame->controller;
    if (!screen_up) {
        close_startup_screen(next);
        return;
    }
    const tb::owner_token hold = delayed.add();
    // The hold counts from the arrival of the main layout, not from when the screen appeared: a
    // layout that arrives at 3000 ms is entered at about 4500.
    own_queue.post_delayed({startup_hold_ms,
                            [this, hold, next] {
                                delayed.release(hold);
                                close_startup_screen(next);
                            },
                            hold});
}

void central::on_storage_status(tb::owner_token token, bat::storage::status s) {
    log_error_line("vqm::central::on_storage_status: " + std::to_string(static_cast<int>(s)),
                   product_prefix);
    if (storage_tokens)
        storage_tokens->release(token);
    if (closing)
        return; // the program is ending anyway
    // Without its layout there is never a main window: a process left
    // running would show nothing and could not be closed. The download
    // cache fails this way when it cannot write (a full disk), so the user
    // is told that and the start ends.
    throw std::runtime_error(appdata_manager::start_failed_text());
}

// For an anonymous user this gives up only one share of the manager, as `current_data` keeps the
// other. `next` runs last, so the main layout is entered with the start-up screen already gone; an
// empty `next` is accepted.
void central::close_startup_screen(const continuation& next) {
    default_data.reset();
    bat::storage::job_owners::reset_ptr(startup_tokens);
    startup_storage.reset();
    startup_frame.reset();
    if (next)
        next();
}

void central::enter_setup(const std::string& local_path) {
    log_info_line("vqm::central::enter_setup", product_prefix);
    auto layout = bat::bc::load_bcf_file(local_path);
    if (!workspace)
        return;
    workspace->set_bcf(close_callback, folder_of_(local_path), bat::item_path("", skin_path, 0, 1),
                       std::move(layout), current_storage);
    // What the user was to hear before there was a main layout to show it.
    std::vector<std::pair<std::string, bool>> waiting;
    // The texts are swapped out first because tell_user and tell_unsaved append to `untold` again
    // while the window has no model. The loop thus never walks a vector that is growing, and such
    // a text is kept for later.
    waiting.swap(untold);
    for (const auto& [text, unsaved] : waiting) {
        if (unsaved)
            tell_unsaved(text);
        else
            tell_user(text);
    }
}

// The test is for the model, not just the window: the window exists from on_data_started on, but
// has no layout to show a text in before enter_setup. The flag false brings the text back here
// when `untold` is replayed.
void central::tell_user(const std::string& text) {
    log_info_line("vqm::central::tell_user: " + text, product_prefix);
    if (workspace && workspace->model)
        workspace->on_data_trouble(text);
    else
        untold.emplace_back(text, false);
}

void central::tell_unsaved(const std::string& text) {
    log_info_line("vqm::central::tell_unsaved: " + text, product_prefix);
    if (workspace && workspace->model)
        workspace->on_data_unsaved(text);
    else
        untold.emplace_back(text, true);
}

// ---- what documents and frames need ----

bool central::signed_in() {
    // Only a verified session counts; any other state, or no manager yet, gives false.
    return current_data && current_data->session().signed_in() == vqm::session_state::verified;
}

std::shared_ptr<bat::storage> central::download_cache() {
    return current_data ? current_data->session().download_cache() : nullptr;
}

jj::xml::layout_pointer central::layout_model() {
    return workspace ? workspace->model : nullptr;
}

// Callers get an empty record, not an error, while the window has no controller.
bc::root_layer_record central::root_layer() {
    if (!workspace || !workspace->controller)
        return {};
    return workspace->controller->root_layer();
}

jj::xml::layout_pointer central::root_node() {
    if (!workspace || !workspace->model)
        return nullptr;
    return bat::bc::composer::find_root(workspace->model);
}

pui::world_params central::get_client_params() {
    return workspace ? workspace->get_client_params() : pui::world_params{};
}

pui::world_point central::map_from_relative(pui::world_point fractions) {
    return workspace ? workspace->map_from_relative(fractions) : pui::world_point{};
}

// Without a main window the point comes back unchanged, whereas map_from_relative then gives a
// default point and drops its argument.
pui::world_point central::map_to_window(const std::string& from_id, const std::string& to_id,
                                        pui::world_point point) {
    return workspace ? workspace->map_to_window(from_id, to_id, point) : point;
}

} // namespace vqm

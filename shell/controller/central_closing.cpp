// The controller's end, and the data managers' later notifications.
#include "shell/controller/central.h"

#include "core/log/log.h"
#include "core/net/settings.h"
#include "core/text/string_table.h"
#include "layout/web/page_access.h"
#include "windowing/app/ui_call_queue.h"

#include <sstream>
#include <utility>

namespace vqm {

void central::close(bool sign_out, continuation next) {
    {
        log_line line(product_prefix);
        line << "vqm::central::close";
        line.flush_debug();
    }
    if (closing)
        return;
    if (workspace)
        workspace->on_closing();
    closing = true;
    bat::storage::job_owners::reset_ptr(startup_tokens);
    bat::storage::job_owners::reset_ptr(storage_tokens);
    // A start-up screen load or close still waiting never runs.
    delayed.clear();
    startup_frame.reset();
    resources.reset();
    if (!connection) {
        // The user's data were never ready: nothing to save.
        exit(sign_out, next);
        return;
    }
    std::ostringstream text;
    if (user_config)
        user_config->save(text);
    user_config.reset();
    bat::data_manager::request save(
        "user_config", "cfg",
        [this, next, sign_out](const reply& answer) { on_cfg_saved(next, sign_out, answer); });
    save.params["data"] = text.str();
    connection->send(save);
}

void central::save_user_config() {
    if (closing || !connection || !user_config)
        return;
    log_info_line("vqm::central::save_user_config", product_prefix);
    std::ostringstream text;
    user_config->save(text);
    // A failed write is logged by the data manager; the close writes again.
    bat::data_manager::request save("user_config", "cfg", [](const reply&) {});
    save.params["data"] = text.str();
    connection->send(save);
}

void central::on_cfg_saved(const continuation& next, bool sign_out, const reply&) {
    log_info_line("vqm::central::on_cfg_saved", product_prefix);
    // A failed save loses this run's settings; the end goes on.
    if (connection)
        std::exchange(connection, nullptr)->close();
    exit(sign_out, next);
}

void central::exit(bool sign_out, const continuation& next) {
    log_info_line(std::string("vqm::central::exit: ") + (sign_out ? "1" : "0"), product_prefix);
    if (!current_data) {
        // The destructor releases what is left.
        if (next)
            own_queue.post(next);
        return;
    }
    current_data->shutdown([this, next] { finish_exit(next); }, sign_out);
}

void central::finish_exit(const continuation& next) {
    log_info_line("vqm::central::finish_exit", product_prefix);
    set_workspace_(nullptr);
    bat::storage::job_owners::reset_ptr(startup_tokens);
    startup_storage.reset();
    default_data.reset();
    log_info_line("vqm::central::finish_exit: s1", product_prefix);
    bat::storage::job_owners::reset_ptr(storage_tokens);
    current_storage.reset();
    log_info_line("vqm::central::finish_exit: s2", product_prefix);
    proxy.delete_layout();
    user_config.reset();
    own_queue.post([this, next] { final(next); });
    log_info_line("vqm::central::finish_exit: exit", product_prefix);
}

void central::final(const continuation& next) {
    log_info_line("vqm::central::final", product_prefix);
    // The data manager is destroyed here, on the controller's thread.
    current_data.reset();
    if (next)
        own_queue.post(next);
}

void central::on_token_expired() {
    log_info_line("vqm::central::on_token_expired", product_prefix);
    if (workspace) {
        workspace->on_session_expired();
        return;
    }
    // Before the main window, a user whose session the server refuses goes
    // on as the anonymous account.
    if (current_data && current_data->user_key() != tb::ft::load_anonymous_account().key &&
        new_user_callback)
        new_user_callback(std::string(), std::string());
}

void central::on_connection_lost() {
    log_info_line("vqm::central::on_connection_lost", product_prefix);
    if (workspace)
        workspace->on_connection_lost();
}

void central::on_upload_error(const std::string& error) {
    log_info_line("vqm::central::on_upload_error", product_prefix);
    if (workspace)
        workspace->on_upload_error(error);
}

void central::on_deleted_elsewhere(const document_deleted& deleted) {
    log_info_line("vqm::central::on_deleted_elsewhere", product_prefix);
    if (workspace && workspace->user_library())
        workspace->on_deleted_elsewhere(deleted);
    else
        deletions_untold.push_back(deleted);
}

void central::on_signed() {
    log_info_line("vqm::central::on_signed", product_prefix);
    if (workspace)
        workspace->on_signed();
    // A listener may remove itself, or another, while it runs.
    std::vector<int> keys;
    for (const auto& listener : session_listeners)
        keys.push_back(listener.first);
    for (const int key : keys)
        if (const auto it = session_listeners.find(key); it != session_listeners.end()) {
            const std::function<void()> listener = it->second;
            listener();
        }
}

int central::add_session_listener(std::function<void()> listener) {
    const int key = ++next_session_listener;
    session_listeners[key] = std::move(listener);
    return key;
}

void central::remove_session_listener(int key) {
    session_listeners.erase(key);
}

void central::on_update_strings(const std::shared_ptr<std::stringstream>& strings) {
    if (strings)
        string_table::load(*strings);
}

void central::on_update_skin() {
    log_info_line("vqm::central::on_update_skin", product_prefix);
}

void central::on_page_access(const appdata_manager::page_access& access) {
    const pui::page_access pages{access.site_root, access.user, access.password,
                                 access.cookie_file};
    post_ui_call(false, [pages] { pui::set_page_access(pages); });
}

bool central::find_page_view_size(std::int32_t& size, std::int32_t key) const {
    const auto found = pvs_cache.find(key);
    if (found == pvs_cache.end())
        return false;
    size = found->second;
    return true;
}

} // namespace vqm

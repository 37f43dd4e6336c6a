#include "data/manager/appdata_manager.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/text_checks.h"

#include <stdexcept>
#include <utility>

namespace vqm {

namespace {

void log_info_(const std::string& text) {
    log_line line(product_prefix);
    line << text;
    line.flush_info();
}

} // namespace

appdata_manager::appdata_manager(tb::aqueue& parent, const user_mode& order, bool go_online,
                                 const callbacks& notify)
    : bat::data_manager(parent), settings_(manager_settings::load()), notices_(queue, notify),
      mode_(order), store_(settings_.anonymous.key, settings_.site_root),
      session_(queue, settings_, store_, notices_, *this, go_online),
      router_(*this, queue, settings_, store_, session_, notices_, *this),
      uploads_(queue, settings_, store_, session_, router_, notices_, *this) {
    log_info_("vqm::appdata_manager::appdata_manager");
    queue.post([this] { start_(); });
    router_.open_upload_connection();
}

appdata_manager::~appdata_manager() {
    log_info_("vqm::appdata_manager::~appdata_manager");
    router_.close_upload_connection();
    // The user whose manager goes last is the one the next start resumes,
    // unless it only stood in while another user started.
    if (names_last_user)
        store_.save_app_config();
    router_.drop_requests_();
    session_.stop_services();
    store_.close_user_db();
    log_info_("vqm::appdata_manager::~appdata_manager: exit");
    store_.close_pagination_db();
}

void appdata_manager::start_() {
    log_info_("vqm::appdata_manager::start_");
    session_.reset_reconnect_attempts();
    std::string key = settings_.anonymous.key;
    switch (mode_.mode) {
    case user_mode::anonymous:
        mode_.user_name = settings_.anonymous.key;
        mode_.user_key = settings_.anonymous.key;
        mode_.password = settings_.anonymous.password;
        break;
    case user_mode::signing_in:
        key = mode_.user_name;
        break;
    case user_mode::stored_user:
        key = mode_.user_key;
        break;
    default:
        break;
    }
    store_.set_user_key(key);
    session_.set_credentials(mode_.user_name, mode_.password);
    // The key becomes a folder name and part of server paths: one that is
    // not a plain name ("..", "a/b", control characters) could reach
    // anywhere. It is refused as a failed sign-in or an unknown user, and
    // kept out of the log line.
    if (!is_safe_path_component(key)) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::start_"
             << ": unusable user key";
        line.flush_error();
        notices_.post(mode_.mode == user_mode::signing_in ? notices_.callbacks().token_expired
                                                          : notices_.callbacks().unknown_user);
        return;
    }
    log_info_("vqm::appdata_manager::start_: user_key=" + key);
    const bool known = store_.is_known_user(key);
    if (known)
        init_database();
    if (session_.online()) {
        if (known) {
            restore_session();
        } else {
            log_info_("vqm::appdata_manager::start_: sign-in");
            signin_();
        }
    } else if (!known) {
        log_info_("vqm::appdata_manager::start_ unknown user: " + key);
        notices_.post(notices_.callbacks().unknown_user);
    }
}

std::string appdata_manager::start_failed_text() {
    return string_table::lookup_format(
        "error:start_not_saved",
        "Quarlo could not start: its files in %s could not be written. The disk may be full: "
        "free some space, then start Quarlo again.",
        user_store::data_folder());
}

void appdata_manager::init_database() {
    if (store_.user_db())
        return;
    try {
        open_user_files_();
    } catch (const std::exception& e) {
        // Without its database the user's start cannot go on, and the
        // error's own text (an SQLite or file system message) tells the
        // user nothing: the box says what happened and what to do.
        log_caught("vqm::appdata_manager::init_database: opening the user's files", e);
        store_.close_user_db();
        throw std::runtime_error(start_failed_text());
    }
}

void appdata_manager::open_user_files_() {
    // From here on the log of the whole process is kept with the user.
    const std::string log_file = store_.log_folder() + "/log.txt";
    shutdown_logging();
    init_logging(log_file);
    // The "db" folder makes the user known here: the services made before
    // (a first sign-in's engine without cookie jar, and no cache) are made
    // again whole.
    const std::string db_file = store_.db_path();
    if (!session_.engine() || !session_.download_cache())
        start_services();
    store_.open_databases(db_file);
    if (!store_.damaged_user_db().empty())
        notices_.trouble(string_table::lookup_format(
            "error:user_db_damaged",
            "Your local database was damaged: it was set aside as %s and a new one was made. "
            "Changes that were still waiting to be uploaded to the server are lost.",
            store_.damaged_user_db()));
    // Before anything of this run writes: what a killed run left is no one's.
    store_.clear_stale_temporaries();
    uploads_.mark_queued_copies_();
    store_.prepare_pagination();
    notices_.post(notices_.callbacks().started);
    log_info_("vqm::appdata_manager::init_database: exit");
}

void appdata_manager::shutdown(std::function<void()> done, bool sign_out) {
    log_info_("vqm::appdata_manager::shutdown");
    if (router_.transactions().empty()) {
        if (sign_out)
            session_.signout(done);
        else
            notices_.post(done);
        return;
    }
    router_.drain(sign_out ? std::function<void()>([this, done] { session_.signout(done); })
                           : done);
}

} // namespace vqm

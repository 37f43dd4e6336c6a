#include "data/manager/appdata_manager.h"

#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/sqlite/db.h"
#include "core/text/text_checks.h"

#include <boost/filesystem/path.hpp>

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
    : bat::data_manager(parent), anonymous(tb::ft::load_anonymous_account()),
      site_root(tb::ft::load_site_root()), api(tb::ft::load_api_account()),
      basic(tb::ft::load_basic_credentials()), backend_root(tb::ft::load_backend_root()),
      ca_file(tb::ft::load_ca_file()), reconnect_limit_ms(tb::ft::load_reconnect_limit_ms()),
      res_folder(boost::filesystem::path(resources_path()).string()),
      utc_clock([] { return bat::utc_time::now(); }), online(go_online), mode(order),
      notifications(notify), owners(&queue), store_(anonymous.key, site_root) {
    log_info_("vqm::appdata_manager::appdata_manager");
    signout_owner = owners.add();
    upload_owner = owners.add();
    queue.post([this] { start_(); });
    upload = connection::create(this, "upload");
}

appdata_manager::~appdata_manager() {
    log_info_("vqm::appdata_manager::~appdata_manager");
    if (connection* own = std::exchange(upload, nullptr))
        close_(own);
    // The user whose manager goes last is the one the next start resumes.
    store_.save_app_config();
    drop_requests_();
    bat::storage::job_owners::reset_ptr(storage_owners);
    storage.reset();
    ft.reset();
    store_.close_user_db();
    log_info_("vqm::appdata_manager::~appdata_manager: exit");
    owners.clear();
    store_.close_pagination_db();
}

void appdata_manager::notify_(const std::function<void()>& f) {
    if (f)
        queue.post(f);
}

void appdata_manager::start_() {
    log_info_("vqm::appdata_manager::start_");
    reconnect_attempts = 0;
    std::string key = anonymous.key;
    switch (mode.mode) {
    case user_mode::anonymous:
        mode.user_name = anonymous.key;
        mode.user_key = anonymous.key;
        mode.password = anonymous.password;
        break;
    case user_mode::signing_in:
        key = mode.user_name;
        break;
    case user_mode::stored_user:
        key = mode.user_key;
        break;
    default:
        break;
    }
    store_.set_user_key(key);
    // The key becomes a folder name and part of server paths: one that is
    // not a plain name ("..", "a/b", control characters) could reach
    // anywhere. It is refused as a failed sign-in or an unknown user, and
    // kept out of the log line.
    if (!is_safe_path_component(store_.user_key())) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::start_"
             << ": unusable user key";
        line.flush_error();
        notify_(mode.mode == user_mode::signing_in ? notifications.token_expired
                                                   : notifications.unknown_user);
        return;
    }
    log_info_("vqm::appdata_manager::start_: user_key=" + store_.user_key());
    const bool known = store_.is_known_user(store_.user_key());
    if (known)
        init_database();
    if (online) {
        if (known) {
            restore_session();
        } else {
            log_info_("vqm::appdata_manager::start_: sign-in");
            signin_();
        }
    } else if (!known) {
        log_info_("vqm::appdata_manager::start_ unknown user: " + store_.user_key());
        notify_(notifications.unknown_user);
    }
}

void appdata_manager::init_database() {
    if (store_.user_db())
        return;
    // From here on the log of the whole process is kept with the user.
    const std::string log_file = store_.log_folder() + "/log.txt";
    shutdown_logging();
    init_logging(log_file);
    // The "db" folder makes the user known here: the services made before
    // (a first sign-in's engine without cookie jar, and no cache) are made
    // again whole.
    const std::string db_file = store_.db_path();
    if (!ft || !storage)
        start_services();
    store_.open_databases(db_file);
    mark_queued_copies_();
    store_.prepare_pagination();
    notify_(notifications.started);
    log_info_("vqm::appdata_manager::init_database: exit");
}

bool appdata_manager::on_except_(const std::exception& e) {
    log_line line(product_prefix);
    line << "vqm::appdata_manager::on_except_"
         << ": " << e.what();
    line.flush_error();
    return true;
}

} // namespace vqm

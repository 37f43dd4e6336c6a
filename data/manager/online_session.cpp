// The manager's online steps: the transfer engine and download cache, and
// the download cache's notifications.
//
// The session itself (token calls, stored sessions, sign-in, reconnection,
// sign-out) is not built yet: `restore_session`, `signin_` and
// `schedule_reconnect` do nothing, so a known user works from its local data
// and with whatever session token its owner sets in `auth_token`.
#include "data/manager/appdata_manager.h"

#include "core/log/log.h"
#include "data/cache/download_cache.h"

namespace vqm {

void appdata_manager::start_services() {
    // Transactions that are running keep the cache and engine they started
    // with; new work uses the new ones.
    bat::storage::job_owners::reset_ptr(storage_owners);
    storage.reset();
    ft.reset();
    if (online)
        ft = tb::ft::make_engine(basic.user, basic.password, cookie_path(),
                                 [this](const std::exception& e) { return on_except_(e); });
    bat::download_cache::owner_callbacks owner;
    owner.reply_to = queue.get_reference();
    owner.on_failure = [this] { on_cache_failure(); };
    owner.on_not_authorized = [this] { on_cache_not_authorized(); };
    storage = bat::download_cache::create(owner, cache_folder(), ft);
    storage_owners = std::make_unique<bat::storage::job_owners>(storage);
}

void appdata_manager::restore_session() {}

void appdata_manager::signin_() {}

void appdata_manager::schedule_reconnect() {}

void appdata_manager::on_cache_failure() {
    notify_(notifications.connection_lost);
    reconnect_attempts = 0;
    schedule_reconnect();
}

void appdata_manager::on_cache_not_authorized() {
    log_line line(product_prefix);
    line << "vqm::appdata_manager::on_cache_not_authorized"
         << ": token_expired";
    line.flush_error();
    notify_(notifications.token_expired);
}

} // namespace vqm

/*
 * Gathers the deployment's values from the `tb::ft` loaders into one object, which the manager
 * keeps constant and its parts read by reference.
 */
#include "data/manager/manager_settings.h"

namespace vqm {

manager_settings manager_settings::load() {
    manager_settings s;
    s.anonymous = tb::ft::load_anonymous_account();
    s.site_root = tb::ft::load_site_root();
    s.api = tb::ft::load_api_account();
    s.basic = tb::ft::load_basic_credentials();
    s.backend_root = tb::ft::load_backend_root();
    s.ca_file = tb::ft::load_ca_file();
    s.reconnect_limit_ms = tb::ft::load_reconnect_limit_ms();
    return s;
}

} // namespace vqm

// The deployment's values the data manager reads once, when it is made, and
// the addresses made from them.
#pragma once

#include "core/net/api_account.h"
#include "core/net/settings.h"

#include <cstdint>
#include <string>

namespace vqm {

struct manager_settings {
    // Reads every value from the environment over the built-in defaults.
    static manager_settings load();

    // The platform and the version this client tells the server.
    static const char* platform_name() { return "win"; }
    static const char* app_version() { return "1.0.124"; }

    // The REST endpoint and the file API below the site root.
    std::string rest_url() const { return site_root + "services/api/rest/xml/"; }
    std::string file_api_url() const { return site_root + "api/"; }

    tb::ft::anonymous_account anonymous;
    std::string site_root;
    tb::ft::api_account api;
    tb::ft::basic_credentials basic;
    std::string backend_root; // ends in "/"
    std::string ca_file;      // empty: the system's authorities
    std::int64_t reconnect_limit_ms = 0;
};

} // namespace vqm

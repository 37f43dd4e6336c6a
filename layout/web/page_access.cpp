#include "layout/web/page_access.h"

namespace pui {

namespace {

page_access& current_() {
    static auto* access = new page_access; // lives to the end of the process
    return *access;
}

} // namespace

void set_page_access(const page_access& access) {
    current_() = access;
}

platform::html::http_credentials page_credentials(const std::string& url) {
    const page_access& access = current_();
    platform::html::http_credentials credentials;
    // A root without its closing "/" would also admit "https://site.example.evil/".
    const std::string& root = access.site_root;
    if (root.empty() || root.back() != '/' || url.compare(0, root.size(), root) != 0)
        return credentials;
    credentials.user = access.user;
    credentials.password = access.password;
    credentials.cookie_file = access.cookie_file;
    return credentials;
}

} // namespace pui

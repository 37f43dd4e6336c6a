// What pages of the site load with: the deployment's Basic credentials and
// the session's cookie file, given by the data manager while a session is
// verified and taken back at sign-out. They go with pages below the site's
// root only; a page of any other address loads without them, so that no
// other server ever sees the site's password or the session's cookies.
// UI thread only.
#pragma once

#include "platform/html/document/html_document.h"

#include <string>

namespace pui {

struct page_access {
    std::string site_root; // ends in "/"; empty: no page gets credentials
    std::string user;
    std::string password;
    std::string cookie_file;
};

// Replaces what pages load with from now on.
void set_page_access(const page_access& access);

// The credentials of a page at `url`: the site's for a URL below its root,
// else none.
platform::html::http_credentials page_credentials(const std::string& url);

} // namespace pui

// Fetching what pages name: local files under the rules of page_files.h, and
// http(s) through libcurl with the host's credentials for pages of the
// network only, each transfer and each page's resources bounded in time. No
// cache and no history.
#include "platform/html/common/page_files.h"
#include "platform/html/common/url_util.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/document/network_load.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace platform::html {
namespace {

size_t append_(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Non-zero ends the transfer: the page's load was cancelled.
int progress_(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const document_impl*>(user)->cancelled_() ? 1 : 0;
}

// The cookies of the transfers that use one cookie file at the same time,
// held in one jar: each transfer reads the file into it when it starts and
// writes the whole jar back when it ends, one at a time, so a transfer that
// ends later keeps what an earlier one set (with a jar each, the last to end
// would write over the others' cookies). Cookies set by a transfer win over
// the file's when it is read again. The jar lives while its transfers do:
// the next transfer starts again from the file, which others write too.
class cookie_jar_ {
public:
    // The jar of `file` for one transfer (null when libcurl gives none: the
    // transfer then has a jar of its own); `let_go` ends its use.
    static CURLSH* take(const std::string& file) {
        std::lock_guard<std::mutex> hold(jars_lock_());
        std::unique_ptr<cookie_jar_>& jar = jars_()[file];
        if (!jar) {
            auto made = std::unique_ptr<cookie_jar_>(new cookie_jar_);
            if (!made->share)
                return nullptr;
            jar = std::move(made);
        }
        ++jar->users;
        return jar->share;
    }
    static void let_go(const std::string& file) {
        std::lock_guard<std::mutex> hold(jars_lock_());
        auto it = jars_().find(file);
        if (it != jars_().end() && --it->second->users == 0)
            jars_().erase(it);
    }
    ~cookie_jar_() {
        if (share)
            curl_share_cleanup(share);
    }

private:
    cookie_jar_() : share(curl_share_init()) {
        if (!share)
            return;
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void lock_(CURL*, curl_lock_data data, curl_lock_access, void* jar) {
        static_cast<cookie_jar_*>(jar)->locks[data].lock();
    }
    static void unlock_(CURL*, curl_lock_data data, void* jar) {
        static_cast<cookie_jar_*>(jar)->locks[data].unlock();
    }
    static std::mutex& jars_lock_() {
        static auto* lock = new std::mutex;
        return *lock;
    }
    static std::map<std::string, std::unique_ptr<cookie_jar_>>& jars_() {
        static auto* jars = new std::map<std::string, std::unique_ptr<cookie_jar_>>;
        return *jars;
    }

    CURLSH* share;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    int users = 0;
};

bool http_fetch_(const document_impl& page, const std::string& url,
                 const http_credentials& credentials, std::string& bytes, int* status,
                 const std::string* post, long limit_ms) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    bytes.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &page);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(limit_ms, 30000L));
    // The whole transfer, not only the connection, ends in time: a host
    // that answers a byte a minute holds the page no longer than this.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit_ms);
    if (!credentials.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, credentials.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials.password.c_str());
    }
    const std::string& cookie_file = credentials.cookie_file;
    CURLSH* jar = nullptr;
    if (!cookie_file.empty()) {
        jar = cookie_jar_::take(cookie_file);
        if (jar)
            curl_easy_setopt(curl, CURLOPT_SHARE, jar);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, cookie_file.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIEJAR, cookie_file.c_str());
    }
    struct curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl); // writes the jar's cookies to the file
    if (jar)
        cookie_jar_::let_go(cookie_file);
    if (rc != CURLE_OK) {
        if (status)
            *status = navigate_error_not_found;
        return false;
    }
    if (status)
        *status = static_cast<int>(code);
    return code < 400;
}

// scheme://host:port of an http(s) URL, lower case.
std::string origin_(const std::string& url) {
    std::string scheme = url_scheme(url);
    if (url.compare(scheme.size(), 3, "://") != 0)
        return {};
    size_t start = scheme.size() + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (authority.find(':') == std::string::npos)
        authority += scheme == "https" ? ":443" : ":80";
    return lower_case(scheme + "://" + authority);
}

} // namespace

bool document_impl::fetch(const std::string& url, std::string& bytes, int* status,
                          const std::string* post, bool top) {
    auto refuse = [&](const std::string& why) {
        note_fetch_(url, "refused: " + why);
        if (status)
            *status = navigate_error_not_found;
        return false;
    };
    if (cancelled_())
        return refuse("the load was cancelled");
    std::string scheme = url_scheme(url);
    // A page's own resources are read as that page: a book's chapter reads
    // inside its book only.
    const std::string page = top ? url : container.base_url;
    if (scheme == "file") {
        std::string why;
        if (!read_page_file(page, file_url_to_path(url), bytes, why))
            return refuse(why);
        note_fetch_(url, "read");
        return true;
    }
    if (scheme == "http" || scheme == "https") {
        // A local page (a book's content, the program's own pages) loads
        // nothing from the network: a request would tell a remote host who
        // reads what, and a host that never answers would hold the reader.
        if (!top && url_scheme(page) != "http" && url_scheme(page) != "https")
            return refuse("a local page loads no remote resource");
        long budget_ms = network_limits().transfer_ms;
        if (!top) {
            budget_ms = std::min<long>(budget_ms, page_fetch_budget_ms_left_());
            if (budget_ms <= 0)
                return refuse("the page's time for its resources is over");
        }
        const auto started = std::chrono::steady_clock::now();
        bool ok;
        if (top || origin_(url) == origin_(location)) {
            ok = http_fetch_(*this, url, credentials, bytes, status, post, budget_ms);
        } else {
            http_credentials none;
            none.cookie_file = credentials.cookie_file; // cookies go by their own domain rules
            ok = http_fetch_(*this, url, none, bytes, status, post, budget_ms);
        }
        if (!top)
            page_fetch_spent_ += std::chrono::steady_clock::now() - started;
        note_fetch_(url, ok ? "fetched" : "failed");
        return ok;
    }
    return refuse("unknown scheme");
}

long document_impl::page_fetch_budget_ms_left_() const {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(page_fetch_spent_).count();
    return network_limits().page_ms - static_cast<long>(spent);
}

bool document_impl::cancelled_() const {
    return (job && job->cancelled.load()) || network_loads_stopping();
}

void document_impl::note_fetch_(const std::string& url, const std::string& outcome) {
    if (fetches.size() < max_fetch_records)
        fetches.push_back({url, outcome});
}

} // namespace platform::html

// The resource transactions: skin archives and the UI string table from the
// back-end host with built-in fallbacks, pages by URL, and the user's
// settings file; and the background refresh of the string table.
#include "data/manager/tproc.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/user_store.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace vqm {

namespace {

using rtype = bat::data_manager::reply_type;
using rstatus = bat::data_manager::reply_status;

void log_debug(const char* text) {
    log_line line(product_prefix);
    line << text;
    line.flush_debug();
}

bool has(const bat::data_manager::request& r, const char* name) {
    return r.params.count(name) != 0;
}

// The whole content of a file; false when it cannot be read.
bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return false;
    out = content.str();
    return true;
}

// True when both are regular files with the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec) ||
        fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    char bx[8192], by[8192];
    while (x && y) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() ||
            std::char_traits<char>::compare(bx, by, static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return !x.bad() && !y.bad() && x.eof() && y.eof();
}

bool web_url(const std::string& url) {
    auto starts = [&url](const char* scheme) {
        const std::string s(scheme);
        if (url.size() < s.size())
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != s[i])
                return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

} // namespace

// ---- tproc_dynfile, tproc_skin ----

tproc_dynfile::tproc_dynfile(const request_type& r, std::int32_t id_, request_router* m,
                             connection_type* c, bool online_)
    : tproc(r, id_, m, c), online(online_), cache(m->session().download_cache()),
      tokens(m->session().download_cache()), delayed(&queue) {
    log_debug("tproc_dynfile::tproc_dynfile");
}

tproc_dynfile::~tproc_dynfile() {
    log_debug("tproc_dynfile::~tproc_dynfile");
    tokens.abort_each();
    delayed.clear();
}

bat::item_path tproc_dynfile::dynfile_key() const {
    // The request path of a skin begins with "/": the URL keeps both slashes.
    return bat::item_path(router->settings().backend_root + request.path.path,
                          bat::item_path::remote);
}

void tproc_dynfile::start() {
    started = true;
    const tb::owner_token token = tokens.add();
    if (!cache) {
        on_status(token, bat::storage::status::failed);
        return;
    }
    bat::storage::callbacks answer;
    answer.on_path = [this, token](const std::string& local) { on_path(token, local); };
    answer.on_status = [this, token](bat::storage::status s) { on_status(token, s); };
    // Online a known copy is revalidated; offline it is taken as it is.
    cache->get(reference(), dynfile_key(), answer, token, !online);
    auto limit = request.params.find("timeout");
    if (!online || limit == request.params.end())
        return;
    std::istringstream text(limit->second);
    std::int64_t ms = 0;
    if (!(text >> ms) || ms < 0)
        return; // no usable time limit: the cache's answer alone ends it
    queue.post_delayed({ms, [this] { on_timeout(); }, delayed.add()});
}

void tproc_dynfile::on_status(tb::owner_token cookie, bat::storage::status) {
    tokens.release(cookie);
    if (finished)
        return;
    delayed.clear();
    answer_fallback();
}

void tproc_dynfile::on_path(tb::owner_token cookie, const std::string& local) {
    tokens.release(cookie);
    if (finished) {
        // Answered already (time limit): the use this answer counted goes back.
        if (cache)
            cache->release(dynfile_key());
        return;
    }
    delayed.clear();
    reply_type answer(request.user_id, rtype::path, rstatus::ok);
    answer.path = local;
    finish(answer);
}

void tproc_dynfile::on_timeout() {
    delayed.clear();
    // The download goes on and fills the cache; its answer dies with this
    // transaction's queue.
    tokens.tokens.clear();
    answer_fallback();
    if (online && cache) {
        // A request of its own keeps the item coming after this transaction
        // is gone; a fresh token names it.
        cache->get(nullptr, dynfile_key(), bat::storage::callbacks(), tb::owner_token::next(),
                   false);
    }
}

void tproc_dynfile::answer_fallback() {
    const fs::path file =
        fs::path(router->resources_folder()) / fs::path(request.path.path).filename();
    std::error_code ec;
    const bool there = fs::is_regular_file(file, ec);
    if (!there) {
        log_line line(product_prefix);
        line << "tproc_dynfile::answer_fallback"
             << ": no built-in file: " << file.string();
        line.flush_error();
    }
    reply_type answer(request.user_id, rtype::path, there ? rstatus::ok : rstatus::failed);
    answer.path = file.string();
    finish(answer);
}

tproc_skin::~tproc_skin() {
    log_debug("tproc_skin::~tproc_skin");
}

void tproc_skin::on_path(tb::owner_token cookie, const std::string& local) {
    if (finished) {
        tproc_dynfile::on_path(cookie, local);
        return;
    }
    // The client gets the copy in the user's skin folder, never the cache's.
    std::string target;
    try {
        const fs::path folder = router->store().skin_folder();
        target = (folder / fs::path(request.path.path).filename()).string();
        // Only a changed archive is copied, whatever its size.
        if (!same_content(local, target) && !hicl::replace_with_copy(local, target))
            throw std::runtime_error("unable to copy the archive");
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "tproc_skin::on_path"
             << ": " << e.what() << ": src=" << local << " dst=" << target;
        line.flush_error();
        tokens.release(cookie);
        if (cache)
            cache->release(dynfile_key());
        delayed.clear();
        answer_fallback();
        return;
    }
    if (cache)
        cache->release(dynfile_key());
    tproc_dynfile::on_path(cookie, target);
}

// ---- tproc_strings ----

tproc_strings::tproc_strings(const request_type& r, std::int32_t id_, request_router* m,
                             connection_type* c)
    : tproc(r, id_, m, c), key(m->session().strings_key()), cache(m->session().download_cache()),
      tokens(m->session().download_cache()) {
    log_debug("tproc_strings::tproc_strings");
}

tproc_strings::~tproc_strings() {
    log_debug("tproc_strings::~tproc_strings");
    tokens.abort_each();
}

void tproc_strings::start() {
    started = true;
    const tb::owner_token token = tokens.add();
    if (!cache) {
        on_status(token, bat::storage::status::failed);
        return;
    }
    bat::storage::callbacks answer;
    answer.on_path = [this, token](const std::string& local) { on_path(token, local); };
    answer.on_status = [this, token](bat::storage::status s) { on_status(token, s); };
    // A cached table is used as it is; the refresh after the answer
    // revalidates it.
    cache->get(reference(), key, answer, token, true);
}

bool tproc_strings::answer_from_file(const std::string& path) {
    std::string content;
    if (!read_whole(path, content) || content.empty())
        return false;
    reply_type answer(request.user_id, rtype::data, rstatus::ok);
    answer.data = std::make_shared<std::stringstream>(content);
    finish(answer);
    return true;
}

void tproc_strings::on_path(tb::owner_token cookie, const std::string& local) {
    {
        log_line line(product_prefix);
        line << "tproc_strings::on_path"
             << ": p=" << local;
        line.flush_info();
    }
    tokens.release(cookie);
    if (cache)
        cache->release(key);
    if (answer_from_file(local) ||
        answer_from_file((fs::path(router->resources_folder()) / "strings.rsd").string()))
        return;
    finish(reply_type(request.user_id, rtype::nothing, rstatus::failed));
}

void tproc_strings::on_status(tb::owner_token cookie, bat::storage::status s) {
    {
        log_line line(product_prefix);
        line << "tproc_strings::on_status"
             << ": st=" << static_cast<int>(s);
        line.flush_info();
    }
    tokens.release(cookie);
    if (answer_from_file((fs::path(router->resources_folder()) / "strings.rsd").string()))
        return;
    finish(reply_type(request.user_id, rtype::nothing, rstatus::failed));
    log_line line(product_prefix);
    line << "tproc_strings::on_status"
         << ": unable to open strings";
    line.flush_error();
    // The program cannot show a word without its strings.
    throw std::runtime_error("unable to open strings");
}

void tproc_strings::finish(const reply_type& answer) {
    router->session().refresh_strings();
    tproc::finish(answer);
}

// ---- tproc_page ----

tproc_page::tproc_page(const request_type& r, std::int32_t id_, request_router* m,
                       connection_type* c, bool allow_server_)
    : tproc(r, id_, m, c), allow_server(allow_server_), cache(m->session().download_cache()),
      tokens(m->session().download_cache()) {
    log_debug("tproc_page::tproc_page");
}

tproc_page::~tproc_page() {
    log_debug("tproc_page::~tproc_page");
    tokens.abort_each();
}

bat::item_path tproc_page::page_key() const {
    bat::item_path key(request.path.path, bat::item_path::remote);
    key.item = request.user_id;
    return key;
}

void tproc_page::start() {
    started = true;
    // Only web pages: a URL of another scheme (a local file) is not fetched.
    if (!cache || !web_url(request.path.path)) {
        log_line line(product_prefix);
        line << "tproc_page::start"
             << ": not fetched: " << request.path.path.substr(0, request.path.path.find('?'));
        line.flush_error();
        finish(reply_type(request.user_id, rtype::path, rstatus::failed));
        return;
    }
    const tb::owner_token token = tokens.add();
    bat::storage::callbacks answer;
    answer.on_path = [this, token](const std::string& local) { on_path(token, local); };
    answer.on_status = [this, token](bat::storage::status s) { on_status(token, s); };
    cache->get(reference(), page_key(), answer, token, !allow_server);
}

void tproc_page::on_path(tb::owner_token cookie, const std::string& local) {
    tokens.release(cookie);
    if (too_large("tproc_page::on_path", local)) {
        cache->release(page_key());
        finish(reply_type(request.user_id, rtype::path, rstatus::failed));
        return;
    }
    reply_type answer(request.user_id, rtype::data, rstatus::ok);
    answer.path = local;
    std::string content;
    if (read_whole(local, content))
        answer.data = std::make_shared<std::stringstream>(content);
    else
        answer.status = rstatus::failed;
    cache->release(page_key());
    finish(answer);
}

void tproc_page::on_status(tb::owner_token cookie, bat::storage::status s) {
    tokens.release(cookie);
    {
        log_line line(product_prefix);
        line << "tproc_page::on_status"
             << ": ****" << static_cast<int>(s);
        line.flush_info();
    }
    // A page that could not be fetched counts as a lost connection; one the
    // server answered as missing does not: the connection works, and a
    // reconnection would verify the session again and announce the sign-in
    // again, after which the main window asks for the same page again.
    if (s != bat::storage::status::not_found) {
        router->session().reset_reconnect_attempts();
        router->steps().schedule_reconnect();
    }
    finish(reply_type(request.user_id, rtype::path, rstatus::failed));
}

// ---- tproc_cfg ----

tproc_cfg::tproc_cfg(const request_type& r, std::int32_t id_, request_router* m, connection_type* c)
    : tproc(r, id_, m, c), cache(m->session().download_cache()),
      tokens(m->session().download_cache()) {
    log_debug("tproc_cfg::tproc_cfg");
}

tproc_cfg::~tproc_cfg() {
    log_debug("tproc_cfg::~tproc_cfg");
    tokens.abort_each();
}

bat::item_path tproc_cfg::cfg_key() {
    return bat::item_path("user.cfg", bat::item_path::created);
}

void tproc_cfg::start() {
    started = true;
    const tb::owner_token token = tokens.add();
    if (!cache) {
        on_status(token, bat::storage::status::failed);
        return;
    }
    const bool write = has(request, "data");
    bat::storage::callbacks answer;
    answer.on_path = [this, token, write](const std::string& local) {
        if (write)
            on_write(token, local);
        else
            on_read(token, local);
    };
    answer.on_status = [this, token](bat::storage::status s) { on_status(token, s); };
    cache->get(reference(), cfg_key(), answer, token, false);
}

void tproc_cfg::on_read(tb::owner_token cookie, const std::string& local) {
    tokens.release(cookie);
    std::string content;
    const bool read = read_whole(local, content);
    cache->release(cfg_key());
    if (!read) {
        finish(reply_type(request.user_id, rtype::nothing, rstatus::failed));
        return;
    }
    reply_type answer(request.user_id, rtype::data, rstatus::ok);
    answer.data = std::make_shared<std::stringstream>(content);
    finish(answer);
}

void tproc_cfg::on_write(tb::owner_token cookie, const std::string& local) {
    tokens.release(cookie);
    const std::string& data = request.params.at("data");
    // Written whole beside the old file and then put in its place: a failed
    // write leaves the old settings.
    const bool written = hicl::replace_file(local, [&data](std::ostream& out) {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return static_cast<bool>(out);
    });
    cache->release(cfg_key());
    if (!written) {
        log_line line(product_prefix);
        line << "tproc_cfg::on_write"
             << ": unable to write: " << local;
        line.flush_error();
    }
    finish(reply_type(request.user_id, rtype::nothing, written ? rstatus::ok : rstatus::failed));
}

void tproc_cfg::on_status(tb::owner_token cookie, bat::storage::status) {
    tokens.release(cookie);
    finish(reply_type(request.user_id, rtype::nothing, rstatus::failed));
}

} // namespace vqm

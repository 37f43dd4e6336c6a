// Reads and writes of server files through the download cache.
#include "data/manager/tproc.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/file_space.h"
#include "core/net/request.h"
#include "core/text/string_table.h"
#include "data/manager/manager_notices.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/user_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace vqm {

namespace {

void log_debug(const char* text) {
    log_line line(product_prefix);
    line << text;
    line.flush_debug();
}

// "<where>: transid=<id>, user_id=<user_id>, path=<path>" at INFO.
void log_step(const char* where, const tproc& t) {
    log_line line(product_prefix);
    line << where << ": transid=" << t.id << ", user_id=" << t.request.user_id
         << ", path=" << t.request.path.path;
    line.flush_info();
}

bool has(const bat::data_manager::request& r, const char* name) {
    return r.params.count(name) != 0;
}

// The parameters that tell the data manager itself how to read or write:
// a local path, the content to store, a log label, cache flags. They never
// go to the server, whose file API is not asked to read them.
bool is_managers_own(const std::string& name) {
    static const char* const own[] = {
        "auto_create", "cache_only",      "no_close",
        "local_file",  "local_text",      "debug",
        "max_size",    server_copy_param, bat::data_manager::item_changes_param};
    return std::find(std::begin(own), std::end(own), name) != std::end(own);
}

} // namespace

tproc_file::tproc_file(const request_type& r, std::int32_t id_, request_router* m,
                       connection_type* c, bool allow_server_)
    : tproc(r, id_, m, c), allow_server(allow_server_), cache(m->session().download_cache()),
      tokens(m->session().download_cache()) {
    log_debug("tproc_file::tproc_file");
}

tproc_file::~tproc_file() {
    log_debug("tproc_file::~tproc_file");
    // Dropped before the cache answered: the request is withdrawn.
    tokens.abort_each();
}

bat::item_path tproc_file::read_key() const {
    bat::item_path key(router->settings().file_api_url(), bat::item_path::remote);
    key.item = request.path.path;
    key.options = has(request, "auto_create") ? bat::item_path::keep_body : 0;
    // The server's copy as it is, apart from the user's own, and as the
    // server answers now: the upload queue merges into it, and an earlier
    // copy would lose what was stored since.
    if (has(request, server_copy_param)) {
        key.item = server_copy_item(request.path.path);
        key.options |= bat::item_path::fresh_answer;
    }
    auto post = std::make_shared<tb::ft::post_request>(
        router->settings().api.key, router->settings().api.secret, std::string(), false);
    post->add_param("api_key", router->settings().api.key);
    for (const auto& [name, value] : request.params)
        if (!is_managers_own(name))
            post->add_param(name, value);
    post->add_param("method", "quarlo.read_file");
    post->add_param("path", request.path.path);
    key.post_request = post;
    return key;
}

void tproc_file::start() {
    started = true;
    const tb::owner_token token = tokens.add();
    log_step("tproc_file::start", *this);
    const bool use_cached = !allow_server || has(request, "cache_only");
    // The server's answer now cannot come from the cache alone.
    if (!cache || (use_cached && has(request, server_copy_param))) {
        on_status(token, bat::storage::status::failed);
        return;
    }
    bat::storage::callbacks answer;
    answer.on_path = [this, token](const std::string& local) { on_path(token, local); };
    answer.on_status = [this, token](bat::storage::status s) { on_status(token, s); };
    cache->get(reference(), read_key(), answer, token, use_cached);
}

tproc::reply_type tproc_file::failure(bat::storage::status s) const {
    reply_type answer(request.user_id, bat::data_manager::reply_type::path,
                      bat::data_manager::reply_status::failed);
    // The anonymous account's own files live only in its cache (its writes
    // are never uploaded): a copy the cache cannot hand out is one it never
    // wrote, whether the server is unreachable, failing or not there at all.
    const tb::ft::file_area area = tb::ft::area_of(request.path.path);
    const bool anonymous_own = !router->store().is_registered_user() && !area.owner.empty() &&
                               area.owner == router->store().user_key();
    answer.not_found = s == bat::storage::status::not_found || anonymous_own;
    // The server gave no answer at all: the reader says it cannot be
    // reached now, rather than that the file could not be had.
    if (s == bat::storage::status::no_answer)
        answer.cause.kind = tb::ft::failure_kind::unreachable;
    return answer;
}

void tproc_file::on_status(tb::owner_token cookie, bat::storage::status s) {
    log_debug("tproc_file::on_status");
    tokens.release(cookie);
    log_step("tproc_file::on_status", *this);
    finish(failure(s));
}

void tproc_file::on_path(tb::owner_token cookie, const std::string& local) {
    tokens.release(cookie);
    log_step("tproc_file::on_path", *this);
    // A file larger than its reader takes is not handed out; the copy stays
    // cached, so that asking again downloads nothing new.
    if (too_large("tproc_file::on_path", local)) {
        if (!has(request, "no_close") && cache)
            cache->release(read_key());
        finish(failure(bat::storage::status::too_large));
        return;
    }
    reply_type answer(request.user_id, bat::data_manager::reply_type::path,
                      bat::data_manager::reply_status::ok);
    answer.path = local;
    if (!has(request, "no_close") && cache)
        cache->release(read_key());
    finish(answer);
}

tproc_write::tproc_write(const request_type& r, std::int32_t id_, request_router* m,
                         connection_type* c, bool upload_allowed_)
    : tproc_file(r, id_, m, c, false), upload_allowed(upload_allowed_) {
    log_debug("tproc_write::tproc_write");
}

tproc_write::~tproc_write() {
    log_debug("tproc_write::~tproc_write");
}

void tproc_write::on_status(tb::owner_token cookie, bat::storage::status s) {
    log_line line(product_prefix);
    line << "tproc_write::on_status";
    line.flush_info();
    tproc_file::on_status(cookie, s);
}

bool tproc_write::store_content_(request_type& w, const std::string& local) {
    // The copy is replaced whole or not at all (a temporary file in its
    // folder, flushed and renamed over it): a full disk or a crash mid-write
    // leaves the old content, never a cut one.
    if (has(w, "local_file")) {
        const std::string from = w.params["local_file"];
        w.params.erase("local_file");
        if (!hicl::replace_with_copy(from, local)) {
            log_line line(product_prefix);
            line << "tproc_write::on_path: path=" << local << " err1=copy failed from " << from;
            line.flush_error();
            return false;
        }
        return true;
    }
    const std::string text = w.params["local_text"];
    w.params.erase("local_text");
    if (has(w, "debug")) {
        log_line line(product_prefix);
        line << "tproc_write::on_path" << w.params["debug"] << " >>>>>>> " << text;
        line.flush_info();
    }
    if (!hicl::replace_file(local, [&text](std::ostream& out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            return static_cast<bool>(out);
        })) {
        log_line line(product_prefix);
        line << "tproc_write::on_path: path=" << local << " err3=write failed";
        line.flush_error();
        return false;
    }
    return true;
}

void tproc_write::fail_(const std::string&) {
    // The copy was handed out for this write alone: given back at once.
    if (cache)
        cache->release(read_key());
    finish(reply_type(request.user_id, bat::data_manager::reply_type::path,
                      bat::data_manager::reply_status::failed));
}

void tproc_write::on_path(tb::owner_token cookie, const std::string& local) {
    log_debug("tproc_write::on_path");
    tokens.release(cookie);
    request_type w = request;
    if (!has(w, "local_file") && !has(w, "local_text")) {
        log_line line(product_prefix);
        line << "tproc_write::on_path: path=" << local << " err3";
        line.flush_error();
        tproc_file::on_path(cookie, local);
        return;
    }
    // A content that did not reach the copy is not uploaded either: the
    // server would get the old content as if it were the new.
    if (!store_content_(w, local)) {
        // The old copy is kept whole; the user hears that the change is not.
        const std::string name = fs::path(request.path.path).filename().string();
        router->notices().unsaved(string_table::lookup_format(
            "error:file_not_saved",
            "Your changes could not be saved to %s: the disk may be full. The copy saved before "
            "is kept.",
            name.empty() ? fs::path(local).filename().string() : name));
        fail_(local);
        return;
    }
    {
        log_line line(product_prefix);
        line << "tproc_write::on_path"
             << ": path=" << local;
        line.flush_info();
    }
    if (upload_allowed) {
        // The snapshot and the upload's row exist before the client hears
        // that its write is done: nothing acknowledged is lost to a crash.
        std::string snapshot;
        try {
            snapshot = user_store::make_unique_file(router->store().net_folder(),
                                                    fs::path(local).filename().string());
            fs::copy_file(local, snapshot, fs::copy_options::overwrite_existing);
        } catch (const std::exception& e) {
            log_line line(product_prefix);
            line << "tproc_write::on_path"
                 << ": err=" << e.what() << ": src=" << local << " dst=" << snapshot;
            line.flush_error();
            if (!snapshot.empty()) {
                std::error_code ec;
                fs::remove(snapshot, ec);
            }
            fail_(local);
            return;
        }
        w.params["temp_file"] = snapshot;
        w.callback = nullptr;
        w.params.erase("auto_create");
        w.tag = "write_file_internal";
        if (!router->steps().write_internal_(w)) {
            std::error_code ec;
            fs::remove(snapshot, ec);
            fail_(local);
            return;
        }
        // Until the upload queue has sent it, the change lives only here: a
        // server copy older than it must not replace it (the queue would
        // then drop the upload as superseded).
        if (cache)
            cache->set_local_change(read_key(), true);
    }
    tproc_file::on_path(cookie, local);
}

} // namespace vqm

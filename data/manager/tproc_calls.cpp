// Calls of the file API made directly with the transfer engine: upload,
// copy and remove.
#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/net/request.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/user_store.h"

namespace vqm {

namespace {

void log_debug(const std::string& text) {
    log_line line(product_prefix);
    line << text;
    line.flush_debug();
}

void log_error(const std::string& where, const std::string& text) {
    log_line line(product_prefix);
    line << where << ": " << text;
    line.flush_error();
}

using status = bat::data_manager::reply_status;
using kind = bat::data_manager::reply_type;

} // namespace

tproc_call::tproc_call(const request_type& r, std::int32_t id_, request_router* m,
                       connection_type* c, std::shared_ptr<tb::ft::engine> engine)
    : tproc(r, id_, m, c), ft(std::move(engine)) {}

tproc_call::~tproc_call() {
    // Dropped while its transfer runs: the transfer ends too.
    if (sent && !ended && ft)
        ft->cancel(this);
}

void tproc_call::send_(const tb::ft::post_request& post) {
    tb::ft::callbacks cbs;
    cbs.on_status = [this](tb::ft::status s, const std::string& text) {
        ended = true;
        on_status(s, text);
    };
    cbs.on_data = [this](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t) { on_data(chunk); };
    sent = true;
    ft->send_post(reference(), router->settings().file_api_url(), post, cbs, this);
}

void tproc_call::on_data(const std::shared_ptr<tb::ft::bytes>& chunk) {
    if (chunk)
        body.write(chunk->data(), static_cast<std::streamsize>(chunk->size()));
}

// ---- upload ----

tproc_upload::~tproc_upload() {
    log_debug("tproc_upload::~tproc_upload");
}

void tproc_upload::start() {
    started = true;
    log_debug("tproc_upload::start");
    tb::ft::post_request post(router->settings().api.key, router->settings().api.secret,
                              std::string(), true);
    post.add_param("api_key", router->settings().api.key);
    for (const auto& [name, value] : request.params) {
        if (name == "auto_create" || name == merged_upload_param)
            continue;
        if (name == "file")
            post.add_file("file", value);
        else
            post.add_param(name, value);
    }
    post.add_param("method", "quarlo.write_file");
    post.add_param("path", request.path.path);
    send_(post);
}

void tproc_upload::on_status(tb::ft::status s, const std::string& text) {
    log_debug("tproc_upload::on_status");
    reply_type answer(request.user_id, kind::nothing, status::refused);
    if (s == tb::ft::status::ok) {
        const online_session::parsed_reply parsed = online_session::parse_reply(body);
        if (parsed.status == 0) {
            log_debug("tproc_upload::on_status: success");
            answer.status = status::ok;
            if (!text.empty() && router->session().download_cache() &&
                !request.params.count(merged_upload_param)) {
                bat::item_path key(router->settings().file_api_url(), bat::item_path::remote);
                key.item = request.path.path;
                // The copy is the content just uploaded: up to date as of
                // the server's new Last-Modified.
                router->session().download_cache()->touch(key, text);
            }
        } else {
            log_error("tproc_upload::on_status", body.str());
            // A refusal says so in a reply document; anything else is a
            // broken answer, which the upload queue retries like a failed
            // transfer.
            answer.status =
                online_session::is_reply_document(parsed) ? status::refused : status::failed;
        }
    } else if (s == tb::ft::status::unauthorized) {
        answer.status = status::not_authorized;
    } else {
        log_error("tproc_upload::on_status", body.str());
        answer.status = status::failed;
    }
    finish(answer);
}

// ---- copy ----

tproc_copy::~tproc_copy() {
    log_debug("tproc_copy::~tproc_copy");
}

void tproc_copy::start() {
    started = true;
    log_debug("tproc_copy::start");
    tb::ft::post_request post(router->settings().api.key, router->settings().api.secret,
                              std::string(), true);
    post.add_param("api_key", router->settings().api.key);
    for (const auto& [name, value] : request.params)
        post.add_param(name, value);
    post.add_param("method", "quarlo.copy_file");
    send_(post);
}

void tproc_copy::on_status(tb::ft::status s, const std::string&) {
    log_debug("tproc_copy::on_status");
    reply_type answer(request.user_id, kind::nothing, status::refused);
    if (s == tb::ft::status::ok) {
        if (online_session::parse_reply(body).status == 0) {
            log_debug("tproc_copy::on_status: success");
            answer.status = status::ok;
        } else {
            log_error("tproc_copy::on_status", body.str());
            answer.status = status::not_authorized;
        }
    } else if (s == tb::ft::status::unauthorized) {
        answer.status = status::not_authorized;
    }
    finish(answer);
}

// ---- remove ----

tproc_remove::tproc_remove(const request_type& r, std::int32_t id_, request_router* m,
                           connection_type* c, bool allow_server_,
                           std::shared_ptr<tb::ft::engine> engine)
    : tproc_call(r, id_, m, c, std::move(engine)), allow_server(allow_server_) {
    log_debug("tproc_remove::tproc_remove");
}

tproc_remove::~tproc_remove() {
    log_debug("tproc_remove::~tproc_remove");
    if (!started)
        log_error("tproc_remove::~tproc_remove", request.path.path);
}

void tproc_remove::start() {
    started = true;
    {
        log_line line(product_prefix);
        line << "tproc_remove::start"
             << ": transid=" << id << ", user_id=" << request.user_id
             << ", path=" << request.path.path;
        line.flush_info();
    }
    if (request.path.kind != bat::data_manager::request_path::server) {
        if (router->session().download_cache())
            router->session().download_cache()->remove(
                bat::item_path(request.path.path, bat::item_path::local));
        finish(reply_type(request.user_id, kind::nothing, status::ok));
        return;
    }
    // What is still queued for the file would bring it back after the
    // removal. The upload queue's own removal comes after those, which are
    // gone, and before the writes queued since. (A removal sent without an
    // answer expected also comes on the queue's connection, but is a new
    // one.)
    const bool from_queue = request.params.count(queued_removal_param) != 0;
    if (!from_queue)
        router->steps().drop_uploads(request.path.path);
    bat::item_path key(router->settings().file_api_url(), bat::item_path::remote);
    key.item = request.path.path;
    if (router->session().download_cache()) {
        router->session().download_cache()->remove(key);
        // The server's copy kept for the upload queue's merges goes too: a
        // file made again under this path starts from nothing, and no item
        // of the removed one comes back through a merge.
        key.item = server_copy_item(request.path.path);
        router->session().download_cache()->remove(key);
    }
    if (!allow_server || !ft) {
        // Offline, a registered user's removal waits in the upload queue.
        if (!from_queue && router->store().is_registered_user())
            queue_removal_();
        finish(reply_type(request.user_id, kind::nothing, status::ok));
        return;
    }
    tb::ft::post_request post(router->settings().api.key, router->settings().api.secret,
                              std::string(), false);
    post.add_param("api_key", router->settings().api.key);
    auto token = request.params.find("auth_token");
    post.add_param("auth_token", token == request.params.end() ? std::string() : token->second);
    post.add_param("method", "quarlo.remove_file");
    post.add_param("path", request.path.path);
    // Answered when the server has answered, and the path's reads wait until
    // then: a read in between could fetch the file back into the cache.
    send_(post);
}

void tproc_remove::on_status(tb::ft::status s, const std::string& text) {
    reply_type answer(request.user_id, kind::nothing, status::failed);
    if (s == tb::ft::status::ok) {
        // A file already gone is removed too; the server says so with 0.
        const online_session::parsed_reply parsed = online_session::parse_reply(body);
        if (parsed.status == 0)
            answer.status = status::ok;
        else if (online_session::is_reply_document(parsed))
            answer.status = status::refused;
        if (answer.status != status::ok)
            log_error("tproc_remove::on_status", body.str());
    } else if (s == tb::ft::status::unauthorized) {
        answer.status = status::not_authorized;
    } else if (s == tb::ft::status::failed && text == tb::ft::no_answer &&
               request.params.count(queued_removal_param) == 0) {
        // The server could not be reached: the removal waits in the upload
        // queue, like a write, and happens once it can. One the server
        // answered with an error fails, so that its client can say so.
        if (queue_removal_())
            answer.status = status::ok;
    }
    finish(answer);
}

bool tproc_remove::queue_removal_() {
    if (router->steps().queue_removal(request.path.path))
        return true;
    log_error("tproc_remove::queue_removal_", request.path.path);
    return false;
}

} // namespace vqm

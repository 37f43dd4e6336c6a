// The manager's side of the broker: routing requests by their tag, the
// transaction list, clients' REST calls, and forgetting the work of closed
// connections.
#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/net/request.h"
#include "core/sqlite/db.h"

#include <algorithm>

namespace vqm {

namespace {

using status = bat::data_manager::reply_status;
using kind = bat::data_manager::reply_type;

const char* const send_name = "vqm::appdata_manager::send_";

bool same_path(const bat::data_manager::request_path& a, const bat::data_manager::request_path& b) {
    return a.kind == b.kind && a.path == b.path;
}

bool has(const bat::data_manager::request& r, const char* name) {
    return r.params.count(name) != 0;
}

// The user_ids whose reads may use the server without a verified session.
bool public_reader(const std::string& user_id) {
    return user_id == "all_documents" || user_id == "forum_messages" ||
           user_id == "forum_message_content" || user_id == "forum_user_info";
}

void log_transaction(const char* where, const char* what, const appdata_manager::tproc& t,
                     bool error) {
    log_line line(product_prefix);
    line << where << what << t.queue.name << " tid=" << t.request.user_id
         << " tag=" << t.request.tag << " path=" << t.request.path.path;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

} // namespace

void appdata_manager::send_(connection* c, std::int32_t id, const request& r) {
    {
        log_line line(product_prefix);
        line << send_name << ": TRANID=" << id;
        line.flush_info();
    }
    // A started write or remove of the same server path holds back the
    // requests that may wait.
    bool blocked = false;
    for (const auto& t : transactions) {
        if (!t->started || (t->request.tag != "remove_file" && t->request.tag != "write_file") ||
            !same_path(t->request.path, r.path))
            continue;
        log_line line(product_prefix);
        line << send_name << ": pending item: trans_id=" << t->id
             << ", user_id=" << t->request.user_id << ", tag_=" << t->request.tag;
        line.flush_info();
        blocked = true;
        break;
    }

    auto answer = [&](std::int32_t type, std::int32_t st) {
        c->on_reply(id, reply(r.user_id, type, st));
    };
    auto refuse = [&] {
        log_line line(product_prefix);
        line << send_name << ": " << r.tag << ": p=" << r.path.path;
        line.flush_error();
        answer(kind::nothing, status::refused);
    };
    // The copy every route that reaches the server works on.
    auto with_token = [&] {
        request copy = r;
        if (!auth_token.empty())
            copy.params["auth_token"] = auth_token;
        return copy;
    };
    // Work that must outlive the client goes on on "upload"; the client's
    // request is only cleared.
    auto resend = [&](request copy) {
        copy.callback = [](const reply&) {};
        if (upload)
            upload->send(copy);
        answer(kind::nothing, status::acknowledged);
    };
    auto add = [&](std::shared_ptr<tproc> t, bool may_wait) {
        if (may_wait && blocked) {
            log_line line(product_prefix);
            line << send_name << ": pending, tag=" << r.tag << ", path=" << r.path.path;
            line.flush_info();
            transactions.push_back(std::move(t));
            return;
        }
        t->start();
        transactions.push_back(std::move(t));
    };
    const bool registered = is_registered_user();

    if (r.tag == "cfg") {
        add(std::make_shared<tproc_cfg>(r, id, this, c), false);
    } else if (r.tag == "strings") {
        add(std::make_shared<tproc_strings>(r, id, this, c), false);
    } else if (r.tag == "skin") {
        request skin = r;
        skin.path.path = std::string("/res/bc/") + platform_name() + "/" + store_.get_locale() +
                         "/" + r.path.path + ".zip";
        add(std::make_shared<tproc_skin>(skin, id, this, c, online), false);
    } else if (r.tag == "page") {
        add(std::make_shared<tproc_page>(r, id, this, c, online && (signed_in == 1 || !registered)),
            false);
    } else if (r.tag == "netapi") {
        if (!online || !ft) {
            answer(kind::data, status::offline);
            return;
        }
        // Only what the client marked as its own files is read from the disk.
        bool multipart = false;
        for (const auto& [name, value] : r.params)
            multipart = multipart || r.is_file_param(name);
        tb::ft::post_request post(api.key, api.secret, std::string(), multipart);
        post.add_param("api_key", api.key);
        if (!auth_token.empty())
            post.add_param("auth_token", auth_token);
        for (const auto& [name, value] : r.params) {
            if (r.is_file_param(name))
                post.add_file(name, value.substr(5));
            else
                post.add_param(name, value);
        }
        auto record = std::make_shared<ft_trans>(c, 0);
        record->id = id;
        record->user_id = r.user_id;
        tb::ft::callbacks cbs;
        cbs.on_status = [this, record, r, c, id](tb::ft::status s, const std::string& text) {
            on_page_request_status(record, r, c, id, s, text);
        };
        cbs.on_data = [this, record](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t) {
            on_page_request_data(record, chunk);
        };
        // Results come through the client's queue: they die with it.
        ft->send_post(c->queue.get_reference(), rest_url(), post, cbs, record.get());
        calls.push_back(record);
    } else if (r.tag == "clear_page_cache") {
        if (storage) {
            bat::item_path key(r.path.path, r.path.kind == request_path::server ? 1 : 0);
            key.item = r.user_id;
            storage->remove(key);
        }
    } else if (r.tag == "clear_file_cache") {
        if (storage) {
            bat::item_path key(file_api_url(), 1);
            key.item = r.path.path;
            storage->remove(key);
        }
    } else if (r.tag == "read_file") {
        const bool allow = online && (signed_in == 1 || public_reader(r.user_id));
        add(std::make_shared<tproc_file>(with_token(), id, this, c, allow), true);
    } else if (r.tag == "read_file_internal") {
        add(std::make_shared<tproc_file>(with_token(), id, this, c, online && signed_in == 1),
            false);
    } else if (r.tag == "copy_file") {
        if (!ft) {
            refuse();
            return;
        }
        add(std::make_shared<tproc_copy>(with_token(), id, this, c, ft), true);
    } else if (r.tag == "remove_file") {
        {
            log_line line(product_prefix);
            line << send_name << ": trans_id=" << id << ", user_id=" << r.user_id;
            line.flush_info();
        }
        if (!ft) {
            refuse();
            return;
        }
        if (!r.callback) {
            resend(r);
            return;
        }
        add(std::make_shared<tproc_remove>(with_token(), id, this, c, online && registered, ft),
            true);
    } else if (r.tag == "write_file_internal") {
        if (!write_internal_(r))
            refuse();
    } else if (r.tag == "write_file") {
        {
            log_line line(product_prefix);
            line << send_name << ": tag=" << r.tag;
            line.flush_info();
        }
        if (!has(r, "local_file") && !has(r, "local_text")) {
            refuse();
            return;
        }
        request w = with_token();
        w.params["auto_create"] = std::string();
        if (!r.callback) {
            resend(w);
            return;
        }
        add(std::make_shared<tproc_write>(w, id, this, c, registered), true);
    } else if (r.tag == "upload") {
        if (!ft) {
            refuse();
            return;
        }
        add(std::make_shared<tproc_upload>(with_token(), id, this, c, ft), false);
    }
    // Any other tag is not ours: no transaction, no answer, no log.
}

bool appdata_manager::write_internal_(const request& r) {
    // A registered user's writes are queued online and offline alike: the
    // queue holds them until a session is verified.
    if (!is_registered_user() || !store_.user_db())
        return false;
    if (has(r, "debug")) {
        log_line line(product_prefix);
        line << send_name << r.params.at("debug");
        line.flush_info();
    }
    if (!has(r, "temp_file"))
        return true;
    try {
        upload_job(file_api_url(), r.path.path, r.params.at("temp_file"));
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << send_name << ": upload_job: " << e.what();
        line.flush_error();
        return false;
    }
    return true;
}

void appdata_manager::erase_(connection* c, std::int32_t id) {
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_";
        line.flush_debug();
    }
    auto it = std::find_if(transactions.begin(), transactions.end(),
                           [&](const auto& t) { return t->connection == c && t->id == id; });
    if (it == transactions.end()) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_"
             << ": no transaction=" << id;
        line.flush_error();
    } else {
        std::shared_ptr<tproc> gone = *it;
        {
            log_line line(product_prefix);
            line << "vqm::appdata_manager::erase_"
                 << ": trans_id=" << id << ", user_id=" << gone->request.user_id
                 << ", tag=" << gone->request.tag << ", path=" << gone->request.path.path;
            line.flush_info();
        }
        transactions.erase(it);
        const request_path freed = gone->request.path;
        gone.reset();
        // One waiting transaction of the path goes on; the next erase frees
        // the next.
        for (const auto& t : transactions) {
            if (!t->started && same_path(t->request.path, freed)) {
                std::shared_ptr<tproc> keep = t;
                keep->start();
                break;
            }
        }
    }
    if (transactions.empty() && shutdown_pending && shutdown_done) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_"
             << ": empty";
        line.flush_info();
        queue.post(shutdown_done);
        shutdown_pending = false;
        shutdown_done = nullptr;
    }
}

void appdata_manager::close_(connection* c) {
    for (;;) {
        auto it = std::find_if(transactions.begin(), transactions.end(),
                               [c](const auto& t) { return t->connection == c; });
        if (it == transactions.end())
            break;
        std::shared_ptr<tproc> t = *it;
        log_transaction("vqm::appdata_manager::close_", ": proc ", *t, true);
        // A write or remove the client will not see still has to happen:
        // it goes on on "upload", as one sent without a callback does.
        if (!t->finished && c != upload && upload &&
            (t->request.tag == "write_file" || t->request.tag == "remove_file")) {
            request again = t->request;
            again.callback = [](const reply&) {};
            upload->send(again);
        }
        erase_(c, t->id);
    }
    if (ft) {
        for (auto it = calls.begin(); it != calls.end();) {
            if ((*it)->connection != c) {
                ++it;
                continue;
            }
            ft->cancel(it->get());
            it = calls.erase(it);
        }
    }
    delete c;
}

void appdata_manager::on_page_request_data(const std::shared_ptr<ft_trans>& record,
                                           const std::shared_ptr<std::vector<char>>& chunk) {
    if (!chunk || std::find(calls.begin(), calls.end(), record) == calls.end())
        return;
    record->body->write(chunk->data(), static_cast<std::streamsize>(chunk->size()));
}

void appdata_manager::on_page_request_status(const std::shared_ptr<ft_trans>& record,
                                             const request& r, connection* c, std::int32_t id,
                                             tb::ft::status s, const std::string&) {
    if (std::find(calls.begin(), calls.end(), record) == calls.end())
        return;
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_page_request_status"
             << ": req=" << r.path.path << " st=" << static_cast<int>(s);
        line.flush_info();
    }
    reply answer(r.user_id, kind::data, status::ok);
    if (s == tb::ft::status::ok) {
        answer.data = record->body;
    } else if (s == tb::ft::status::unauthorized) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_page_request_status"
             << ": token_expired";
        line.flush_error();
        notify_(notifications.token_expired);
        answer.status = status::not_authorized;
    } else {
        notify_(notifications.connection_lost);
        reconnect_attempts = 0;
        schedule_reconnect();
        answer.status = status::failed;
    }
    c->on_reply(id, answer);
    remove_call(record);
}

void appdata_manager::remove_call(const std::shared_ptr<ft_trans>& record) {
    auto it = std::find(calls.begin(), calls.end(), record);
    if (it != calls.end())
        calls.erase(it);
}

void appdata_manager::on_shutdown_timeout() {
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_shutdown_timeout"
             << ": ** ";
        line.flush_error();
    }
    if (!shutdown_pending)
        return;
    for (const auto& t : transactions)
        log_transaction("vqm::appdata_manager::on_shutdown_timeout", ": proc ", *t, true);
    if (shutdown_done)
        queue.post(shutdown_done);
    shutdown_pending = false;
    shutdown_done = nullptr;
}

bool appdata_manager::has_upload_transaction() const {
    return std::any_of(transactions.begin(), transactions.end(),
                       [](const auto& t) { return t->request.tag == "upload"; });
}

void appdata_manager::drop_requests_() {
    if (ft)
        for (const auto& record : calls)
            ft->cancel(record.get());
    calls.clear();
    // Each goes with its queue and withdraws what it still waits for.
    while (!transactions.empty()) {
        std::shared_ptr<tproc> t = transactions.back();
        transactions.pop_back();
    }
}

} // namespace vqm

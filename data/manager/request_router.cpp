// The manager's side of the broker: routing requests by their tag, the
// transaction list, and forgetting the work of closed connections.
#include "data/manager/request_router.h"

#include "core/log/log.h"
#include "core/shell/folders.h"
#include "data/manager/manager_notices.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/tproc.h"
#include "data/manager/user_store.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <utility>

namespace vqm {

namespace {

using status = bat::data_manager::reply_status;
using kind = bat::data_manager::reply_type;

// Log lines written while a request is routed carry this name, those of the helpers included.
// held_back_ uses it too when erase_ calls it, so such a line can also appear while no request is
// being sent.
const char* const send_name = "vqm::appdata_manager::send_";

// The kind counts as much as the text: the same path string under another kind is another file and
// holds nothing back. The user_id and the params play no part.
bool same_path(const bat::data_manager::request_path& a, const bat::data_manager::request_path& b) {
    return a.kind == b.kind && a.path == b.path;
}

// Tests presence alone: a parameter given with an empty value counts as given.
bool has(const bat::data_manager::request& r, const char* name) {
    return r.params.count(name) != 0;
}

// The user_ids whose reads may use the server without a verified session.
bool public_reader(const std::string& user_id) {
    // These ids are excused from the verified session, not from being online: make_read_ still
    // asks for both online() and one of the two conditions.
    return user_id == "all_documents" || user_id == "forum_messages" ||
           user_id == "forum_message_content" || user_id == "forum_user_info";
}

// The tid in the line is the request's user_id, not the number of the transaction. The caller puts
// its own separator at the end of `what`, as in ": proc ".
void log_transaction(const char* where, const char* what, const tproc& t, bool error) {
    log_line line(product_prefix);
    line << where << what << t.queue.name << " tid=" << t.request.user_id
         << " tag=" << t.request.tag << " path=" << t.request.path.path;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

} // namespace

// The tags a client may send, each with what makes its transaction and
// whether that transaction waits behind a started write or remove of its
// path.
const request_router::route request_router::routes_[] = {
    {"cfg", &request_router::make_cfg_, false},
    {"strings", &request_router::make_strings_, false},
    {"skin", &request_router::make_skin_, false},
    {"page", &request_router::make_page_, false},
    {"netapi", &request_router::call_netapi_, false},
    {"clear_page_cache", &request_router::clear_page_cache_, false},
    {"clear_file_cache", &request_router::clear_file_cache_, false},
    {"read_file", &request_router::make_read_, true},
    {"read_file_internal", &request_router::make_read_internal_, false},
    {"copy_file", &request_router::make_copy_, true},
    {"remove_file", &request_router::make_remove_, true},
    {"write_file_internal", &request_router::write_internal_, false},
    {"write_file", &request_router::make_write_, true},
    {"upload", &request_router::make_upload_, false},
};

// Apart from the resources folder, which is copied as a narrow string, the arguments are kept as
// references, so each of them must outlive the router.
request_router::request_router(bat::data_manager& broker, tb::aqueue& queue,
                               const manager_settings& settings, user_store& store,
                               online_session& session, const notifier& notices,
                               manager_steps& steps)
    : broker_(broker), queue_(queue), settings_(settings), store_(store), session_(session),
      notices_(notices), steps_(steps),
      res_folder_(boost::filesystem::path(resources_path()).string()), owners_(&queue) {}

// The time-out posted by drain captures this, so its owner is cleared before the members it would
// use are destroyed.
request_router::~request_router() {
    owners_.clear();
}

std::wstring request_router::resources_path() {
    return ::resources_folder().wstring();
}

// Finds the row of the tag and lets its maker either deal with the request itself, giving null, or
// return a transaction. A transaction joins the list in both remaining cases, started or waiting,
// and leaves it through erase_.
void request_router::send_(connection* c, std::int32_t id, const request& r) {
    {
        log_line line(product_prefix);
        line << send_name << ": TRANID=" << id;
        line.flush_info();
    }
    // Asked for each request, also for one whose row may not wait. A "pending item" line in the
    // log therefore does not prove that the request after it was held back: a "read_file_internal"
    // on the path of a running write logs it and starts all the same.
    const bool blocked = held_back_(r);
    // The whole tag must match, so "read_file" and "read_file_internal" find different rows
    // whatever their order in the table.
    const route* found = std::find_if(std::begin(routes_), std::end(routes_),
                                      [&r](const route& x) { return r.tag == x.tag; });
    if (found == std::end(routes_)) {
        // Not ours: no transaction, no answer.
        log_line line(product_prefix);
        line << send_name << ": unknown tag, not answered: " << r.tag;
        line.flush_warn();
        return;
    }
    // The routed value is a temporary that refers to the caller's request. A maker must copy what
    // it needs and not keep x.
    std::shared_ptr<tproc> t = (this->*found->make)(routed{c, id, r});
    if (!t)
        return;
    // Left unstarted, the transaction is woken by erase_ when one on the same path ends, or by
    // drain.
    if (found->may_wait && blocked) {
        log_line line(product_prefix);
        line << send_name << ": pending, tag=" << r.tag << ", path=" << r.path.path;
        line.flush_info();
        transactions_.push_back(std::move(t));
        return;
    }
    // The transaction enters the list after start returns. Until then erase_ cannot find it and
    // held_back_ does not see it.
    t->start();
    transactions_.push_back(std::move(t));
}

bool request_router::held_back_(const request& r) const {
    // A started write or remove of the same server path holds back the
    // requests that may wait; a started upload holds back a removal of its
    // file, which must reach the server after it.
    for (const auto& t : transactions_) {
        // Reads and copies may wait but hold nothing back. While an upload of a path runs, a
        // "remove_file" of that path waits, but a "read_file" of it goes ahead.
        const bool holds_back = t->request.tag == "remove_file" || t->request.tag == "write_file" ||
                                (t->request.tag == "upload" && r.tag == "remove_file");
        // A write that is itself still waiting blocks nobody; the started one it waits for already
        // blocks that path.
        if (!t->started || !holds_back || !same_path(t->request.path, r.path))
            continue;
        log_line line(product_prefix);
        line << send_name << ": pending item: trans_id=" << t->id
             << ", user_id=" << t->request.user_id << ", tag_=" << t->request.tag;
        line.flush_info();
        return true;
    }
    return false;
}

// ---- the routes ----

void request_router::answer_(const routed& x, std::int32_t type, std::int32_t st) {
    // on_reply is called before send_ returns, and no transaction is made, so nothing has to be
    // erased afterwards.
    x.c->on_reply(x.id, bat::data_manager::reply(x.r.user_id, type, st));
}

void request_router::refuse_(const routed& x) {
    log_line line(product_prefix);
    line << send_name << ": " << x.r.tag << ": p=" << x.r.path.path;
    line.flush_error();
    answer_(x, kind::nothing, status::refused);
}

// The client's request stays untouched. The copy holds the token as it was at routing time, and
// with no token the parameter is left as the client sent it.
request_router::request request_router::with_token_(const request& r) const {
    request copy = r;
    if (!session_.auth_token().empty())
        copy.params["auth_token"] = session_.auth_token();
    return copy;
}

void request_router::resend_(const routed& x, request copy) {
    // make_remove_ and make_write_ send on whatever has no callback. This one does nothing, but it
    // is set, so on its second pass the request becomes a transaction instead of being sent round
    // again.
    copy.callback = [](const bat::data_manager::reply&) {};
    if (upload_)
        upload_->send(copy);
    answer_(x, kind::nothing, status::acknowledged);
}

std::shared_ptr<tproc> request_router::make_cfg_(const routed& x) {
    return std::make_shared<tproc_cfg>(x.r, x.id, this, x.c);
}

std::shared_ptr<tproc> request_router::make_strings_(const routed& x) {
    return std::make_shared<tproc_strings>(x.r, x.id, this, x.c);
}

// The short name becomes a server path before the transaction is made: with locale "de-de", path
// "main" ends in "/de-de/main.zip". The transaction carries this longer path, and same_path
// compares that one.
std::shared_ptr<tproc> request_router::make_skin_(const routed& x) {
    request skin = x.r;
    skin.path.path = std::string("/res/bc/") + manager_settings::platform_name() + "/" +
                     store_.get_locale() + "/" + x.r.path.path + ".zip";
    return std::make_shared<tproc_skin>(skin, x.id, this, x.c, session_.online());
}

std::shared_ptr<tproc> request_router::make_page_(const routed& x) {
    // An anonymous user needs no verified session here. A registered one is refused the server
    // until the session is verified.
    const bool allow = session_.online() && (session_.signed_in() == session_state::verified ||
                                             !store_.is_registered_user());
    return std::make_shared<tproc_page>(x.r, x.id, this, x.c, allow);
}

// The call never enters transactions_: the session keeps it, which is why close_ and
// drop_requests_ turn to the session separately. The offline answer is of kind data, unlike the
// one refuse_ gives.
std::shared_ptr<tproc> request_router::call_netapi_(const routed& x) {
    if (!session_.online() || !session_.engine())
        answer_(x, kind::data, status::offline);
    else
        session_.send_client_call(x.c, x.id, x.r);
    return nullptr;
}

std::shared_ptr<tproc> request_router::clear_page_cache_(const routed& x) {
    // Without a download cache there is nothing to remove. In either case the client gets no
    // answer.
    if (const std::shared_ptr<bat::storage>& storage = session_.download_cache()) {
        // The page's path is the key and the user_id its item, so one user_id's copy goes and
        // those under others stay. A kind other than server counts as local.
        bat::item_path key(x.r.path.path, x.r.path.kind == bat::data_manager::request_path::server
                                              ? bat::item_path::remote
                                              : bat::item_path::local);
        key.item = x.r.user_id;
        storage->remove(key);
    }
    return nullptr;
}

std::shared_ptr<tproc> request_router::clear_file_cache_(const routed& x) {
    if (const std::shared_ptr<bat::storage>& storage = session_.download_cache()) {
        // Files are cached the other way round from pages: the key is the address of the file API,
        // the same for each file, and the path is the item.
        bat::item_path key(settings_.file_api_url(), bat::item_path::remote);
        key.item = x.r.path.path;
        storage->remove(key);
    }
    return nullptr;
}

std::shared_ptr<tproc> request_router::make_read_(const routed& x) {
    const bool allow = session_.online() && (session_.signed_in() == session_state::verified ||
                                             public_reader(x.r.user_id));
    return std::make_shared<tproc_file>(with_token_(x.r), x.id, this, x.c, allow);
}

std::shared_ptr<tproc> request_router::make_read_internal_(const routed& x) {
    // Unlike make_read_, this makes no exception for the public user_ids.
    const bool allow = session_.online() && session_.signed_in() == session_state::verified;
    return std::make_shared<tproc_file>(with_token_(x.r), x.id, this, x.c, allow);
}

std::shared_ptr<tproc> request_router::make_copy_(const routed& x) {
    if (!session_.engine()) {
        refuse_(x);
        return nullptr;
    }
    return std::make_shared<tproc_copy>(with_token_(x.r), x.id, this, x.c, session_.engine());
}

std::shared_ptr<tproc> request_router::make_remove_(const routed& x) {
    {
        log_line line(product_prefix);
        line << send_name << ": trans_id=" << x.id << ", user_id=" << x.r.user_id;
        line.flush_info();
    }
    // Checked before the callback, so that a removal without an engine is refused and not
    // acknowledged.
    if (!session_.engine()) {
        refuse_(x);
        return nullptr;
    }
    // The request goes on without the token; with_token_ adds it when the request comes back
    // through this route on "upload".
    if (!x.r.callback) {
        resend_(x, x.r);
        return nullptr;
    }
    return std::make_shared<tproc_remove>(with_token_(x.r), x.id, this, x.c,
                                          session_.online() && store_.is_registered_user(),
                                          session_.engine());
}

std::shared_ptr<tproc> request_router::write_internal_(const routed& x) {
    // The step does the work during the call. A failure is answered as refused; after a success
    // this route sends no answer.
    if (!steps_.write_internal_(x.r))
        refuse_(x);
    return nullptr;
}

std::shared_ptr<tproc> request_router::make_write_(const routed& x) {
    {
        log_line line(product_prefix);
        line << send_name << ": tag=" << x.r.tag;
        line.flush_info();
    }
    // One of the two must name what is to be written. Their values are not looked at here.
    if (!has(x.r, "local_file") && !has(x.r, "local_text")) {
        refuse_(x);
        return nullptr;
    }
    request w = with_token_(x.r);
    // Set on the working copy before the branch below, so a write sent on through "upload" carries
    // it as well.
    w.params["auto_create"] = std::string();
    if (!x.r.callback) {
        resend_(x, w);
        return nullptr;
    }
    return std::make_shared<tproc_write>(w, x.id, this, x.c, store_.is_registered_user());
}

std::shared_ptr<tproc> request_router::make_upload_(const routed& x) {
    if (!session_.engine()) {
        refuse_(x);
        return nullptr;
    }
    return std::make_shared<tproc_upload>(with_token_(x.r), x.id, this, x.c, session_.engine());
}

// ---- the transaction list ----

void request_router::erase_(connection* c, std::int32_t id) {
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_";
        line.flush_debug();
    }
    // Connection and id are matched together, so equal ids on two connections stay apart.
    auto it = std::find_if(transactions_.begin(), transactions_.end(),
                           [&](const auto& t) { return t->connection == c && t->id == id; });
    if (it == transactions_.end()) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_"
             << ": no transaction=" << id;
        line.flush_error();
    } else {
        // Keeps the transaction alive once the list lets go of it, since its path is still read
        // below.
        std::shared_ptr<tproc> gone = *it;
        {
            log_line line(product_prefix);
            line << "vqm::appdata_manager::erase_"
                 << ": trans_id=" << id << ", user_id=" << gone->request.user_id
                 << ", tag=" << gone->request.tag << ", path=" << gone->request.path.path;
            line.flush_info();
        }
        // Must come before the search for a successor: a finished write still in the list would
        // make held_back_ stop its own successors.
        transactions_.erase(it);
        // A copy, because the reset on the next line may destroy the transaction that owns the
        // path.
        const bat::data_manager::request_path freed = gone->request.path;
        gone.reset();
        // One waiting transaction of the path goes on, unless a started
        // one still holds it back (the end of a read frees nothing while a
        // write of the path runs); the next erase frees the next.
        for (const auto& t : transactions_) {
            // The list is in order of creation, so the oldest waiting one is taken. With a write
            // running and two reads waiting, the end of the write starts the first read, and the
            // end of that read starts the second.
            if (!t->started && same_path(t->request.path, freed)) {
                if (held_back_(t->request))
                    break;
                // start may change the list and leave t dangling. The own reference keeps the
                // transaction alive, and the break leaves the loop before the iterator is used
                // again.
                std::shared_ptr<tproc> keep = t;
                keep->start();
                break;
            }
        }
    }
    if (transactions_.empty() && shutdown_pending_ && shutdown_done_) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::erase_"
             << ": empty";
        line.flush_info();
        // Posted instead of called, so that it does not run inside erase_, whose callers may still
        // be using the router.
        queue_.post(shutdown_done_);
        // Cleared so that the time-out, which is still queued, finds nothing pending and does not
        // post `done` a second time.
        shutdown_pending_ = false;
        shutdown_done_ = nullptr;
    }
}

void request_router::close_(connection* c) {
    for (;;) {
        // Searched afresh on each turn, because erase_ changes the list. It may also start a
        // waiting transaction of this same connection, which a later turn then closes.
        auto it = std::find_if(transactions_.begin(), transactions_.end(),
                               [c](const auto& t) { return t->connection == c; });
        if (it == transactions_.end())
            break;
        std::shared_ptr<tproc> t = *it;
        log_transaction("vqm::appdata_manager::close_", ": proc ", *t, true);
        // A write or remove the client will not see still has to happen:
        // it goes on on "upload", as one sent without a callback does.
        if (!t->finished && c != upload_ && upload_ &&
            (t->request.tag == "write_file" || t->request.tag == "remove_file")) {
            // The original keeps its own callback; the copy gets one that does nothing, so the
            // route on "upload" makes a transaction of it.
            request again = t->request;
            again.callback = [](const bat::data_manager::reply&) {};
            upload_->send(again);
        }
        erase_(c, t->id);
    }
    // The loop above cannot reach "netapi" calls, as they are not in the list. They are cancelled
    // while the connection still exists.
    session_.cancel_calls_of(c);
    delete c;
}

void request_router::open_upload_connection() {
    upload_ = connection::create(&broker_, "upload");
}

void request_router::close_upload_connection() {
    // upload_ is null before close_ runs, so close_ finds nowhere to send unfinished work and
    // drops it.
    if (connection* own = std::exchange(upload_, nullptr))
        close_(own);
}

void request_router::drain(std::function<void()> done) {
    // Waiting transactions would never start: they start now.
    const std::vector<std::shared_ptr<tproc>> all = transactions_;
    // Starts them without asking held_back_, so a read may now run beside the write it was waiting
    // for. The loop goes over a copy because start may change the list.
    for (const auto& t : all)
        if (!t->started)
            t->start();
    shutdown_pending_ = true;
    shutdown_done_ = std::move(done);
    // Not withdrawn when the list empties sooner; on_shutdown_timeout then sees that nothing is
    // pending and returns.
    queue_.post_delayed({5000, [this] { on_shutdown_timeout(); }, owners_.add()});
}

void request_router::on_shutdown_timeout() {
    {
        // Written before the check below, so this line alone does not mean that the drain ran out
        // of time.
        log_line line(product_prefix);
        line << "vqm::appdata_manager::on_shutdown_timeout"
             << ": ** ";
        line.flush_error();
    }
    if (!shutdown_pending_)
        return;
    // The transactions are logged but stay in the list; drop_requests_ is what removes them.
    for (const auto& t : transactions_)
        log_transaction("vqm::appdata_manager::on_shutdown_timeout", ": proc ", *t, true);
    if (shutdown_done_)
        queue_.post(shutdown_done_);
    // Keeps the erase of the last transaction from posting `done` again later.
    shutdown_pending_ = false;
    shutdown_done_ = nullptr;
}

bool request_router::has_upload_transaction() const {
    // Goes by the tag, not by the connection named "upload", and counts waiting transactions as
    // well as started ones.
    return std::any_of(transactions_.begin(), transactions_.end(),
                       [](const auto& t) { return t->request.tag == "upload"; });
}

void request_router::drop_requests_() {
    session_.drop_calls();
    // Each goes with its queue and withdraws what it still waits for.
    while (!transactions_.empty()) {
        // Taken off the list first and destroyed at the end of the turn, newest first. Unlike
        // erase_, this starts no waiting transaction.
        std::shared_ptr<tproc> t = transactions_.back();
        transactions_.pop_back();
    }
}

} // namespace vqm

// The upload queue: the rows of "upload_jobs", sent one at a time on the
// connection "upload".
//
// Order matters more than speed here: two writes of one file must reach the
// server in the order they were made, so only one job is ever in progress,
// always the oldest waiting one, and a start that finds one in progress does
// nothing (the job's end schedules the next start). A job is sent only under
// a verified session: without a token the server would refuse the write, and
// a refusal closes the job.
#include "data/manager/upload_queue.h"

#include "core/itemtree/item_file.h"
#include "core/itemtree/item_merge.h"
#include "core/itemtree/item_tree_merge.h"
#include "core/log/log.h"
#include "core/net/digest.h"
#include "core/sqlite/db.h"
#include "data/manager/list_merges.h"
#include "data/manager/manager_notices.h"
#include "data/manager/manager_settings.h"
#include "data/manager/manager_steps.h"
#include "data/manager/online_session.h"
#include "data/manager/request_router.h"
#include "data/manager/user_store.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace vqm {

namespace {

using status = bat::data_manager::reply_status;

const char* const start_name = "vqm::appdata_manager::start_upload";
const char* const online_name = "vqm::appdata_manager::on_upload_online";
const char* const complete_name = "vqm::appdata_manager::on_upload_complete";
const char* const close_name = "vqm::appdata_manager::close_upload";

// "<where><what>path=<p> item=<i> temp_file=<t>".
void log_job(const char* where, const char* what, const upload_queue::upload_entry& job,
             bool error) {
    log_line line(product_prefix);
    line << where << what << "path=" << job.remote_path << " item=" << job.remote_item
         << " temp_file=" << job.temp_file;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

void log_text(const char* where, const std::string& text, bool error) {
    log_line line(product_prefix);
    line << where << text;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

// The versions of a file this client sent that are remembered: enough for
// every upload that may still be on its way or just stored.
constexpr int sent_versions_kept = 8;

// MD5 of a file's content; empty when it cannot be read.
std::string content_version(const std::string& path) {
    return md5_of_file(path);
}

void set_retry(tb::db& d, const upload_queue::upload_entry& job, int retry) {
    tb::db::stm update(
        d, "UPDATE upload_jobs SET retry_cnt=? WHERE remote_path=? AND remote_item=? AND "
           "temp_file=?");
    update.bind_int(0, retry);
    update.bind(1, job.remote_path);
    update.bind(2, job.remote_item);
    update.bind(3, job.temp_file);
    update.commit();
}

// The cache's key of the copy of a queued file.
bat::item_path copy_key(const std::string& remote_path, const std::string& remote_item) {
    bat::item_path key(remote_path, bat::item_path::remote);
    key.item = remote_item;
    return key;
}

bool is_file(const std::string& path) {
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::is_regular_file(path, ec);
}

bool has(const bat::data_manager::request& r, const char* name) {
    return r.params.count(name) != 0;
}

// Reads the item file at `path` into `items`; false when it cannot be
// opened or read whole.
bool read_items(const std::string& path, hicl::collection& items) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && hicl::read(items, in);
}

// The changes kept beside a snapshot; false when there are none to read.
bool read_changes(const std::string& path, hicl::changes& made) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    return hicl::from_text(text.str(), made);
}

} // namespace

bool upload_queue::merged_by_id(const std::string& remote_item) {
    return list_merge_of(remote_item) != list_merge::newest;
}

std::string upload_queue::changes_path(const std::string& temp_file) {
    return temp_file + ".ids";
}

bool upload_queue::keep_changes_(const request& r, const std::string& temp_file) {
    hicl::changes made;
    const auto told = r.params.find(bat::data_manager::item_changes_param);
    if (told == r.params.end() || !hicl::from_text(told->second, made)) {
        hicl::collection items;
        if (read_items(temp_file, items))
            made = all_changed(list_merge_of(r.path.path), items);
    }
    // A write queued before this one may never reach the server (refused,
    // it is closed unsent), and this snapshot holds its changes too: they
    // go with this one's.
    hicl::changes all;
    try {
        tb::db::stm same(*store_.user_db(),
                         "SELECT temp_file FROM upload_jobs WHERE remote_item=? ORDER BY id ASC");
        same.bind(0, r.path.path);
        while (same.next_row()) {
            hicl::changes earlier;
            const std::string snapshot = same.column_text(0);
            if (!snapshot.empty() && read_changes(changes_path(snapshot), earlier))
                all.add(earlier);
        }
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::keep_changes", std::string(": ") + e.what(), true);
    }
    all.add(made);
    const std::string text = hicl::to_text(all);
    return hicl::replace_file(changes_path(temp_file), [&text](std::ostream& out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out);
    });
}

upload_queue::upload_queue(tb::aqueue& queue, const manager_settings& settings, user_store& store,
                           online_session& session, request_router& router, const notifier& notices,
                           manager_steps& steps)
    : queue_(queue), settings_(settings), store_(store), session_(session), router_(router),
      notices_(notices), steps_(steps), owners_(&queue) {
    upload_owner_ = owners_.add();
}

upload_queue::~upload_queue() {
    owners_.clear();
}

bool upload_queue::write_internal_(const request& r) {
    // A registered user's writes are queued online and offline alike: the
    // queue holds them until a session is verified.
    if (!store_.is_registered_user() || !store_.user_db())
        return false;
    if (has(r, "debug")) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::send_" << r.params.at("debug");
        line.flush_info();
    }
    if (!has(r, "temp_file"))
        return true;
    const std::string& temp_file = r.params.at("temp_file");
    // Without them the merge keeps every item of both sides: nothing is
    // lost, though an item removed here may come back.
    if (merged_by_id(r.path.path) && !temp_file.empty() && !keep_changes_(r, temp_file))
        log_text("vqm::appdata_manager::send_",
                 ": the changes of " + temp_file + " were not kept: its items count as changed",
                 true);
    try {
        upload_job(settings_.file_api_url(), r.path.path, temp_file);
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::send_"
             << ": upload_job: " << e.what();
        line.flush_error();
        return false;
    }
    return true;
}

void upload_queue::upload_job(const std::string& remote_path, const std::string& remote_item,
                              const std::string& temp_file) {
    {
        log_line line(product_prefix);
        line << "vqm::appdata_manager::upload_job";
        line.flush_debug();
    }
    tb::db::stm put(*store_.user_db(),
                    "INSERT INTO upload_jobs (remote_path, remote_item, temp_file, retry_cnt)"
                    " VALUES (?,?,?,?)");
    put.bind(0, remote_path);
    put.bind(1, remote_item);
    put.bind(2, temp_file);
    put.bind_int(3, 0);
    put.commit();
    // The oldest waiting job goes first, which is this one only when
    // nothing older waits.
    steps_.start_upload();
}

void upload_queue::start_upload() {
    log_job(start_name, " enter: ", upload_entry(), false);
    if (!session_.online() || !store_.user_db() ||
        session_.signed_in() != session_state::verified || !router_.upload_connection())
        return;
    if (upload_running_) {
        log_job(start_name, ": in progress: ", *upload_running_, false);
        return;
    }
    upload_entry job;
    try {
        tb::db::stm oldest(*store_.user_db(),
                           "SELECT remote_path, remote_item, temp_file, retry_cnt FROM "
                           "upload_jobs WHERE retry_cnt=? ORDER BY id ASC");
        oldest.bind_int(0, 0);
        if (!oldest.next_row())
            return;
        job = {oldest.column_text(0), oldest.column_text(1), oldest.column_text(2)};
    } catch (const std::exception& e) {
        log_text(start_name, std::string(": ") + e.what(), true);
        return;
    }
    if (!job.temp_file.empty() && !is_file(job.temp_file)) {
        log_text(start_name, ": temp_file error " + job.remote_path, true);
        close_upload(job);
        return;
    }
    try {
        // Marked before anything is sent; the next start-up puts it back to
        // waiting should the program end before the job does.
        set_retry(*store_.user_db(), job, 1);
    } catch (const std::exception& e) {
        log_text(start_name, std::string(": ") + e.what(), true);
        return;
    }
    log_job(start_name, " ", job, false);
    upload_running_ = job;
    if (job.temp_file.empty()) {
        send_removal_(job);
        return;
    }
    request read(
        bat::data_manager::request_path{bat::data_manager::request_path::server, job.remote_item},
        job.remote_item, "read_file_internal",
        [this, job](const reply& answer) { on_upload_online(job, answer); });
    // A merged list is merged into what the server holds, not into the
    // user's copy, which holds the change itself.
    if (merged_by_id(job.remote_item))
        read.params[server_copy_param] = "1";
    router_.upload_connection()->send(read);
}

void upload_queue::on_upload_online(const upload_entry& job, const reply& answer) {
    if (running_dropped_ && upload_running_ && *upload_running_ == job) {
        log_job(online_name, ": the file was removed: ", job, false);
        close_upload(job);
        return;
    }
    if (answer.status == status::not_authorized) {
        log_job(online_name, ": not authorized: ", job, true);
        notices_.post(notices_.callbacks().token_expired);
        reset_upload_retry(job);
        return;
    }
    if (answer.status != status::ok && answer.not_found) {
        // The server holds no copy: nothing supersedes the job. Taken for a
        // lost connection it would be tried again forever, holding back
        // every job behind it. A flat list merged by id (a book's notes or
        // bookmarks) is merged into an empty one, so that only what was
        // changed here is sent: the rest went with the file (removed
        // elsewhere, or with its book). A tree (the library) is not removed
        // with anything: without a server copy it goes whole, as before.
        log_job(online_name, ": no server copy: ", job, false);
        if (list_merge_of(job.remote_item) == list_merge::items_by_id && is_file(job.temp_file))
            merge_and_upload_(job, std::string());
        else
            send_upload_(job);
        return;
    }
    if (answer.status != status::ok) {
        log_job(online_name, ": lost connection: ", job, false);
        notices_.post(notices_.callbacks().connection_lost);
        reset_upload_retry(job);
        session_.reset_reconnect_attempts();
        steps_.schedule_reconnect();
        return;
    }
    log_job(online_name, ": success: ", job, false);
    if (!is_file(job.temp_file) || !is_file(answer.path)) {
        log_text(online_name, ": file  not found " + answer.path + " : " + job.temp_file, true);
        close_upload(job);
        return;
    }
    if (merged_by_id(job.remote_item)) {
        merge_and_upload_(job, answer.path);
        return;
    }
    // A server copy that is one of this client's own uploads (stored even
    // when its answer never came back) supersedes nothing: every write still
    // queued was made after it. Only a version another client wrote is
    // weighed against the queued writes.
    if (sent_by_this_client_(job.remote_item, content_version(answer.path))) {
        log_job(online_name, ": the server holds this client's own upload: ", job, false);
        send_upload_(job);
        return;
    }
    // Every queued write of the file older than the copy the server gave
    // is superseded by it: dropped, not uploaded.
    bool superseded = false;
    try {
        const std::time_t server_time = boost::filesystem::last_write_time(answer.path);
        std::vector<std::string> snapshots;
        {
            tb::db::stm same(
                *store_.user_db(),
                "SELECT temp_file FROM upload_jobs WHERE remote_path=? AND remote_item=?");
            same.bind(0, job.remote_path);
            same.bind(1, job.remote_item);
            while (same.next_row())
                snapshots.push_back(same.column_text(0));
        }
        for (const std::string& snapshot : snapshots) {
            if (snapshot.empty())
                continue;
            std::time_t written = 0;
            try {
                written = boost::filesystem::last_write_time(snapshot);
            } catch (const std::exception& e) {
                log_text(online_name,
                         std::string(": err=") + e.what() + ": item=" + job.remote_item +
                             ": temp=" + snapshot,
                         true);
                continue;
            }
            if (written >= server_time)
                continue;
            log_text(online_name, ": newer upload found, " + job.remote_item, false);
            close_upload({job.remote_path, job.remote_item, snapshot});
            superseded = superseded || snapshot == job.temp_file;
        }
    } catch (const std::exception& e) {
        // The copy's time cannot be read: the job waits for another try.
        log_text(online_name, std::string(": err=") + e.what() + ": item=" + job.remote_item, true);
        reset_upload_retry(job);
        return;
    }
    if (!superseded)
        send_upload_(job);
}

void upload_queue::merge_and_upload_(const upload_entry& job, const std::string& server_copy) {
    hicl::collection theirs;
    hicl::collection mine;
    if ((!server_copy.empty() && !read_items(server_copy, theirs)) ||
        !read_items(job.temp_file, mine)) {
        // Nothing to merge by id: the snapshot goes as it is rather than
        // holding back every job behind it.
        log_text(online_name,
                 ": not an item list, not merged: " + server_copy + " : " + job.temp_file, true);
        send_upload_(job);
        return;
    }
    const list_merge how = list_merge_of(job.remote_item);
    hicl::changes made;
    if (!read_changes(changes_path(job.temp_file), made))
        made = all_changed(how, mine);
    hicl::tree_merge_report report;
    const hicl::collection merged = merged_list(how, theirs, mine, made, &report);
    // The documents another computer deleted that this one's library still
    // listed: told once the merged library is stored.
    deleted_told_.clear();
    for (const auto& d : report.deleted_elsewhere)
        deleted_told_.push_back({job, document_deleted{d.item, hicl::time_text(d.when)}});
    // Written over the snapshot (a temporary renamed over it): until then
    // the snapshot stays whole.
    if (!hicl::write_file(merged, job.temp_file)) {
        log_text(online_name,
                 ": the merged file cannot be written, the job waits: " + job.temp_file, true);
        reset_upload_retry(job);
        return;
    }
    log_text(online_name,
             ": merged with the server's copy: " + job.remote_item + " (" +
                 std::to_string(theirs.size()) + " stored, " + std::to_string(mine.size()) +
                 " here, " + std::to_string(merged.size()) + " merged)",
             false);
    send_upload_(job, true);
}

void upload_queue::send_upload_(const upload_entry& job, bool merged) {
    // Remembered before it is sent: the server may store it and the program
    // end before the answer comes back.
    const std::string version = content_version(job.temp_file);
    remember_sent_(job.remote_item, version);
    // The cache too must know it for this client's own: once the server
    // holds it, its copy is dated after the writes still queued, and would
    // otherwise replace the newest of them.
    if (!version.empty() && session_.download_cache())
        session_.download_cache()->add_own_version(copy_key(job.remote_path, job.remote_item),
                                                   version);
    request put(
        bat::data_manager::request_path{bat::data_manager::request_path::server, job.remote_item},
        job.remote_item, "upload",
        [this, job](const reply& done) { on_upload_complete(job, done); });
    put.params["file"] = job.temp_file;
    if (merged)
        put.params[merged_upload_param] = "1";
    router_.upload_connection()->send(put);
}

bool upload_queue::queue_removal(const std::string& remote_item) {
    if (!store_.is_registered_user() || !store_.user_db())
        return false;
    try {
        upload_job(settings_.file_api_url(), remote_item, std::string());
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::queue_removal", std::string(": ") + e.what(), true);
        return false;
    }
    return true;
}

void upload_queue::send_removal_(const upload_entry& job) {
    request remove(
        bat::data_manager::request_path{bat::data_manager::request_path::server, job.remote_item},
        job.remote_item, "remove_file",
        [this, job](const reply& done) { on_upload_complete(job, done); });
    remove.params[queued_removal_param] = "1";
    router_.upload_connection()->send(remove);
}

void upload_queue::on_upload_complete(const upload_entry& job, const reply& answer) {
    log_job(complete_name, " enter: ", job, false);
    if (running_dropped_ && upload_running_ && *upload_running_ == job) {
        // Sent or not, the removal that waited for it follows.
        log_job(complete_name, ": the file was removed: ", job, false);
        close_upload(job);
        return;
    }
    std::vector<document_deleted> deleted;
    for (auto& [of, d] : std::exchange(deleted_told_, {}))
        if (of == job)
            deleted.push_back(std::move(d));
    switch (answer.status) {
    case status::ok:
        log_text(complete_name, ": success", false);
        close_upload(job);
        for (const document_deleted& d : deleted)
            notices_.deleted_elsewhere(d);
        return;
    case status::not_authorized:
        // Most often a session that has just expired: the write waits for
        // the next verified session instead of being lost.
        log_text(complete_name, ": not authorized", false);
        notices_.post(notices_.callbacks().token_expired);
        reset_upload_retry(job);
        return;
    case status::refused:
        // The server will not take this write, now or later: it must not
        // hold back the jobs behind it.
        log_text(complete_name, ": refused", false);
        close_upload(job);
        notices_.upload_error(job.remote_item);
        return;
    default:
        log_text(complete_name, ": connection lost", false);
        notices_.post(notices_.callbacks().connection_lost);
        reset_upload_retry(job);
        session_.reset_reconnect_attempts();
        steps_.schedule_reconnect();
        return;
    }
}

void upload_queue::close_upload(const upload_entry& job) {
    log_job(close_name, " enter: ", job, false);
    if (!job.temp_file.empty()) {
        boost::system::error_code ec;
        boost::filesystem::remove(job.temp_file, ec);
        if (ec)
            log_text(close_name, ": " + ec.message() + ": " + job.temp_file, true);
        // The changes kept beside a merged list's snapshot, if any.
        boost::filesystem::remove(changes_path(job.temp_file), ec);
    }
    try {
        tb::db::stm drop(
            *store_.user_db(),
            "DELETE FROM upload_jobs WHERE remote_path=? AND remote_item=? AND temp_file=?");
        drop.bind(0, job.remote_path);
        drop.bind(1, job.remote_item);
        drop.bind(2, job.temp_file);
        drop.commit();
        // The last queued write of the file is gone (sent, or given up):
        // its cached copy follows the server again.
        tb::db::stm left(*store_.user_db(),
                         "SELECT id FROM upload_jobs WHERE remote_path=? AND remote_item=? "
                         "LIMIT 1");
        left.bind(0, job.remote_path);
        left.bind(1, job.remote_item);
        if (!left.next_row() && session_.download_cache())
            session_.download_cache()->set_local_change(copy_key(job.remote_path, job.remote_item),
                                                        false);
    } catch (const std::exception& e) {
        log_text(close_name, std::string(": ") + e.what(), true);
    }
    if (upload_running_ && *upload_running_ == job) {
        upload_running_.reset();
        running_dropped_ = false;
    }
    queue_.post_delayed({1000, [this] { steps_.start_upload(); }, upload_owner_});
}

void upload_queue::drop_uploads(const std::string& remote_item) {
    if (!store_.user_db())
        return;
    std::vector<upload_entry> queued;
    try {
        tb::db::stm same(*store_.user_db(),
                         "SELECT remote_path, remote_item, temp_file FROM upload_jobs WHERE "
                         "remote_item=? ORDER BY id ASC");
        same.bind(0, remote_item);
        while (same.next_row())
            queued.push_back({same.column_text(0), same.column_text(1), same.column_text(2)});
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::drop_uploads", std::string(": ") + e.what(), true);
        return;
    }
    for (const upload_entry& job : queued) {
        if (upload_running_ && *upload_running_ == job) {
            running_dropped_ = true;
            continue;
        }
        log_job("vqm::appdata_manager::drop_uploads", ": the file is removed: ", job, false);
        close_upload(job);
    }
}

void upload_queue::remember_sent_(const std::string& remote_item, const std::string& version) {
    if (version.empty() || !store_.user_db())
        return;
    try {
        tb::db::stm add(*store_.user_db(),
                        "INSERT INTO upload_sent (remote_item, version) VALUES (?,?)");
        add.bind(0, remote_item);
        add.bind(1, version);
        add.commit();
        tb::db::stm trim(*store_.user_db(),
                         "DELETE FROM upload_sent WHERE remote_item=? AND id NOT IN (SELECT id "
                         "FROM upload_sent WHERE remote_item=? ORDER BY id DESC LIMIT ?)");
        trim.bind(0, remote_item);
        trim.bind(1, remote_item);
        trim.bind_int(2, sent_versions_kept);
        trim.commit();
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::remember_sent_", std::string(": ") + e.what(), true);
    }
}

bool upload_queue::sent_by_this_client_(const std::string& remote_item,
                                        const std::string& version) const {
    if (version.empty() || !store_.user_db())
        return false;
    try {
        tb::db::stm find(*store_.user_db(),
                         "SELECT id FROM upload_sent WHERE remote_item=? AND version=? LIMIT 1");
        find.bind(0, remote_item);
        find.bind(1, version);
        return find.next_row();
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::sent_by_this_client_", std::string(": ") + e.what(), true);
        return false;
    }
}

void upload_queue::mark_queued_copies_() {
    if (!store_.user_db() || !session_.download_cache())
        return;
    try {
        tb::db::stm files(*store_.user_db(),
                          "SELECT DISTINCT remote_path, remote_item FROM upload_jobs");
        while (files.next_row()) {
            const bat::item_path key = copy_key(files.column_text(0), files.column_text(1));
            session_.download_cache()->set_local_change(key, true);
            // The versions sent before, oldest first, so that the cache
            // keeps the newest.
            tb::db::stm sent(*store_.user_db(),
                             "SELECT version FROM upload_sent WHERE remote_item=? ORDER BY id ASC");
            sent.bind(0, key.item);
            while (sent.next_row())
                session_.download_cache()->add_own_version(key, sent.column_text(0));
        }
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::mark_queued_copies_", std::string(": ") + e.what(), true);
    }
}

void upload_queue::reset_upload_retry(const upload_entry& job) {
    try {
        set_retry(*store_.user_db(), job, 0);
    } catch (const std::exception& e) {
        log_text("vqm::appdata_manager::reset_upload_retry", std::string(": ") + e.what(), true);
    }
    if (upload_running_ && *upload_running_ == job) {
        upload_running_.reset();
        running_dropped_ = false;
    }
}

} // namespace vqm

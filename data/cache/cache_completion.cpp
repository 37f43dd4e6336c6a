// How jobs end: completed into an index record and answered, or aborted.
#include "data/cache/download_cache.h"

#include "core/log/log.h"
#include "core/net/http_date.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace bat {

namespace {

void log_error(const char* where, const std::string& text) {
    log_line line(product_prefix);
    line << where << ": " << text;
    line.flush_error();
}

// Makes room for a copy at `final_path`: a file or an empty folder there
// goes; anything else makes the move fail.
void clear_target(const fs::path& final_path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(final_path, ec);
    if (!fs::exists(st))
        return;
    if (fs::is_directory(st) && !fs::is_empty(final_path))
        throw std::runtime_error("unable to move a copy onto a folder in use: " +
                                 final_path.string());
    fs::remove(final_path);
}

// Whether a source copy last modified at `last_modified` (an HTTP date) is
// at least as new as the local copy `local`, which holds a change made here:
// compared in whole seconds, a tie going to the source (most often the
// change itself, stored by an upload whose answer was lost). A source copy
// without a date shows nothing newer.
bool source_not_older(const std::string& last_modified, const std::string& local) {
    const std::optional<std::time_t> source = tb::ft::parse_http_date(last_modified);
    if (!source)
        return false;
    struct stat st {};
    if (::stat(local.c_str(), &st) != 0)
        return true; // the change went with its file
    return *source >= st.st_mtime;
}

} // namespace

void download_cache::complete_job(tb::owner_token cookie, bool success, bool whole_archive,
                                  status failure) {
    auto it = jobs.find(cookie);
    if (it == jobs.end())
        return;
    std::shared_ptr<cache_job> job = it->second;
    if (job->on_done) {
        // A cancel has reached the job before its end: it is aborted.
        finish_abort_(cookie);
        return;
    }
    jobs.erase(it);
    if (!job->close_output() && success) {
        log_error("bat::storage::complete_job", "unable to write file: " + job->output);
        success = false;
    }

    record r(job->key);
    if (record* open = index.find_open(job->key))
        r.use_count = open->use_count;
    // A copy changed here and not sent yet gives way only to a source copy
    // at least as new as the change. An older one would undo the change, and
    // the queued upload of it would then be dropped as superseded. A version
    // this client sent itself is older than the change whatever its date:
    // stored by an earlier upload after the change was made, it would
    // otherwise look newer and replace it.
    record earlier(job->key);
    const bool changed_here = index.load_item(earlier) && earlier.local_change;
    const bool keep_change = success && changed_here &&
                             (!source_not_older(job->result_text(), earlier.local) ||
                              own_version_(job->key, job->output));
    if (keep_change) {
        log_line line(product_prefix);
        line << "bat::storage::complete_job"
             << ": kept the change made here: " << job->key.item;
        line.flush_info();
        success = false;
    }
    if (success) {
        try {
            const std::string final_path = make_local_path(job->key);
            clear_target(final_path);
            fs::rename(job->output, final_path);
            r.local = final_path;
            r.last_synch = r.last_access = utc_time::now();
            r.remote_modified = job->result_text();
            r.whole_archive = whole_archive;
        } catch (const std::exception& e) {
            log_error("bat::storage::complete_job", e.what());
            success = false;
        }
    }
    if (!success) {
        delete_path_(job->output, "bat::storage::complete_job");
        r = record(job->key);
        if (!index.load_item(r)) {
            answer_status_(job->reply_to, job->callbacks, failure);
            notify_waiters(job->key, std::string(), failure);
            return;
        }
        // A kept change was measured against the source's copy, which it
        // does not hold: the next revalidation fetches the source's again.
        if (!keep_change)
            r.remote_modified = job->result_text();
        r.last_access = utc_time::now();
        if (keep_change || !job->source_confirmed()) {
            // The earlier copy, unconfirmed by the source: not for those
            // that asked for the source's answer now. The others get it.
            refuse_fresh_waiters_(job->key, failure);
            if (job->key.options & item_path::fresh_answer) {
                answer_status_(job->reply_to, job->callbacks, failure);
                r.use_count += notify_waiters(r.key, r.local);
                index.insert_item(r);
                return;
            }
        }
    } else if (changed_here) {
        // The source's newer copy replaced the change.
        index.write_local_change(r);
    }
    hand_out_(r, job->reply_to, job->callbacks);
}

void download_cache::hand_out_(record& r,
                               const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                               const callbacks& answer) {
    ++r.use_count;
    r.use_count += notify_waiters(r.key, r.local);
    index.insert_item(r);
    answer_path_(reply_to, answer, r.local);
}

int download_cache::notify_waiters(const item_path& key, const std::string& local, status failure) {
    int answered = 0;
    for (auto it = jobs.begin(); it != jobs.end();) {
        const cache_job& job = *it->second;
        if (job.type != cache_job::waiter || !job.key.same_item(key)) {
            ++it;
            continue;
        }
        if (local.empty())
            answer_status_(job.reply_to, job.callbacks, failure);
        else
            answer_path_(job.reply_to, job.callbacks, local);
        it = jobs.erase(it);
        ++answered;
    }
    return answered;
}

void download_cache::refuse_fresh_waiters_(const item_path& key, status failure) {
    for (auto it = jobs.begin(); it != jobs.end();) {
        const cache_job& job = *it->second;
        if (job.type != cache_job::waiter || !job.key.same_item(key) ||
            !(job.key.options & item_path::fresh_answer)) {
            ++it;
            continue;
        }
        answer_status_(job.reply_to, job.callbacks, failure);
        it = jobs.erase(it);
    }
}

void download_cache::restart_waiter(const cache_job& finished) {
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (!it->second->key.same_item(finished.key))
            continue;
        if (it->second->type != cache_job::waiter)
            return; // someone else produces the item already
        std::shared_ptr<cache_job> waiter = it->second;
        jobs.erase(it);
        get_(waiter->reply_to, finished.key, waiter->callbacks, waiter->cookie, false);
        return;
    }
}

void download_cache::cancel_(tb::owner_token cookie, std::function<void()> done) {
    auto it = jobs.find(cookie);
    if (it == jobs.end()) {
        // Nothing runs under this cookie (any more): the canceller hears at once.
        if (done)
            done();
        return;
    }
    std::shared_ptr<cache_job> job = it->second;
    job->on_done = std::move(done);
    if (job->type == cache_job::download && ft) {
        // The transfer comes back as cancelled.
        ft->cancel(job.get());
        return;
    }
    thread->cancel_delayed(cookie);
    thread->post([this, cookie] { finish_abort_(cookie); });
}

void download_cache::finish_abort_(tb::owner_token cookie) {
    auto it = jobs.find(cookie);
    if (it == jobs.end())
        return;
    std::shared_ptr<cache_job> job = it->second;
    switch (job->type) {
    case cache_job::unzip:
    case cache_job::download:
        jobs.erase(it);
        (void)job->close_output(); // the output goes anyway
        delete_path_(job->output, "bat::storage::finish_abort_");
        // Requests waiting for the same item are not left without an answer.
        restart_waiter(*job);
        break;
    case cache_job::unzip_all: {
        auto whole = std::static_pointer_cast<job_unzip_all>(job);
        auto entry = jobs.find(whole->entry_token);
        if (entry != jobs.end()) {
            cancel_(whole->entry_token, [this, cookie] { on_unzip_all_aborted_(cookie); });
            return; // the rest follows the entry's abort
        }
        // Between two entries: nothing else to wait for.
        on_unzip_all_aborted_(cookie);
        return;
    }
    default:
        jobs.erase(it);
        break;
    }
    answer_(job->reply_to, job->on_done);
}

void download_cache::on_unzip_all_aborted_(tb::owner_token cookie) {
    auto it = jobs.find(cookie);
    if (it == jobs.end() || it->second->type != cache_job::unzip_all)
        return;
    std::shared_ptr<cache_job> job = it->second;
    jobs.erase(it);
    delete_path_(job->output, "bat::storage::on_unzip_all_aborted_");
    answer_(job->reply_to, job->on_done);
    restart_waiter(*job);
}

} // namespace bat

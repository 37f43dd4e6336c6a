// Get requests: hand out a recorded copy, wait for a job that produces the
// item, or start one (extraction or copy, download, or a file made in the
// cache).
#include "data/cache/download_cache.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/net/request.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace bat {

namespace {

// How long a revalidating download may wait for its first data, and for
// each further chunk, before the earlier copy is handed out.
const std::int64_t first_data_ms = 6000;
const std::int64_t next_data_ms = 9000;

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(fs::status(path, ec));
}

// The modification time of a local file as UTC; unset when there is none.
utc_time modified_time(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return utc_time::from_seconds(static_cast<std::int64_t>(st.st_mtime));
}

// A copy of a request whose header list is its own: adding a header for one
// transfer leaves the caller's request (shared by copies of its key) as it was.
template <class Request> Request own_copy(const Request& shared, const std::string& since) {
    Request copy = shared;
    if (since.empty())
        return copy;
    auto headers = std::make_shared<tb::ft::slist>();
    if (shared.headers)
        for (const std::string& line : shared.headers->lines())
            headers->append(line);
    copy.headers = headers;
    tb::ft::add_if_modified_since(copy, since);
    return copy;
}

// Removes a temporary file or folder unless the job that took it over keeps it.
struct temp_guard {
    ~temp_guard() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
    std::string path;
};

} // namespace

void download_cache::get_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                          const item_path& key, const callbacks& answer, tb::owner_token cookie,
                          bool use_cached) {
    try {
        if (!index.db)
            throw std::runtime_error("the cache has no index");
        // A job producing the same item answers this request too. The entry
        // jobs of a whole extraction only feed their extraction.
        for (const auto& [token, job] : jobs) {
            if (job->type == cache_job::waiter || !job->key.same_item(key))
                continue;
            if (job->type == cache_job::unzip && static_cast<const job_unzip&>(*job).hand_over)
                continue;
            register_job_(cookie, std::make_shared<cache_job>(cache_job::waiter, reply_to, answer,
                                                              key, std::string(), cookie));
            return;
        }
        record r(key);
        const bool known = index.load_item(r);
        // A request for the source's answer now never takes the recorded
        // copy unasked.
        const bool fresh = key.kind == item_path::remote && (key.options & item_path::fresh_answer);
        if (!known || fresh || (r.use_count == 0 && !use_cached)) {
            switch (key.kind) {
            case item_path::local:
                get_from_archive(reply_to, key, answer, cookie);
                return;
            case item_path::remote:
                download(reply_to, key, answer, cookie);
                return;
            case item_path::created:
                get_cached(reply_to, key, answer, cookie);
                return;
            default:
                throw std::runtime_error("unknown item kind");
            }
        }
        // Known and in use, or wanted from the cache alone: the recorded
        // copy, unchecked.
        ++r.use_count;
        r.last_access = utc_time::now();
        index.insert_item(r);
        answer_path_(reply_to, answer, r.local);
    } catch (const std::exception& e) {
        log_caught("bat::storage::get_: " + key.path, e);
        answer_status_(reply_to, answer, failure_of_(e));
    }
}

void download_cache::get_from_archive(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                                      const item_path& key, const callbacks& answer,
                                      tb::owner_token cookie) {
    record r(key);
    if (index.load_item(r)) {
        if (!exists(r.local)) {
            index.delete_item(r);
            get_from_archive(reply_to, key, answer, cookie);
            return;
        }
        if (!r.last_synch.earlier_than(modified_time(key.path))) {
            r.last_access = utc_time::now();
            hand_out_(r, reply_to, answer);
            return;
        }
        // The source changed after the copy was made: made again below.
    }
    if (key.format == 1) {
        const bool whole = key.item.empty();
        temp_guard temp{unique_temp_path(whole)};
        std::shared_ptr<tb::fzip> archive = open_archive(key.path);
        if (whole) {
            auto job = std::make_shared<job_unzip_all>(reply_to, answer, key, temp.path, cookie,
                                                       archive, limits);
            register_job_(cookie, job);
            temp.path.clear();
            thread->post([this, job] { unzip_all_step(job); });
        } else {
            auto job =
                std::make_shared<job_unzip>(reply_to, answer, key, temp.path, cookie, archive,
                                            std::make_shared<tb::unpack_meter>(limits));
            register_job_(cookie, job);
            temp.path.clear();
            thread->post([this, job] { unzip_step(job); });
        }
        return;
    }
    // A plain file: copied over a new name reserved in the cache folder.
    const std::string final_path = make_local_path(key);
    try {
        fs::copy_file(key.path, final_path, fs::copy_options::overwrite_existing);
    } catch (...) {
        std::error_code ec;
        fs::remove(final_path, ec);
        throw;
    }
    const int uses = r.use_count;
    r = record(key);
    r.use_count = uses;
    r.local = final_path;
    r.last_synch = r.last_access = utc_time::now();
    hand_out_(r, reply_to, answer);
}

void download_cache::download(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                              const item_path& key, const callbacks& answer,
                              tb::owner_token cookie) {
    record r(key);
    const bool known = index.load_item(r);
    if (known && !exists(r.local)) {
        index.delete_item(r);
        download(reply_to, key, answer, cookie);
        return;
    }
    // A request for the source's answer now asks for its copy whatever the
    // dates say: HTTP dates count whole seconds, and a source that stored
    // two versions within one second answers "not modified" to the older.
    const bool fresh = key.options & item_path::fresh_answer;
    const std::string since = known && !fresh ? r.remote_modified : std::string();
    if (!ft && fresh) {
        // Offline, the source cannot answer now.
        answer_status_(reply_to, answer, status::failed);
        return;
    }
    if (!ft) {
        // Offline: the recorded copy as it is. It counts a use like every
        // hand-out, since the requester releases it like every other.
        if (!known && (key.options & 1)) {
            // Nothing can be downloaded, as after a failed download: an item
            // that keeps what arrived gets an empty copy (the first write of
            // a file made offline).
            const std::string local = make_local_path(key);
            std::ofstream created(local, std::ios::binary | std::ios::trunc);
            if (!created.is_open())
                throw std::runtime_error("unable to create file: " + local);
            created.close();
            r = record(key);
            r.local = local;
            r.last_synch = r.last_access = utc_time::now();
            hand_out_(r, reply_to, answer);
            return;
        }
        if (!known) {
            answer_status_(reply_to, answer, status::failed);
            return;
        }
        ++r.use_count;
        r.last_access = utc_time::now();
        index.insert_item(r);
        answer_path_(reply_to, answer, r.local);
        return;
    }

    temp_guard temp{unique_temp_path(false)};
    auto job = std::make_shared<job_download>(reply_to, answer, key, temp.path, cookie, since);
    register_job_(cookie, job);
    temp.path.clear();
    if (known) {
        // A revalidation: the earlier copy answers a server that keeps silent.
        tb::aqueue::delayed_call watchdog;
        watchdog.delay = first_data_ms;
        watchdog.f = [this, job] { on_download_timeout(job); };
        watchdog.owner = cookie;
        thread->post_delayed(std::move(watchdog));
        job->watchdog_armed = true;
    }
    tb::ft::callbacks transfer;
    transfer.on_status = [this, job](tb::ft::status s, const std::string& text) {
        on_ft_status(job, s, text);
    };
    transfer.on_data = [this, job](std::shared_ptr<tb::ft::bytes> chunk, std::uint32_t total) {
        on_ft_data(job, chunk, total);
    };
    // The job's address names the transfer for a cancel.
    if (key.get_request)
        ft->send_get(thread->get_reference(), key.path, own_copy(*key.get_request, since), transfer,
                     job.get());
    else if (key.post_request)
        ft->send_post(thread->get_reference(), key.path, own_copy(*key.post_request, since),
                      transfer, job.get());
    else
        ft->download(thread->get_reference(), key.path, transfer, job.get(), since);
}

void download_cache::on_ft_data(const std::shared_ptr<job_download>& job,
                                const std::shared_ptr<tb::ft::bytes>& chunk, std::uint32_t) {
    if (!registered_(job->cookie, job.get()))
        return; // ended by the watchdog
    if (job->watchdog_armed) {
        thread->cancel_delayed(job->cookie);
        tb::aqueue::delayed_call watchdog;
        watchdog.delay = next_data_ms;
        watchdog.f = [this, job] { on_download_timeout(job); };
        watchdog.owner = job->cookie;
        thread->post_delayed(std::move(watchdog));
    }
    if (chunk && !chunk->empty())
        job->stream.write(chunk->data(), static_cast<std::streamsize>(chunk->size()));
    if (job->stream.fail()) {
        // A full disk: the transfer ends here, and nobody gets a cut copy.
        {
            log_line line(product_prefix);
            line << "bat::storage::on_ft_data"
                 << ": unable to write file: " << job->output;
            line.flush_error();
        }
        if (job->watchdog_armed) {
            thread->cancel_delayed(job->cookie);
            job->watchdog_armed = false;
        }
        ft->cancel(job.get());
        complete_job(job->cookie, false, false);
    }
}

void download_cache::on_download_timeout(const std::shared_ptr<job_download>& job) {
    if (!registered_(job->cookie, job.get()))
        return;
    job->watchdog_armed = false;
    ft->cancel(job.get());
    complete_job(job->cookie, false, false);
}

void download_cache::on_ft_status(const std::shared_ptr<job_download>& job, tb::ft::status s,
                                  const std::string& text) {
    if (job->watchdog_armed) {
        thread->cancel_delayed(job->cookie);
        job->watchdog_armed = false;
    }
    if (!registered_(job->cookie, job.get()))
        return; // ended already: by the watchdog or a failed write
    // With bit 0 of the options a bad end still gives a copy, but never
    // replaces an earlier one.
    auto keeps_body = [&] {
        if (!(job->key.options & 1))
            return false;
        record earlier(job->key);
        return !index.load_item(earlier);
    };
    switch (s) {
    case tb::ft::status::ok: {
        job->last_modified = text;
        log_line line(product_prefix);
        line << "bat::storage::on_ft_status"
             << ": completed: " << job->key.item;
        line.flush_info();
        complete_job(job->cookie, true, false);
        return;
    }
    case tb::ft::status::cancelled:
        finish_abort_(job->cookie);
        return;
    case tb::ft::status::not_modified:
        // The source's word that the earlier copy is its current one.
        job->confirmed = true;
        break;
    case tb::ft::status::failed:
        post_owner_(owner.on_failure);
        if (text == tb::ft::no_answer) {
            complete_job(job->cookie, keeps_body(), false, status::no_answer);
            return;
        }
        break;
    case tb::ft::status::unauthorized:
        post_owner_(owner.on_not_authorized);
        break;
    case tb::ft::status::not_found:
        complete_job(job->cookie, keeps_body(), false, status::not_found);
        return;
    default:
        break;
    }
    complete_job(job->cookie, keeps_body(), false);
}

void download_cache::get_cached(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                                const item_path& key, const callbacks& answer,
                                tb::owner_token cookie) {
    record r(key);
    if (index.load_item(r)) {
        if (!exists(r.local)) {
            index.delete_item(r);
            get_cached(reply_to, key, answer, cookie);
            return;
        }
        r.last_access = utc_time::now();
    } else {
        const std::string local = (fs::path(folder) / key.path).string();
        std::ofstream created(local, std::ios::binary | std::ios::trunc);
        if (!created.is_open()) {
            const std::string message = "unable to create file: " + local;
            log_line line(product_prefix);
            line << "bat::storage::get_cached"
                 << "unable to create file: " << message;
            line.flush_error();
            throw std::runtime_error(message);
        }
        r = record(item_path(key.path, item_path::created));
        r.local = local;
        r.last_synch = r.last_access = utc_time::now();
    }
    ++r.use_count;
    index.insert_item(r);
    answer_path_(reply_to, answer, r.local);
}

} // namespace bat

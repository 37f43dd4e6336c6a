// The local download cache of one user: files downloaded from the server,
// entries and whole contents of local ZIP archives, copies of local files
// and files created inside the cache, each named by a `bat::item_path` and
// recorded in the index "cache.db" of the cache folder.
//
// Threads: the cache runs on its own queue thread "storage: " + folder.
// The public operations of `bat::storage` may be called from any thread;
// they only post the matching step to that thread, and every member below is
// used on it alone, one step at a time, so nothing here needs a lock.
// Answers go to the requester's reply reference (or are called directly on
// the cache's thread when there is none).
//
// Lifetime: hold the cache through `create` (a shared pointer whose deleter
// is `destroy`). Destroying it runs `stop_` behind every step already queued
// and ends the thread; requests still running get no answer.
#pragma once

#include "core/net/ft.h"
#include "core/tasks/queue_thread.h"
#include "core/tasks/storage_service.h"
#include "data/cache/cache_index.h"
#include "data/cache/cache_jobs.h"

#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bat {

struct download_cache : storage {
    // How the cache tells its creator of transfer trouble: posted through
    // `reply_to` (called directly when it is null); empty functions are skipped.
    struct owner_callbacks {
        std::shared_ptr<tb::aqueue::safe_reference> reply_to;
        std::function<void()> on_failure;        // a transfer failed
        std::function<void()> on_not_authorized; // a transfer was refused (401)
    };

    using record = cache_index::record;

    // Where an error escaping a step on the cache's thread is reported
    // (caption, text): how an error of the cache's thread reaches the user.
    // The window system that shows it sits above this layer, so the program
    // registers its fatal-error message at start; tests register their own.
    // Without one the error is only logged. Any thread.
    using fatal_error_reporter =
        std::function<void(const std::string& caption, const std::string& text)>;
    static void set_fatal_error_reporter(fatal_error_reporter reporter);

    // A cache on `cache_folder`; a null engine makes it work offline.
    static std::shared_ptr<download_cache> create(const owner_callbacks& owner,
                                                  const std::string& cache_folder,
                                                  std::shared_ptr<tb::ft::engine> engine);
    // The deleter of `create`'s pointer.
    static void destroy(download_cache* cache);

    // bat::storage, any thread.
    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool use_cached) override;
    void cancel(tb::owner_token cookie, std::function<void()> done) override;
    void release(const item_path& key) override;
    void touch(const item_path& key, const std::string& time_text) override;
    void remove(const item_path& key) override;
    void set_local_change(const item_path& key, bool pending) override;
    void add_own_version(const item_path& key, const std::string& version) override;

    // ---- steps on the cache's thread ----

    // Lifecycle and the thread side of the public operations.
    void start_();
    void stop_();
    bool on_exception(const std::exception& e);
    void release_(const item_path& key);
    void touch_(const item_path& key, const std::string& time_text);
    void remove_(const item_path& key);
    void set_local_change_(const item_path& key, bool pending);
    void add_own_version_(const item_path& key, const std::string& version);
    // Whether the file `copy` holds a version of the item this client sent.
    bool own_version_(const item_path& key, const std::string& copy) const;

    // Get requests: the request, one starter per kind, and the transfer's
    // callbacks and watchdog.
    void get_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const item_path& key,
              const callbacks& answer, tb::owner_token cookie, bool use_cached);
    void get_from_archive(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                          const item_path& key, const callbacks& answer, tb::owner_token cookie);
    void download(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const item_path& key,
                  const callbacks& answer, tb::owner_token cookie);
    void get_cached(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                    const item_path& key, const callbacks& answer, tb::owner_token cookie);
    void on_ft_status(const std::shared_ptr<job_download>& job, tb::ft::status s,
                      const std::string& text);
    void on_ft_data(const std::shared_ptr<job_download>& job,
                    const std::shared_ptr<tb::ft::bytes>& chunk, std::uint32_t total);
    void on_download_timeout(const std::shared_ptr<job_download>& job);

    // Files: a new temporary file or folder, the final path of an item's
    // copy, and the folder of an archive's entries.
    std::string unique_temp_path(bool folder_wanted);
    std::string make_local_path(const item_path& key);
    std::string archive_folder(const item_path& key);

    // Extraction.
    std::shared_ptr<tb::fzip> open_archive(const std::string& path);
    void drop_idle_archives();
    void unzip_step(const std::shared_ptr<job_unzip>& job);
    void unzip_all_step(const std::shared_ptr<job_unzip_all>& job);

    // Completion and abort. `failure` is what a failed job without an
    // earlier copy answers.
    void complete_job(tb::owner_token cookie, bool success, bool whole_archive,
                      status failure = status::failed);
    int notify_waiters(const item_path& key, const std::string& local,
                       status failure = status::failed);
    // Answers `failure` to the waiters of `key` that asked for the
    // source's answer now (item_path::fresh_answer), when their job ends
    // with no such answer.
    void refuse_fresh_waiters_(const item_path& key, status failure);
    void restart_waiter(const cache_job& finished);
    void cancel_(tb::owner_token cookie, std::function<void()> done);
    void finish_abort_(tb::owner_token cookie);
    void on_unzip_all_aborted_(tb::owner_token cookie);

    // ---- helpers ----

    // Answers a request: posted through `reply_to`, or called directly.
    static void answer_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                        std::function<void()> call);
    static void answer_path_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                             const callbacks& answer, const std::string& path);
    static void answer_status_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                               const callbacks& answer, status s);
    // Puts `job` in `jobs` under `token`; throws when the token is taken.
    void register_job_(tb::owner_token token, std::shared_ptr<cache_job> job);
    // True while `job` is the job registered under `token`.
    bool registered_(tb::owner_token token, const cache_job* job) const;
    // The job under `token` taken out of `jobs`; null when there is none.
    std::shared_ptr<cache_job> take_job_(tb::owner_token token);
    // Hands out the recorded copy `r` to a request and to the waiters of
    // its item, counting their uses.
    void hand_out_(record& r, const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                   const callbacks& answer);
    // What a request whose work threw `e` is answered: the bound an archive
    // passed, or a plain failure.
    static status failure_of_(const std::exception& e);
    // Fails an extraction whose step threw.
    void fail_unzip_(const std::shared_ptr<job_unzip>& job, const std::exception& e);
    void post_owner_(const std::function<void()>& f) const;
    // Deletes a file or a folder with everything in it; errors are logged
    // under `where`.
    static void delete_path_(const std::string& path, const char* where);
    // "%" replaced by random lower-case hexadecimal digits.
    std::string random_name_(const std::string& pattern);

    tb::queue_thread_ptr thread;
    std::string folder;
    owner_callbacks owner;
    cache_index index;
    std::shared_ptr<tb::ft::engine> ft;
    std::map<tb::owner_token, std::shared_ptr<cache_job>> jobs;
    // The versions (content MD5) this client sent of each item, by source
    // path and item, oldest first.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> own_versions;

    // An archive held open, with the state of its file when it was opened.
    struct open_zip {
        std::shared_ptr<tb::fzip> zip;
        std::time_t modified = 0;
        std::uintmax_t size = 0;
    };
    std::map<std::string, open_zip> archives;
    // What one extraction may unpack.
    tb::unpack_limits limits;
    std::mt19937 random;

private:
    download_cache(const owner_callbacks& owner, const std::string& cache_folder,
                   std::shared_ptr<tb::ft::engine> engine);
    ~download_cache() override;
};

} // namespace bat

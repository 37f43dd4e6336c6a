/*
 * Runs the download cache on a thread of its own. The public operations only copy their arguments
 * into a call on that thread's queue; the functions with a trailing underscore do the work there
 * and share the index, the jobs and the own versions without locks. start_ is queued first and
 * opens the index, and stop_ is queued by destroy when the last owner lets go. Answers travel back
 * through the requester's queue, or are called directly when it gave none. When the index could
 * not be opened, its null database makes the operations return early.
 */
#include "data/cache/download_cache.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/net/digest.h"
#include "core/shell/product_names.h"
#include "core/tasks/guarded.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace bat {

namespace {

tb::guarded<download_cache::fatal_error_reporter>& reporter() {
    // One reporter serves all caches. It is created at first use, so it can be set before a cache
    // exists.
    static tb::guarded<download_cache::fatal_error_reporter> r;
    return r;
}

void log_info(const char* text) {
    log_line line(product_prefix);
    line << text;
    line.flush_info();
}

} // namespace

void download_cache::set_fatal_error_reporter(fatal_error_reporter r) {
    *reporter().lock() = std::move(r);
}

download_cache::download_cache(const owner_callbacks& owner_, const std::string& cache_folder,
                               std::shared_ptr<tb::ft::engine> engine)
    : folder(cache_folder), owner(owner_), index(cache_folder), ft(std::move(engine)),
      random(std::random_device{}()) {
    // Started in the body, not in the initializer list, so that the members are ready before the
    // thread can use them.
    thread = tb::make_queue_thread("storage: " + folder,
                                   [this](const std::exception& e) { return on_exception(e); });
    // Queued before anyone else can hold the cache, so it comes ahead of the first request.
    thread->post([this] { start_(); });
}

download_cache::~download_cache() = default;

std::shared_ptr<download_cache> download_cache::create(const owner_callbacks& owner,
                                                       const std::string& cache_folder,
                                                       std::shared_ptr<tb::ft::engine> engine) {
    // The deleter replaces a plain delete: the last owner may be on any thread, while the worker
    // may still be using the cache.
    return std::shared_ptr<download_cache>(
        new download_cache(owner, cache_folder, std::move(engine)), &download_cache::destroy);
}

void download_cache::destroy(download_cache* cache) {
    if (!cache)
        return;
    {
        log_line line(product_prefix);
        line << "bat::storage::destroy"
             << ": ";
        line.flush_info();
    }
    // A copy of the pointer, because deleting the cache also drops the cache's own one while the
    // thread is still needed below.
    tb::queue_thread_ptr t = cache->thread;
    // Jobs and index belong to the worker, so they are closed there and not on the thread that
    // lets go.
    t->post([cache] { cache->stop_(); });
    if (t->stop()) {
        delete cache;
        return;
    }
    // The worker is still inside a step that uses the cache: free the cache
    // once its loop has ended.
    t->when_ended([cache] { delete cache; });
}

// ---- public operations ----

void download_cache::get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                         const item_path& key, const callbacks& answer, tb::owner_token cookie,
                         bool use_cached) {
    tb::aqueue::delayed_call call;
    // Everything is captured by value, since the call runs after get has returned.
    call.f = [this, reply_to, key, answer, cookie, use_cached] {
        get_(reply_to, key, answer, cookie, use_cached);
    };
    // The cache's queue is a root: pushing is all a post does, and unlike a
    // post it tells when a full queue dropped the request.
    if (thread->items.push(std::move(call)))
        return;
    {
        log_line line(product_prefix);
        line << "bat::storage::get"
             << ": queue full, " << key.key();
        line.flush_error();
    }
    // Without a reply queue the callback runs right here, on the thread that called get.
    answer_status_(reply_to, answer, status::failed);
}

void download_cache::cancel(tb::owner_token cookie, std::function<void()> done) {
    thread->post([this, cookie, done] { cancel_(cookie, done); });
}

void download_cache::release(const item_path& key) {
    thread->post([this, key] { release_(key); });
}

void download_cache::touch(const item_path& key, const std::string& time_text) {
    thread->post([this, key, time_text] { touch_(key, time_text); });
}

void download_cache::remove(const item_path& key) {
    thread->post([this, key] { remove_(key); });
}

void download_cache::set_local_change(const item_path& key, bool pending) {
    thread->post([this, key, pending] { set_local_change_(key, pending); });
}

void download_cache::add_own_version(const item_path& key, const std::string& version) {
    thread->post([this, key, version] { add_own_version_(key, version); });
}

// ---- lifecycle ----

void download_cache::start_() {
    log_info("bat::storage::start_");
    try {
        std::error_code ignored;
        // An existing folder is no error. This comes first because init_database puts its file
        // there, and read_db needs the connection that init_database makes.
        fs::create_directories(folder, ignored);
        index.init_database();
        index.read_db();
    } catch (const std::exception& e) {
        // Without its index the cache answers every request as failed.
        index.db.reset();
        log_line line(product_prefix);
        line.error_prefix() << e.what();
        line.flush_error();
    }
}

void download_cache::stop_() {
    // The database is null when start_ failed, and then there is no total to store.
    if (index.db) {
        try {
            index.write_total_size();
        } catch (const std::exception& e) {
            // The total is only kept for the record: the cache stops anyway.
            log_caught("bat::storage::stop_: writing the total size", e);
        }
    }
    // Only the table's shares are dropped and no callbacks are called; a job still held elsewhere
    // lives until that holder lets go.
    jobs.clear();
    archives.clear();
}

bool download_cache::on_exception(const std::exception& e) {
    {
        log_line line(product_prefix);
        line << "bat::storage::on_exception"
             << ": " << e.what();
        line.flush_error();
    }
    // Called outside the lock: a reporter may take its time.
    const fatal_error_reporter report = *reporter().lock();
    if (report)
        report(company_name, e.what());
    return true;
}

void download_cache::release_(const item_path& key) {
    if (!index.db)
        return;
    record r(key);
    if (!index.load_item(r))
        return;
    // load_item has filled in the stored format, so that decides here and not the caller's. Format
    // 1 with an empty item releases an archive as a whole, anything else a single entry.
    if (r.key.format != 1 || !r.key.item.empty()) {
        if (record* open = index.find_open(r.key); open && open->use_count > 0)
            --open->use_count;
    } else {
        // Lowers each open entry of the archive by one but never below 0: counts of 2, 1 and 0
        // become 1, 0 and 0.
        for (auto& [id, entry] : index.records)
            if (id.first == r.key.path && entry.use_count > 0)
                --entry.use_count;
    }
    drop_idle_archives();
}

void download_cache::touch_(const item_path& key, const std::string& time_text) {
    if (!index.db)
        return;
    record r(key);
    if (index.load_item(r)) {
        // The rest of `r` is the current record, so insert_item writes it back unchanged, and
        // since `local` is the same no file is deleted.
        r.remote_modified = time_text;
        index.insert_item(r);
        return;
    }
    log_line line(product_prefix);
    line << "bat::storage::touch_"
         << ": " << key.item << " d=" << time_text;
    line.flush_error();
}

void download_cache::remove_(const item_path& key) {
    if (!index.db)
        return;
    record r(key);
    // A copy with a change not yet sent is the only place the change lives.
    if (!index.load_item(r) || r.use_count != 0 || r.local_change)
        return;
    // A running job for the same item may still need the copy or be about to replace it.
    for (const auto& [token, job] : jobs)
        if (job->key.same_item(key))
            return;
    // The index goes first, because delete_item measures the file to correct the total. `r` is a
    // copy, so its path is still there for the deletion after it.
    index.delete_item(r);
    delete_path_(r.local, "bat::storage::remove_");
}

void download_cache::set_local_change_(const item_path& key, bool pending) {
    // An item without a copy has no change to keep.
    record r(key);
    // The order counts: load_item uses the database, so the null check has to come before it. A
    // mark that already has the wanted value costs no write.
    if (!index.db || !index.load_item(r) || r.local_change == pending)
        return;
    r.local_change = pending;
    index.write_local_change(r);
}

namespace {

// The versions of an item this client sent that are kept: enough for every
// upload that may still be on its way or just stored.
constexpr std::size_t own_versions_kept = 8;

} // namespace

void download_cache::add_own_version_(const item_path& key, const std::string& version) {
    if (version.empty())
        return;
    std::vector<std::string>& kept = own_versions[{key.path, key.item}];
    // A version sent again is moved to the end, so it counts as the newest and takes up one place
    // only.
    kept.erase(std::remove(kept.begin(), kept.end(), version), kept.end());
    kept.push_back(version);
    // Drops from the front, where the oldest are: a ninth version makes the size 9, and the first
    // one goes.
    if (kept.size() > own_versions_kept)
        kept.erase(kept.begin(), kept.end() - own_versions_kept);
}

// Tells whether the file `copy` is one of the versions noted for the item, by comparing its MD5
// text. Versions passed to add_own_version must therefore be MD5 texts in the form md5_of_file
// gives.
bool download_cache::own_version_(const item_path& key, const std::string& copy) const {
    const auto found = own_versions.find({key.path, key.item});
    // Checked before hashing, so the file is read only when there is something to compare it with.
    if (found == own_versions.end())
        return false;
    const std::string version = md5_of_file(copy);
    // An empty digest never counts as a match.
    return !version.empty() &&
           std::find(found->second.begin(), found->second.end(), version) != found->second.end();
}

// ---- helpers ----

void download_cache::answer_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                             std::function<void()> call) {
    if (!call)
        return;
    if (reply_to)
        reply_to->post(std::move(call));
    else
        call();
}

void download_cache::answer_path_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                                  const callbacks& answer, const std::string& path) {
    // The callback and the path are copied into the call, which may run on another queue after
    // this function has returned.
    if (answer.on_path)
        answer_(reply_to, [f = answer.on_path, path] { f(path); });
}

void download_cache::answer_status_(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to,
                                    const callbacks& answer, status s) {
    if (answer.on_status)
        answer_(reply_to, [f = answer.on_status, s] { f(s); });
}

void download_cache::register_job_(tb::owner_token token, std::shared_ptr<cache_job> job) {
    // emplace does not replace an entry, so the running job keeps its place and the new request
    // fails.
    if (!jobs.emplace(token, std::move(job)).second)
        throw std::runtime_error("a request with this cookie is running");
}

bool download_cache::registered_(tb::owner_token token, const cache_job* job) const {
    auto it = jobs.find(token);
    // The token alone is not enough: it may have been registered again for another job, so the
    // pointer must match as well.
    return it != jobs.end() && it->second.get() == job;
}

std::shared_ptr<cache_job> download_cache::take_job_(tb::owner_token token) {
    auto it = jobs.find(token);
    if (it == jobs.end())
        return nullptr;
    // Moved out before the erase, so the job outlives its table entry and the caller can finish
    // it.
    std::shared_ptr<cache_job> job = std::move(it->second);
    jobs.erase(it);
    return job;
}

void download_cache::post_owner_(const std::function<void()>& f) const {
    if (f)
        answer_(owner.reply_to, f);
}

void download_cache::delete_path_(const std::string& path, const char* where) {
    if (path.empty())
        return;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is removed itself and the
    // folder's contents stay. A path that is already gone is not an error for either removal.
    if (fs::is_directory(fs::symlink_status(path, ec)))
        fs::remove_all(path, ec);
    else
        fs::remove(path, ec);
    if (ec) {
        log_line line(product_prefix);
        line << where << ": " << ec.message() << ": " << path;
        line.flush_error();
    }
}

// Replaces each '%' by a random hex digit, so "a%%" may become "a3f", one of 256 names. Whether
// such a file already exists is not checked here.
std::string download_cache::random_name_(const std::string& pattern) {
    static const char digits[] = "0123456789abcdef";
    std::string out = pattern;
    for (char& c : out)
        if (c == '%')
            c = digits[random() & 15];
    return out;
}

} // namespace bat

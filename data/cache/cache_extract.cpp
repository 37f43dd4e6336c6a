// Extraction from ZIP archives: one entry in slices, or a whole archive
// entry after entry.
#include "data/cache/download_cache.h"

#include "core/log/log.h"

#include <zip.h>

#include <sys/stat.h>

#include <stdexcept>

namespace bat {

namespace {

// The most one slice copies; a slice then yields the queue to other work.
const std::size_t slice_bytes = 81919;

void log_error(const char* where, const std::string& text) {
    log_line line(product_prefix);
    line << where << ": " << text;
    line.flush_error();
}

} // namespace

std::shared_ptr<tb::fzip> download_cache::open_archive(const std::string& path) {
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    auto it = archives.find(path);
    // An archive changed since it was opened is opened again: the open one
    // still reads the old file.
    if (it != archives.end() && known && it->second.modified == st.st_mtime &&
        it->second.size == static_cast<std::uintmax_t>(st.st_size))
        return it->second.zip;
    open_zip opened;
    opened.zip = std::make_shared<tb::fzip>(path);
    opened.modified = known ? st.st_mtime : 0;
    opened.size = known ? static_cast<std::uintmax_t>(st.st_size) : 0;
    archives[path] = opened;
    return opened.zip;
}

void download_cache::drop_idle_archives() {
    for (auto it = archives.begin(); it != archives.end();) {
        bool needed = false;
        for (const auto& [token, job] : jobs)
            if (job->key.path == it->first)
                needed = true;
        for (const auto& [id, entry] : index.records)
            if (id.first == it->first && entry.use_count != 0)
                needed = true;
        it = needed ? std::next(it) : archives.erase(it);
    }
}

void download_cache::unzip_step(const std::shared_ptr<job_unzip>& job) {
    if (!registered_(job->cookie, job.get()))
        return; // aborted
    try {
        std::vector<char> buffer(slice_bytes + 1);
        const zip_int64_t n = zip_fread(job->entry->handle, buffer.data(), slice_bytes);
        if (n < 0)
            job->entry->throw_read_error();
        if (n > 0) {
            job->meter->add(static_cast<std::uint64_t>(n), job->key.item, job->archive->path);
            if (!job->stream->write(buffer.data(), static_cast<std::size_t>(n)))
                throw std::runtime_error("unable to write file: " + job->output);
            // The next slice goes behind whatever else waits on the queue; a
            // cancel removes it through the job's token.
            tb::aqueue::delayed_call next;
            next.f = [this, job] { unzip_step(job); };
            next.owner = job->cookie;
            thread->post_delayed(std::move(next));
            return;
        }
    } catch (const std::exception& e) {
        fail_unzip_(job, e);
        return;
    }
    if (!job->hand_over) {
        complete_job(job->cookie, true, false);
        drop_idle_archives();
        return;
    }
    // The end of one entry of a whole extraction: its parent carries on,
    // unless it is being aborted.
    if (job->on_done) {
        finish_abort_(job->cookie);
        return;
    }
    take_job_(job->cookie);
    if (!job->close_output()) {
        fail_unzip_(job, std::runtime_error("unable to write file: " + job->output));
        return;
    }
    answer_path_(job->reply_to, job->callbacks, job->output);
}

download_cache::status download_cache::failure_of_(const std::exception& e) {
    const auto* refusal = dynamic_cast<const tb::unpack_refusal*>(&e);
    if (!refusal)
        return status::failed;
    return refusal->which == tb::unpack_refusal::bound::entries ? status::too_many_items
                                                                : status::too_large;
}

void download_cache::fail_unzip_(const std::shared_ptr<job_unzip>& job, const std::exception& e) {
    log_error("bat::storage::unzip_step", e.what());
    if (!job->hand_over) {
        complete_job(job->cookie, false, false, failure_of_(e));
        return;
    }
    // An entry of a whole extraction fails the whole extraction.
    if (registered_(job->cookie, job.get()))
        take_job_(job->cookie);
    (void)job->close_output(); // the folder goes anyway
    complete_job(job->parent, false, true, failure_of_(e));
}

void download_cache::unzip_all_step(const std::shared_ptr<job_unzip_all>& job) {
    if (!registered_(job->cookie, job.get()))
        return; // aborted
    std::shared_ptr<job_unzip> sub;
    try {
        while (job->next < job->count) {
            const std::string name = job->archive->name(job->next++);
            if (name.empty() || name.back() == '/')
                continue; // a folder
            // The entries go into the extraction's own folder and nowhere else.
            tb::make_entry_folders(job->output, name);
            item_path entry_key = job->key;
            entry_key.item = name;
            const tb::owner_token whole = job->cookie;
            auto carry_on = [this, whole] {
                auto it = jobs.find(whole);
                if (it != jobs.end() && it->second->type == cache_job::unzip_all)
                    unzip_all_step(std::static_pointer_cast<job_unzip_all>(it->second));
            };
            callbacks answer;
            answer.on_path = [carry_on](const std::string&) { carry_on(); };
            answer.on_status = [carry_on](status) { carry_on(); };
            sub = std::make_shared<job_unzip>(thread->get_reference(), answer, entry_key,
                                              job->output + "/" + name, job->entry_token,
                                              job->archive, job->meter);
            sub->hand_over = true;
            sub->parent = whole;
            register_job_(job->entry_token, sub);
            break;
        }
    } catch (const std::exception& e) {
        log_error("bat::storage::unzip_all_step", e.what());
        if (sub && registered_(job->entry_token, sub.get()))
            take_job_(job->entry_token);
        complete_job(job->cookie, false, true, failure_of_(e));
        return;
    }
    if (sub) {
        unzip_step(sub);
        return;
    }
    complete_job(job->cookie, true, true);
    drop_idle_archives();
}

} // namespace bat

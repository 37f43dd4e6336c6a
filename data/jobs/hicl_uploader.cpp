/*
 * Hands the local files of a collection to the data manager as write_file requests, one at a time,
 * and lists in not_stored the paths that failed or weren't answered in time. upload_ sets a timer,
 * sends the request and waits; either the answer, by way of on_uploaded and resume_, or
 * on_upload_timeout ends that wait. Whichever comes first wins, because the loser finds the wait
 * ended and returns, so one write is listed at most once. Values without a local path are passed
 * over.
 */
#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"

#include <filesystem>
#include <system_error>

namespace vqm::applet {

namespace {

// `more` is joined to the path as it stands, so a caller brings its own separator, as in ": "
// before an error text.
void log_path(const char* where, const std::string& path, const std::string& more, bool error) {
    log_line line(product_prefix);
    line << where << ": p=" << path << more;
    if (error)
        line.flush_error();
    else
        line.flush_info();
}

} // namespace

hicl_uploader::hicl_uploader(bat::data_manager* manager, const hicl::collection& list,
                             done_callback done_)
    : hicl_job("hicl_uploader", manager, std::move(done_)) {
    hicl::copy_items(list, items);
    start_();
}

hicl_uploader::~hicl_uploader() {
    log_info_line("vqm::applet::hicl_uploader::~hicl_uploader", product_prefix);
}

bool hicl_uploader::upload_(const hicl::collection& list) {
    for (const hicl::item_pointer& item : list) {
        for (const auto& [name, value] : item->values) {
            if (const auto* p = std::get_if<path_value>(&value.content)) {
                if (p->local_path.empty())
                    continue;
                const std::uint64_t wait = tb::queue_thread::new_wait_id();
                // Each write has its own time-out, cancelled by its own
                // answer only.
                const tb::owner_token timer = tb::owner_token::next();
                // The timer and the answer may both run after the walk has left this value, so
                // they work on a copy and not on p.
                const path_value copy = *p;
                thread->post_delayed(
                    {timeout_ms, [this, copy, wait] { on_upload_timeout(copy, wait); }, timer});
                log_path("vqm::applet::hicl_uploader::upload_", p->path, std::string(), false);
                // The answer's callback holds this and the copy, not the job itself; resume brings
                // the result back to the job's queue, where resume_ runs.
                const bat::post_callback<void(bool)> resume(
                    thread->get_reference(), [this, wait, timer, path = p->path](bool stored) {
                        resume_(wait, timer, path, stored);
                    });
                request r(bat::data_manager::request_path{bat::data_manager::request_path::server,
                                                          p->path},
                          name, "write_file", [resume, copy](const reply& answer) {
                              on_uploaded(resume, copy, answer);
                          });
                r.params["local_file"] = p->local_path;
                connection->send(r);
                // A wait ended by a stop goes on: the rest of the files are
                // still handed to the data manager.
                wait_for_(wait);
            } else if (const auto inner = value.nested()) {
                log_info_line("vqm::applet::hicl_uploader::upload_: collection", product_prefix);
                if (!upload_(*inner))
                    return false;
            }
        }
    }
    return true;
}

// Runs for a late answer too. A write that timed out and is then stored still has its local file
// removed here if delete_local is set, although its path stays in not_stored.
void on_uploaded(const bat::post_callback<void(bool)>& resume, const hicl::item::value::path& value,
                 const bat::data_manager::reply& answer) {
    log_path("on_uploaded", value.path, std::string(), false);
    const bool stored = answer.status == bat::data_manager::reply_status::ok;
    if (!stored) {
        log_line line(product_prefix);
        line << "on_uploaded"
             << ": tid=" << answer.user_id;
        line.flush_error();
    }
    // Only a stored write is done with the local file; otherwise it is all
    // there is of the content.
    if (stored && value.delete_local) {
        std::error_code ec;
        std::filesystem::remove(value.local_path, ec);
        if (ec)
            log_path("on_uploaded", value.path, ": " + ec.message(), true);
    }
    resume(stored);
}

// The timer is cancelled first, for a late answer as well. If end_wait_ returns false,
// on_upload_timeout has already listed the path, and adding it again would make a duplicate.
void hicl_uploader::resume_(std::uint64_t wait, tb::owner_token timer, const std::string& path,
                            bool stored) {
    thread->cancel_delayed(timer);
    if (!end_wait_(wait))
        return; // timed out already, and listed then
    if (!stored)
        not_stored.push_back(path);
}

// Lists the path because no answer came in time; the write itself isn't called back and may still
// succeed.
void hicl_uploader::on_upload_timeout(const path_value& value, std::uint64_t wait) {
    if (!end_wait_(wait))
        return; // answered meanwhile
    log_path("vqm::applet::hicl_uploader::on_upload_timeout", value.path, std::string(), true);
    not_stored.push_back(value.path);
}

} // namespace vqm::applet

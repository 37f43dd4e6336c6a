/*
 * Fetches the files named in a collection one after another and records in the job's own items
 * where the local copies lie. resolve_ sends a read_file request under a fresh wait id and then
 * stays in wait_for_; on_resolved writes the outcome into the value and ends that wait, and only
 * then does the walk take the next value. A failed read leaves an empty local path and doesn't
 * stop the walk, whereas a wait_for_ that returns false ends it through all nested levels.
 */
#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"

namespace vqm::applet {

hicl_resolver::hicl_resolver(bat::data_manager* manager, const hicl::collection& list,
                             done_callback done_)
    : hicl_resolver(manager, list, 0, std::move(done_)) {}

// With max_bytes_ at 0 the requests carry no "max_size" parameter at all.
hicl_resolver::hicl_resolver(bat::data_manager* manager, const hicl::collection& list,
                             std::uint64_t max_bytes_, done_callback done_)
    : hicl_job("hicl_resolver", manager, std::move(done_)), max_bytes(max_bytes_) {
    hicl::copy_items(list, items);
    start_();
}

hicl_resolver::~hicl_resolver() {
    log_info_line("vqm::applet::hicl_resolver::~hicl_resolver", product_prefix);
}

bool hicl_resolver::resolve_(const hicl::collection& list) {
    for (const hicl::item_pointer& item : list) {
        for (auto& [name, value] : item->values) {
            if (auto* p = std::get_if<path_value>(&value.content)) {
                const std::uint64_t wait = tb::queue_thread::new_wait_id();
                // p points into the job's items, so the answer lands directly in the value that
                // was asked for.
                request r(bat::data_manager::request_path{bat::data_manager::request_path::server,
                                                          p->path},
                          name, "read_file", relay_([this, wait, p](const reply& answer) {
                              on_resolved(answer, wait, *p);
                          }));
                if (max_bytes)
                    r.params["max_size"] = std::to_string(max_bytes);
                connection->send(r);
                if (!wait_for_(wait))
                    return false;
                pause_();
            } else if (const auto inner = value.nested()) {
                if (!resolve_(*inner))
                    return false;
            }
        }
    }
    return true;
}

void hicl_resolver::on_resolved(const reply& answer, std::uint64_t wait, path_value& value) {
    if (wait != waiting)
        return; // a late answer: the walk has moved on
    if (answer.status == bat::data_manager::reply_status::ok) {
        value.local_path = answer.path;
    } else {
        log_line line(product_prefix);
        line << "vqm::applet::hicl_resolver::on_resolved"
             << ": tid=" << answer.user_id;
        line.flush_error();
        // No copy: the owner must not take an earlier path for the file.
        value.local_path.clear();
    }
    // The wait ends last, after local_path is set or cleared, so the walk doesn't move on from an
    // unsettled value.
    end_wait_(wait);
}

} // namespace vqm::applet

/*
 * Copies server files from one item collection onto their counterparts in another. The walk pairs
 * items by id and values by name, sends a request for each pair of paths and sleeps in a nested
 * run of the job's queue until the answer handler ends the wait. Missing counterparts and failed
 * copies are logged and the walk goes on; a wait that is stopped ends it.
 */
#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"

namespace vqm::applet {

namespace {

void log_error(const std::string& text) {
    log_line line(product_prefix);
    line << text;
    line.flush_error();
}

} // namespace

hicl_copier::hicl_copier(bat::data_manager* manager, const hicl::collection& destination_items,
                         const hicl::collection& source_items, done_callback done_)
    : hicl_job("hicl_copier", manager, std::move(done_)) {
    // Both copies have to be complete before start_(), since the walk reads them on the job's
    // thread from then on.
    hicl::copy_items(destination_items, destination);
    hicl::copy_items(source_items, source);
    start_();
}

hicl_copier::~hicl_copier() {
    log_info_line("vqm::applet::hicl_copier::~hicl_copier", product_prefix);
}

// Returns false only when a wait was stopped; that passes up through all nested levels, and run_()
// then does not post done.
bool hicl_copier::copy_(const hicl::collection& destination_items,
                        const hicl::collection& source_items) {
    for (const hicl::item_pointer& from : source_items) {
        const hicl::item_pointer to = hicl::find_item(destination_items, from->id);
        if (!to) {
            log_error("vqm::applet::hicl_copier::copy_ dst item not found " + from->type +
                      " id=" + from->id);
            // Skips the whole item, nested values included.
            continue;
        }
        for (const auto& [name, value] : from->values) {
            auto target = to->values.find(name);
            if (target == to->values.end()) {
                log_error("vqm::applet::hicl_copier::copy_ dst value not found " + name);
                continue;
            }
            const auto* src = std::get_if<path_value>(&value.content);
            const auto* dst = std::get_if<path_value>(&target->second.content);
            if (src && dst) {
                // The id is drawn before sending so that the answer can carry it. An answer that
                // arrives before the wait starts is not lost: relay_() queues it on this thread,
                // which handles it only once wait_for_() runs the queue.
                const std::uint64_t wait = tb::queue_thread::new_wait_id();
                const std::string destination_path = dst->path;
                request r(bat::data_manager::request_path{bat::data_manager::request_path::server,
                                                          std::string()},
                          name, "copy_file",
                          relay_([this, wait, destination_path](const reply& answer) {
                              on_done_copy(answer, wait, destination_path);
                          }));
                r.params["src"] = src->path;
                r.params["dst"] = dst->path;
                connection->send(r);
                if (!wait_for_(wait))
                    return false;
                continue;
            }
            // Reached unless both values are paths. A pair that is not two nested collections
            // either is passed over.
            const auto inner_source = value.nested();
            const auto inner_destination = target->second.nested();
            if (inner_source && inner_destination && !copy_(*inner_destination, *inner_source))
                return false;
        }
    }
    return true;
}

void hicl_copier::on_done_copy(const reply& answer, std::uint64_t wait,
                               const std::string& destination_path) {
    if (wait != waiting)
        return; // a late answer: the walk has moved on
    if (answer.status != bat::data_manager::reply_status::ok) {
        log_error("vqm::applet::hicl_copier::on_done_copy: tid=" + answer.user_id);
        // Records the failure and still ends the wait below, so one bad file does not hold up the
        // rest.
        not_stored.push_back(destination_path);
    }
    end_wait_(wait);
}

} // namespace vqm::applet

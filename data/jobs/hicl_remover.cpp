#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"

namespace vqm::applet {

hicl_remover::hicl_remover(bat::data_manager* manager, const hicl::collection& list,
                           done_callback done_)
    : hicl_job("hicl_remover", manager, std::move(done_)) {
    hicl::copy_items(list, items);
    start_();
}

hicl_remover::~hicl_remover() {
    log_info_line("vqm::applet::hicl_remover::~hicl_remover", product_prefix);
}

bool hicl_remover::remove_(const hicl::collection& list) {
    for (const hicl::item_pointer& item : list) {
        for (const auto& [name, value] : item->values) {
            if (const auto* p = std::get_if<path_value>(&value.content)) {
                // Unanswered: the data manager carries it out on its own.
                connection->send(
                    request(bat::data_manager::request_path{bat::data_manager::request_path::server,
                                                            p->path},
                            name, "remove_file", nullptr));
                pause_();
            } else if (const auto inner = value.nested()) {
                if (!remove_(*inner))
                    return false;
            }
        }
    }
    return true;
}

} // namespace vqm::applet

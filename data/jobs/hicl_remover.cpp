/*
 * Asks the data manager to remove the files whose paths stand in a collection, nested collections
 * included. The constructor copies the caller's list into items and then starts the job; remove_
 * walks a collection and has may_remove judge a path before a request goes out for it. A refused
 * path is logged and skipped, and the walk goes on with the next value. The requests carry no
 * callback, so the end of the walk doesn't tell that the files are gone.
 */
#include "data/jobs/hicl_jobs.h"

#include "core/log/log.h"
#include "core/net/file_space.h"

namespace vqm::applet {

hicl_remover::hicl_remover(bat::data_manager* manager, const hicl::collection& list,
                           done_callback done_)
    : hicl_remover(manager, list, {}, std::move(done_)) {}

hicl_remover::hicl_remover(bat::data_manager* manager, const hicl::collection& list,
                           std::vector<std::string> folders_, done_callback done_)
    : hicl_job("hicl_remover", manager, std::move(done_)), folders(std::move(folders_)) {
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
                if (!may_remove(p->path)) {
                    log_error_line("vqm::applet::hicl_remover: not in the own folders, left: " +
                                       p->path,
                                   product_prefix);
                    continue;
                }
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

// An empty folders list permits any path, which is what the constructor without folders gives.
bool hicl_remover::may_remove(const std::string& path) const {
    if (folders.empty())
        return true;
    // A file path without "." or ".." parts, below one of the folders.
    if (!tb::ft::is_file_path(path))
        return false;
    // A folder matches only if it ends in '/': "/users/ann/" then doesn't take in
    // "/users/ann2/f.png", which differs right after "ann". The path must also be longer than the
    // folder, so the folder itself is refused.
    for (const std::string& folder : folders)
        if (!folder.empty() && folder.back() == '/' && path.size() > folder.size() &&
            path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
}

} // namespace vqm::applet

/*
 * Turns a user's record into the page's "username" and "avatar", settling the login name or the
 * fallback first and letting a usable display name overwrite it.
 */
#include "community/users/user_info.h"

#include "core/log/log.h"

namespace vqm::frame {

void extract_user_info(const std::string& fallback, const hicl::collection& info,
                       std::map<std::string, std::string>& out) {
    const hicl::item* record = nullptr;
    // Entries are dereferenced up to the first match, so `info` must hold no empty pointer.
    for (const auto& entry : info)
        if (entry->type == "user_info") {
            record = entry.get();
            break;
        }
    if (!record)
        return;
    const auto& values = record->values;
    const auto login = values.find("username");
    out["username"] = login != values.end() ? hicl::item::value::text(login->second) : fallback;
    const auto display = values.find("name");
    // The name written above stays in `out`, and "avatar" keeps whatever the caller had there.
    if (display == values.end()) {
        log_error_line("vqm::frame::extract_user_info: username not found", product_prefix);
        return;
    }
    const std::string& name = hicl::item::value::text(display->second);
    if (!name.empty() && name != fallback)
        out["username"] = name;
    const auto picture = values.find("avatar");
    out["avatar"] =
        picture != values.end() ? hicl::item::value::text(picture->second) : no_user_picture;
}

} // namespace vqm::frame

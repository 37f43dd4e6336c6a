/*
 * Keeps one entry per user key, which starts as an address with an empty local copy and gains a
 * "file:" URL once a good answer comes in. `allow` has to run first, since nothing passes
 * `may_fetch` while the list of origins is empty. `to_fetch` then makes the entry and hands its
 * address to the caller, which does the fetching and reports back through `arrived`; `shown` reads
 * the entry at any stage.
 */
#include "community/users/user_pictures.h"

#include "community/users/user_info.h"
#include "core/log/log.h"
#include "core/net/ft.h"
#include "core/shell/urls.h"
#include "core/text/text_checks.h"
#include "windowing/boxes/image.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace vqm::frame {

std::string user_pictures::request_name(const std::string& user) {
    return "user_pictures/" + user;
}

void user_pictures::allow(const std::vector<std::string>& roots) {
    origins.clear();
    for (const std::string& root : roots) {
        std::string origin = tb::ft::origin_of(root);
        if (!origin.empty())
            origins.push_back(std::move(origin));
    }
}

bool user_pictures::may_fetch(const std::string& address) const {
    // Without a colon `find` gives npos and the whole text counts as the scheme, so
    // "media/no_user.png" is turned down here.
    std::string scheme = address.substr(0, address.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https")
        return false;
    // Whole origins are compared, not the start of the address, so a host that merely begins like
    // an allowed one does not pass.
    const std::string origin = tb::ft::origin_of(address);
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

std::string user_pictures::to_fetch(const std::string& user, const hicl::collection& info) {
    // The user's key names the picture's cache file.
    if (!is_safe_path_component(user))
        return std::string();
    std::map<std::string, std::string> shown_values;
    // A record without "name" yields no "avatar", and one without a picture yields the default
    // picture's relative path; neither leads to a fetch.
    extract_user_info(user, info, shown_values);
    const auto avatar = shown_values.find("avatar");
    if (avatar == shown_values.end() || !may_fetch(avatar->second))
        return std::string();
    const auto known = pictures.find(user);
    if (known != pictures.end() && known->second.address == avatar->second)
        return std::string();
    // This also drops the local copy of an earlier address, so the default picture shows until the
    // new one is answered.
    pictures[user] = picture{avatar->second, std::string()};
    return avatar->second;
}

bool decodes_as_picture(const std::string& path) {
    try {
        const auto picture = pui::load_outside_image(path, user_picture_box);
        return picture && picture->width() > 0 && picture->height() > 0;
    } catch (const std::exception&) {
        // Discarded: a file that does not load is what this tells.
        return false;
    }
}

bool user_pictures::arrived(const std::string& user, const std::string& address, const reply& r) {
    const auto known = pictures.find(user);
    if (known == pictures.end() || known->second.address != address)
        return false;
    // Both failures below keep the entry and its address, so `to_fetch` does not ask for the same
    // address again until `clear` or a change of address.
    if (r.status != bat::data_manager::reply_status::ok || r.path.empty()) {
        log_error_line("vqm::frame::user_pictures::arrived: not fetched: " + user, product_prefix);
        return false;
    }
    if (!decodes_as_picture(r.path)) {
        log_error_line("vqm::frame::user_pictures::arrived: not a picture: " + user,
                       product_prefix);
        return false;
    }
    known->second.local = file_url_from_path(r.path);
    return true;
}

std::string user_pictures::shown(const std::string& user) const {
    const auto known = pictures.find(user);
    return known != pictures.end() && !known->second.local.empty() ? known->second.local
                                                                   : no_user_picture;
}

} // namespace vqm::frame

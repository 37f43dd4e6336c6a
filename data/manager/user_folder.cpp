// The user's folder on this computer and the files kept directly in it.
#include "data/manager/user_store.h"

#include "core/itemtree/item_file.h"
#include "core/shell/folders.h"
#include "core/shell/product_names.h"
#include "core/text/text_checks.h"
#include "core/xml/writer.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace vqm {

namespace fs = boost::filesystem;

namespace {

fs::path product_path_() {
    return local_app_data_path(product_name);
}

// Makes `folder` (its parent must exist) readable by the owner only: it
// holds session tokens and cookies. A folder made earlier with wider rights
// (the log set-up makes the product folder) is narrowed.
void make_private_folder_(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("appdata: unable to create the folder " + folder.string());
    if (!fs::is_directory(folder))
        throw std::runtime_error("appdata: not a folder: " + folder.string());
    boost::system::error_code ignored;
    fs::permissions(folder, fs::owner_all, ignored);
}

std::string sub_folder_(const std::string& parent, const char* name) {
    const fs::path folder = fs::path(parent) / name;
    fs::create_directories(folder);
    return folder.string();
}

} // namespace

std::string user_store::user_folder() {
    if (!is_safe_path_component(key_))
        throw std::runtime_error("appdata: unusable user key");
    const fs::path product = product_path_();
    fs::create_directories(product.parent_path());
    make_private_folder_(product);
    const fs::path user = product / key_;
    make_private_folder_(user);
    return user.string();
}

std::string user_store::net_folder() {
    return sub_folder_(user_folder(), "net");
}

std::string user_store::store_folder() {
    return sub_folder_(user_folder(), "store");
}

std::string user_store::cache_folder() {
    return sub_folder_(user_folder(), "cache");
}

std::string user_store::skin_folder() {
    return sub_folder_(user_folder(), "skin");
}

std::string user_store::log_folder() {
    return sub_folder_(user_folder(), "log");
}

std::string user_store::pending_folder() {
    return sub_folder_(user_folder(), "pending");
}

std::string user_store::cookie_path() {
    return (fs::path(net_folder()) / "cookie.txt").string();
}

std::string user_store::cookie_file() const {
    if (!is_safe_path_component(key_))
        return std::string();
    return (product_path_() / key_ / "net" / "cookie.txt").string();
}

std::string user_store::db_path() {
    return (fs::path(sub_folder_(user_folder(), "db")) / "db.bin").string();
}

std::string user_store::pgn_path() {
    return (fs::path(sub_folder_(user_folder(), "db")) / "pgn.bin").string();
}

std::string user_store::data_folder() {
    return product_path_().string();
}

std::string user_store::app_config_path() {
    return (product_path_() / "app.cfg").string();
}

bool user_store::is_known_user(const std::string& key) const {
    if (key == anonymous_key_)
        return true;
    if (!is_safe_path_component(key))
        return false;
    boost::system::error_code ignored;
    return fs::exists(product_path_() / key / "db", ignored);
}

void user_store::save_app_config() {
    // A key that was refused (or never settled), or a user the server never
    // let in here, must not become the user the next start resumes.
    if (!is_safe_path_component(key_) || !is_known_user(key_))
        return;
    // Replaced whole, never rewritten in place: on a full disk the file
    // keeps the user it named, so the next start still resumes them.
    hicl::replace_file(app_config_path(), [this](std::ostream& out) {
        jj::xml::writer xml(out);
        xml.write_declaration({"1.0", "", -1});
        xml.start_tag({"config", {}});
        xml.start_tag({"key", {}});
        xml.write_text(key_);
        xml.end_tag("key");
        xml.end_tag("config");
        return static_cast<bool>(out);
    });
}

std::string user_store::create_temp_file(const std::string& server_path) {
    return make_unique_file(net_folder(), fs::path(server_path).filename().string());
}

std::string user_store::make_unique_file(const std::string& folder, const std::string& model) {
    const fs::path model_path(model);
    const std::string pattern =
        model_path.stem().string() + "_%%%%-%%%%-%%%%" + model_path.extension().string();
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path candidate = fs::path(folder) / fs::unique_path(pattern);
        // Created only when nothing of that name exists, in one step.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        ::close(fd);
        return candidate.string();
    }
    throw std::runtime_error("appdata: unable create temp file");
}

} // namespace vqm

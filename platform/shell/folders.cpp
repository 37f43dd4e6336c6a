/*
 * Finds each folder through a chain of fallbacks, from the environment through the system's
 * records to a fixed default. Nothing is cached, so a changed environment shows at the next call,
 * and no folder is created or checked for existence.
 */
#include "platform/shell/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform::shell {

namespace {

std::string absolute_env_(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return {};
}

// Reads NAME="value" from user-dirs.dirs, expanding a leading $HOME.
std::string user_dir_setting_(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    const std::string key = name + "=";
    while (std::getline(in, line)) {
        // The name has to start the line and be followed directly by "=", so commented-out and
        // indented lines are passed over.
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With a home of /home/u, the value "$HOME/Docs" has lost its quotes above and becomes
        // /home/u/Docs here. A value that is still not absolute is skipped and the search goes on.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home_folder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return {};
}

} // namespace

std::string home_folder() {
    std::string home = absolute_env_("HOME");
    if (!home.empty())
        return home;
    // Holds the strings that entry points to, so it must outlive the copy made by the return
    // below.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string local_app_data_folder() {
    std::string data = absolute_env_("XDG_DATA_HOME");
    if (!data.empty())
        return data;
    return home_folder() + "/.local/share";
}

std::string documents_folder() {
    std::string documents = absolute_env_("XDG_DOCUMENTS_DIR");
    if (!documents.empty())
        return documents;
    std::string config = absolute_env_("XDG_CONFIG_HOME");
    if (config.empty())
        config = home_folder() + "/.config";
    documents = user_dir_setting_(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR");
    if (!documents.empty())
        return documents;
    return home_folder() + "/Documents";
}

std::string executable_path() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating null, so the length it returned bounds the string.
    return std::string(buffer.data(), static_cast<size_t>(length));
}

} // namespace platform::shell

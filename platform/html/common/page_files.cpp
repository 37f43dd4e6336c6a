#include "platform/html/common/page_files.h"

#include "platform/html/common/url_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

namespace platform::html {
namespace {

struct confined_folders {
    std::mutex lock;
    std::set<std::string> folders; // resolved, without a trailing slash
};

confined_folders& confined_() {
    static confined_folders folders;
    return folders;
}

// The path with every link, "." and ".." resolved; empty when it names
// nothing.
std::string resolved_(const std::string& path) {
    if (path.empty())
        return {};
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool inside_(const std::string& path, const std::string& folder) {
    return folder == "/" ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// The registered folder that holds the page at `page_url`; empty when none
// does (a page of the program's own skins, or of the network).
std::string confining_folder_(const std::string& page_url) {
    std::string page = file_url_to_path(page_url);
    if (page.empty())
        return {};
    // The base names a folder when it ends in "/", else a file in one.
    if (page.back() != '/') {
        const auto slash = page.rfind('/');
        page = slash == std::string::npos ? std::string() : page.substr(0, slash + 1);
    }
    const std::string folder = resolved_(page);
    if (folder.empty())
        return {};
    confined_folders& c = confined_();
    std::lock_guard<std::mutex> hold(c.lock);
    std::string best;
    for (const std::string& root : c.folders)
        if ((folder == root || inside_(folder, root)) && root.size() > best.size())
            best = root;
    return best;
}

// The resolved path of a file the page may read, or the reason it may not.
std::string check_(const std::string& page_url, const std::string& path, std::string& real,
                   struct stat& st) {
    real = resolved_(path);
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
        return "no such file";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (static_cast<unsigned long long>(st.st_size) > max_page_file_bytes)
        return "larger than a page may read";
    const std::string root = confining_folder_(page_url);
    if (!root.empty() && !inside_(real, root))
        return "outside the page's folder";
    return {};
}

} // namespace

void keep_pages_inside(const std::string& folder) {
    const std::string root = resolved_(folder);
    if (root.empty())
        return;
    confined_folders& c = confined_();
    std::lock_guard<std::mutex> hold(c.lock);
    c.folders.insert(root);
}

bool read_page_file(const std::string& page_url, const std::string& path, std::string& bytes,
                    std::string& why) {
    std::string real;
    struct stat st {};
    why = check_(page_url, path, real, st);
    if (!why.empty())
        return false;
    // Opened without following a link, and checked again once open: what
    // was checked is what is read.
    const int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        if (fd >= 0)
            ::close(fd);
        why = "changed while it was checked";
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0)
                why = "read failed";
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > max_page_file_bytes) {
            why = "larger than a page may read";
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!why.empty())
        bytes.clear();
    return why.empty();
}

} // namespace platform::html

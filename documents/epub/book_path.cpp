#include "documents/epub/book_path.h"

#include "core/net/url_text.h"
#include "core/tasks/guarded.h"
#include "core/text/normal_form.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vqm::doc {

namespace {

// True when the URL starts with a scheme ("http:", "file:", "data:"...).
bool has_scheme_(const std::string& url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 && !alpha)
            return false;
        if (c == ':')
            return i > 0;
        if (!alpha && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// The segments of `path` between its "/", empty ones included.
std::vector<std::string> segments_of_(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

// Appends the segments of `path` to `out`, resolving "." and "..". False
// when a ".." climbs above the first segment.
bool push_segments_(const std::string& path, std::vector<std::string>& out) {
    for (const std::string& segment : segments_of_(path)) {
        if (segment == "..") {
            if (out.empty())
                return false;
            out.pop_back();
        } else if (!segment.empty() && segment != ".") {
            out.push_back(segment);
        }
    }
    return true;
}

bool is_ascii_(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The names beyond ASCII of one folder, by their normal form C; where
// several share one, the least of them bytewise, so that the same one is
// found every time. The folder is told from one made anew in its place, or
// changed, by its device, inode and modification time.
struct folder_names {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    std::unordered_map<std::string, std::string> by_nfc;

    bool same_folder(const struct stat& st) const {
        return device == st.st_dev && inode == st.st_ino && changed.tv_sec == st.st_mtim.tv_sec &&
               changed.tv_nsec == st.st_mtim.tv_nsec;
    }
};

using folder_list = std::vector<std::pair<std::string, std::shared_ptr<const folder_names>>>;

// The folders whose names were compared last, the latest at the back. An
// unpacked book does not change while it is read, so each of its folders is
// read once, however many of its names are looked for (a book may hold
// 20,000 files in one folder).
const std::size_t kept_folders = 4;

tb::guarded<folder_list>& compared_folders_() {
    static tb::guarded<folder_list> folders;
    return folders;
}

std::shared_ptr<const folder_names> read_folder_names_(const std::string& folder,
                                                       const struct stat& st) {
    auto names = std::make_shared<folder_names>();
    names->device = st.st_dev;
    names->inode = st.st_ino;
    names->changed = st.st_mtim;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        const std::string name = entry->path().filename().string();
        if (is_ascii_(name))
            continue;
        auto [at, fresh] = names->by_nfc.emplace(to_nfc(name), name);
        if (!fresh && name < at->second)
            at->second = name;
    }
    return names;
}

// The name in `folder` whose normal form C is `wanted`; empty when none.
std::string name_in_folder_(const std::string& folder, const std::string& wanted) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    std::shared_ptr<const folder_names> names;
    {
        auto folders = compared_folders_().lock();
        for (auto it = folders->begin(); it != folders->end(); ++it)
            if (it->first == folder && it->second->same_folder(st)) {
                names = it->second;
                std::rotate(it, it + 1, folders->end());
                break;
            }
    }
    if (!names) {
        // Read outside the lock: another thread reading the same folder at
        // the same time only costs a second read.
        names = read_folder_names_(folder, st);
        auto folders = compared_folders_().lock();
        folders->erase(std::remove_if(folders->begin(), folders->end(),
                                      [&](const auto& f) { return f.first == folder; }),
                       folders->end());
        if (folders->size() >= kept_folders)
            folders->erase(folders->begin());
        folders->emplace_back(folder, names);
    }
    const auto found = names->by_nfc.find(wanted);
    return found == names->by_nfc.end() ? std::string() : found->second;
}

bool exists_(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string normalise_book_path(const std::string& relative_base, const std::string& url) {
    const std::string file = url.substr(0, url.find_first_of("#?"));
    if (file.empty() || has_scheme_(file))
        return {};
    const std::string decoded = url_unescape(file);
    // url_unescape ends its result at a decoded zero byte; such a name is not
    // a file of the book.
    if (decoded.empty() || file.find("%00") != std::string::npos)
        return {};
    std::vector<std::string> segments;
    if (decoded[0] != '/' && !push_segments_(relative_base, segments))
        return {};
    if (!push_segments_(decoded, segments) || segments.empty())
        return {};
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty())
            out += '/';
        out += s;
    }
    return out;
}

std::string parent_of_book_path(const std::string& relative_path) {
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
}

std::string join_book_path(const std::string& root, const std::string& relative_path) {
    if (relative_path.empty())
        return root;
    if (!root.empty() && root.back() == '/')
        return root + relative_path;
    return root + "/" + relative_path;
}

std::string find_book_file(const std::string& root, const std::string& relative_path) {
    const std::string as_written = join_book_path(root, relative_path);
    if (relative_path.empty() || is_ascii_(relative_path) || exists_(as_written))
        return as_written;
    // Name by name from the root: only a name that is not there as written
    // is compared in normal form C.
    std::string found = root;
    for (const std::string& name : segments_of_(relative_path)) {
        std::string path = join_book_path(found, name);
        if (!exists_(path)) {
            if (is_ascii_(name))
                return as_written;
            const std::string wanted = to_nfc(name);
            path = join_book_path(found, wanted);
            if (wanted == name || !exists_(path)) {
                const std::string on_disk = name_in_folder_(found, wanted);
                if (on_disk.empty())
                    return as_written;
                path = join_book_path(found, on_disk);
            }
        }
        found = std::move(path);
    }
    return found;
}

std::string resolve_book_path(const std::string& root, const std::string& relative_base,
                              const std::string& url) {
    const std::string relative = normalise_book_path(relative_base, url);
    return relative.empty() ? std::string() : find_book_file(root, relative);
}

} // namespace vqm::doc

// Where the cache puts its files: temporary names, final names and the
// folders of archives.
#include "data/cache/download_cache.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace bat {

namespace {

const char* const no_unique_path = "unable to generate an unique cache path";

// Creates an empty file unless something is there already.
bool create_empty_file(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)))
        return false;
    std::ofstream out(path, std::ios::binary);
    return out.is_open();
}

// The components of a relative path, root name and root folder left out.
std::size_t component_count(const fs::path& path) {
    std::size_t n = 0;
    for (const auto& part : path.relative_path())
        if (!part.empty())
            ++n;
    return n;
}

} // namespace

std::string download_cache::unique_temp_path(bool folder_wanted) {
    for (int attempt = 0; attempt < 15; ++attempt) {
        const fs::path candidate =
            fs::path(folder) /
            random_name_(folder_wanted ? "cache_%%%%-%%%%-%%%%" : "cache_%%%%-%%%%-%%%%.tmp");
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec)))
            continue;
        if (folder_wanted) {
            if (fs::create_directories(candidate, ec))
                return candidate.string();
        } else if (create_empty_file(candidate)) {
            return candidate.string();
        }
    }
    throw std::runtime_error(no_unique_path);
}

std::string download_cache::archive_folder(const item_path& key) {
    if (key.format != 1)
        return folder;
    record r(key);
    if (!index.find_archive_item(r))
        return {};
    const fs::path local(r.local);
    // A whole archive's copy is the folder of its entries.
    if (r.whole_archive || r.key.item.empty())
        return r.local;
    // An entry lies at its own relative path inside the archive's folder.
    const std::size_t strip = component_count(fs::path(r.key.item));
    const std::size_t have = component_count(local);
    if (strip == 0 || strip >= have)
        return local.parent_path().string();
    fs::path root = local;
    for (std::size_t i = 0; i < strip; ++i)
        root = root.parent_path();
    return root.string();
}

std::string download_cache::make_local_path(const item_path& key) {
    const bool package = key.format == 1;
    // A whole archive always gets a folder of its own: it is never completed
    // onto the folder of an earlier extraction.
    fs::path c = package && key.item.empty() ? fs::path() : fs::path(archive_folder(key));
    if (c.empty()) {
        if (!package) {
            c = folder;
        } else {
            const std::string stem = fs::path(key.path).stem().string();
            for (int attempt = 0; attempt < 10 && c.empty(); ++attempt) {
                const fs::path candidate =
                    fs::path(folder) / random_name_(stem + "_%%%%-%%%%-%%%%");
                std::error_code ec;
                if (!fs::exists(fs::symlink_status(candidate, ec)) &&
                    fs::create_directory(candidate, ec))
                    c = candidate;
            }
            // Entries never land in the cache folder itself, where the same
            // names of two archives would meet.
            if (c.empty())
                throw std::runtime_error(no_unique_path);
        }
    }
    // The item names a place inside `c` whatever it says: a server path's
    // leading "/" stands for `c`, and a way out ("..") is refused.
    const fs::path item = fs::path(key.item).relative_path();
    for (const fs::path& part : item)
        if (part == "..")
            throw std::runtime_error("unsafe item path: " + key.item);
    if (!key.item.empty() && item.has_parent_path())
        c /= item.parent_path();
    fs::create_directories(c);

    if (!key.item.empty())
        return (c / item.filename()).string();
    if (package)
        return c.string();
    const fs::path source(key.path);
    const std::string pattern =
        key.kind == item_path::remote
            ? std::string("pg_%%%%-%%%%-%%%%.unk")
            : source.stem().string() + "_%%%%-%%%%-%%%%" + source.extension().string();
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path candidate = c / random_name_(pattern);
        if (create_empty_file(candidate))
            return candidate.string();
    }
    throw std::runtime_error(no_unique_path);
}

} // namespace bat

/*
 * Gives tests a real cache on a throwaway folder and lists what that cache has unpacked at the top
 * level of its folder.
 */
#include "storage_double.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace quarlo_test {

std::shared_ptr<bat::download_cache> make_temp_cache() {
    static std::atomic<int> serial{0};
    // Process id plus serial keeps parallel test runs and repeated calls apart, as in
    // "quarlo_epub_cache_812_0", then "quarlo_epub_cache_812_1".
    const fs::path root =
        fs::temp_directory_path() /
        ("quarlo_epub_cache_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    // Process ids get reused, so an earlier run may have left a folder of this name.
    fs::remove_all(root);
    fs::create_directories(root);
    std::shared_ptr<bat::download_cache> cache =
        bat::download_cache::create({}, root.string(), nullptr);
    // The folder goes once the cache itself has stopped.
    return std::shared_ptr<bat::download_cache>(cache.get(),
                                                [cache, root](bat::download_cache*) mutable {
                                                    cache.reset();
                                                    // The error_code overload reports failure without
                                                    // throwing, which matters inside a deleter.
                                                    std::error_code ignored;
                                                    fs::remove_all(root, ignored);
                                                });
}

std::vector<std::string> unpacked_folders(const bat::download_cache& cache) {
    std::vector<std::string> out;
    // Only a leading "cache_" excludes a folder: "cache_1" is skipped, "my_cache_1" is listed.
    for (const auto& e : fs::directory_iterator(cache.folder))
        if (e.is_directory() && e.path().filename().string().rfind("cache_", 0) != 0)
            out.push_back(e.path().string());
    return out;
}

} // namespace quarlo_test

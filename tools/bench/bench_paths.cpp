/*
 * Turns two build-time paths into strings made once, on the first call, and derives the default
 * book's path.
 */
#include "tools/bench/bench_paths.h"

namespace bench_paths {

const std::string& source_dir() {
    static const std::string path = QUARLO_SOURCE_DIR;
    return path;
}

const std::string& testdata_dir() {
    static const std::string path = QUARLO_TESTDATA_DIR;
    return path;
}

std::string default_book() {
    return testdata_dir() + "/epub/moby-dick.epub";
}

} // namespace bench_paths
